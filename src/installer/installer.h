// SETUPZOR, the installer: from the delivery diskettes it makes a 360 KB diskette, a 1.2 MB
// diskette or a fixed disk installation, chosen from the machine's equipment and the user's
// answer, checks every diskette it asks for by its files, copies in passes of 32 KB (swapping
// diskettes in a single drive), and writes the start-up batch files (batch_files.h). Every disk
// operation is guarded: a disk error leads to the retry prompt, whose F3 ends the installer.
#pragma once

#include <cstdint>
#include <string>

// The machine's equipment, filled once at start.
struct Equipment {
    int is_at = 0;            // the model byte is FCh
    int diskette_drives = 0;  // 0 to 4
    int fixed_disks = 0;
};

// Diskettes the installer asks for.
enum class DisketteKind { sonx, data, program, system_1_2mb };

// Copy modes: which diskettes must be in drive A before reading and before writing.
constexpr int COPY_DIRECT = -1;        // two drives, or the fixed disk
constexpr int COPY_360K_VOICE = 2;     // SONX, then Program
constexpr int COPY_1_2MB_VOICE = 3;    // SONX, then 1.2 MB
constexpr int COPY_1_2MB_DATA = 4;     // Data, then 1.2 MB
constexpr int COPY_1_2MB_PROGRAM = 5;  // Program, then 1.2 MB

// Answers of the disk type choice.
enum class DiskChoice { fixed_disk, diskette, exit };

// Owner: installer/guarded.cpp.
// Set by the critical-error handler when a guarded operation meets a disk error.
extern int critical_error;
// Owner: installer/setupzor.cpp.
extern Equipment equipment;
extern int one_drive;

Equipment detect_equipment();
DiskChoice disk_type_choice(int diskette_wording);
// Asks for the kind of diskette until it is in the drive (0) or F3 is pressed (1). `needed`, a
// path on the diskette, is a file the installation will copy from it: a diskette of the kind
// without it is refused with a message that names the file.
int prompt_for_diskette(DisketteKind kind, int in_drive_a, const char* needed = nullptr);
int installer_file_exists(const char* drive, const char* path);
int copy_file(const char* source_drive, const char* source_path, const char* destination_path,
              int mode, const std::string& label);
int install_on_360k_diskette(int one_drive);
int install_on_1_2mb_diskette(int one_drive);
int install_on_fixed_disk();
void show_wait_message();
void disk_retry_prompt();
void report_setup_result(int done);

// The whole installer, from the break keys to the end, which it never returns from.
[[noreturn]] void setupzor();
// The title screen with its "Setup" line, until Enter.
void setup_title_screen();
// "CAN NOT read and write on disk." and "SETUPZOR can not continue.", each with two line ends.
void say_cannot_continue();

// Runs a disk operation until it meets no disk error: critical_error is cleared, the operation
// runs, and after a disk error the retry prompt is shown and it runs again (F3 there ends the
// installer). Answers the operation's DOS error code.
template <class Operation>
int guarded(Operation operation) {
    int rc;
    do {
        critical_error = 0;
        rc = operation();
        if (critical_error) disk_retry_prompt();
    } while (critical_error);
    return rc;
}

// Guarded disk operations.
int guarded_delete(const std::string& path);          // a missing file is no error
int guarded_make_normal(const std::string& path);     // clears the attributes
int guarded_make_directory(const std::string& path);  // an existing one is no error
void guarded_close(int& handle);                      // an open handle is closed and set to -1

// Ends the installer: removes a partly copied file, gives back the break keys, puts the cursor
// at row 23 and exits with the status.
[[noreturn]] void end_setup(int status);
// The temporary file a copy is writing, removed when the installer ends before it is renamed.
void set_copy_in_progress(const std::string& path);
// Notes that the file in progress has just been made, on the diskette now in its drive.
void note_copy_made();
// Removes the file in progress from the disk it was written to (even when another diskette is
// in the drive by now) and forgets it.
void abandon_copy();
// The temporary name a file is written under until it is whole: its own name with extension $$$.
std::string temporary_name(const std::string& destination);

// Installs the critical-error handler: bell, flag, keyboard flushed, the DISK ERROR line.
void install_setup_error_handler();

void installer_reset();
