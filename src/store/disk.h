// The program's one way of handling disk and printer errors, and the small disk services built on
// it. A failing device reaches the critical-error handler, which records the error in
// disk_error_code; the operation that failed then asks the disk-error policy whether to try
// again. Every file operation therefore clears disk_error_code, does one step, tests it, and on
// a failure asks the policy: a retry runs the step again, giving up makes the operation fail.
//
// Storage draws nothing and reads no key. The user interface installs its side at start-up
// (ui/disk_error_dialog.h): the policy is then the disk-error dialog, whose only ways out are a
// retry (Enter) and the end of the program (F3). Until then nothing is shown and the first
// failure gives up, so that an offline tool reports the failure instead of waiting for a key.
#pragma once

#include <cstdint>
#include <string>

// Size of the path buffers (a DOS path is at most 64 characters after the drive).
constexpr int DOS_PATH_SIZE = 80;

// Owner: store/disk.cpp.
extern int16_t disk_error_code;  // 0 none since cleared; 1-13 the last critical error code + 1
extern uint8_t reading_flag;     // set while reading: chooses the read form of a message
extern uint8_t printing_flag;    // set while printing
extern char data_directory[DOS_PATH_SIZE];  // "B:\ZOR\": drive letter, colon, directory
extern char data_file_path[DOS_PATH_SIZE];  // data_directory followed by "ZOR.DAT"

// disk_error_code values.
constexpr int16_t DISK_WRITE_PROTECTED = 1;
constexpr int16_t DISK_NOT_READY = 3;
constexpr int16_t DISK_OUT_OF_PAPER = 10;
constexpr int16_t DISK_WRITE_FAULT = 11;
constexpr int16_t DISK_READ_FAULT = 12;
constexpr int16_t DISK_GENERAL_FAILURE = 13;

// Makes the data directory drive:\ZOR\ and the data file path inside it.
void set_data_directory(char drive_letter);
// The data directory followed by a file name.
std::string data_path(const std::string& name);

// Points the platform's critical-error hook at the program's handler (start-up).
void install_critical_error_handler();
// The message the handler shows for a disk_error_code, as the flags now stand.
const char* disk_error_message(int code);

// The drive of the last critical error ('A' to 'P'), 0 for none or a character device.
char disk_error_drive();

enum class DiskErrorAnswer { retry, give_up };

// What storage is doing, as the user interface shows it.
enum class StorageStep {
    reading_data_file,   // the data file is read at start-up
    writing_list,        // a pass of a list's block writer begins
    write_ended,         // a write of a list or of a new data file ended: keys typed meanwhile go
    creating_data_file,  // a pass that creates a new data file begins
    keeping_message,     // a received message takes its slot in the transcript index
};

// The hooks through which storage reaches up to the user interface (ui/disk_error_dialog.cpp
// installs them). A hook left empty shows nothing; an empty policy gives up.
struct StorageHooks {
    // Asked after a failed step, with disk_error_code telling what failed.
    DiskErrorAnswer (*disk_error_policy)() = nullptr;
    // Run by the critical-error handler as the error happens, with the message for the error.
    void (*disk_error_met)(const char* message) = nullptr;
    void (*storage_step)(StorageStep step) = nullptr;
};
// Owner: store/disk.cpp.
extern StorageHooks storage_hooks;

// Asks the policy after a failed step: true to try the step again.
bool retry_after_disk_error();
// Tells the user interface what storage is doing.
void storage_step(StorageStep step);

// Makes sure the data drive answers, asking the policy until it does: false when it gave up.
bool probe_data_drive();
// Free bytes on a drive ('A' to 'P', any other character the current drive), at most 32,767;
// 0 for an invalid drive (and when the policy gave up).
uint16_t free_disk_space(char drive_letter);
// Deletes a file: 0, or the DOS error code (2: there was no such file; when the policy gave up on a
// disk error, the failing call's code, or DOS_PATH_NOT_FOUND for a drive that did not answer).
int delete_file(const std::string& path);

void disk_reset();
