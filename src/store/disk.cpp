// Owner of the disk error state and the data directory. The critical-error handler runs inside a
// failing file operation: it sounds the bell, records the error and writes its message on the
// message line, then lets the operation fail; the caller sees disk_error_code and runs the
// dialog. The dialog's two-second wait keeps the handler's message readable before the question
// replaces it.
#include "store/disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/critical.h"
#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "telephony/fatal_exit.h"
#include "state/line_state.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/timer.h"

int16_t disk_error_code = 0;
uint8_t reading_flag = 0;
uint8_t printing_flag = 0;
char data_directory[DOS_PATH_SIZE] = "";
char data_file_path[DOS_PATH_SIZE] = "";

namespace {

constexpr int DIALOG_WAIT = 200;  // hundredths

const char* const MSG_WRITE_PROTECTED = "ERROR - Disk is Write Protected. Can not save on disk.";
const char* const MSG_NOT_READY = "DISK ERROR - Make sure disk is properly inserted.";
const char* const MSG_CANNOT_READ = "DISK ERROR - Can not read disk.";
const char* const MSG_CANNOT_WRITE = "DISK ERROR - Can not write on disk.";
const char* const MSG_CANNOT_PRINT = "CAN NOT PRINT. Printer may not be turned on.";
const char* const MSG_PLEASE_WAIT = "ERROR - Please wait.";
// "DISK ERROR - Press Enter (<-'') to try again or F3 to Exit ZOR." with the Enter arrow.
const char* const MSG_DIALOG = "DISK ERROR - Press Enter (\x11\xC4\xC4\xD9) to try again or F3 to Exit ZOR.";

// The drive of the last critical error, for the words after the end.
char last_error_drive = 0;

platform::CriticalAction critical_error_handler(const platform::CriticalError& error) {
    if (printing_flag && (disk_error_code == DISK_OUT_OF_PAPER || disk_error_code == DISK_WRITE_FAULT))
        return platform::CriticalAction::retry;
    platform::console().bell();
    last_error_drive = error.drive;
    disk_error_code = static_cast<int16_t>(std::min(error.code + 1, 13));
    show_message(disk_error_message(disk_error_code), ATTR_ERROR);
    return platform::CriticalAction::ignore;
}

int drive_number(char letter) {
    if (letter >= 'a' && letter <= 'p') return letter - 'a' + 1;
    if (letter >= 'A' && letter <= 'P') return letter - 'A' + 1;
    return 0;
}

}  // namespace

void set_data_directory(char drive_letter) {
    std::snprintf(data_directory, sizeof data_directory, "%c:\\ZOR\\", drive_letter);
    std::snprintf(data_file_path, sizeof data_file_path, "%c:\\ZOR\\ZOR.DAT", drive_letter);
}

std::string data_path(const std::string& name) { return std::string(data_directory) + name; }

void install_critical_error_handler() { platform::set_critical_error_handler(critical_error_handler); }

const char* disk_error_message(int code) {
    switch (code) {
        case 1: return MSG_WRITE_PROTECTED;
        case 3: return MSG_NOT_READY;
        case 5:
        case 7:
        case 8:
        case 9: return reading_flag ? MSG_CANNOT_READ : MSG_CANNOT_WRITE;
        case 10: return MSG_CANNOT_PRINT;
        case 11: return printing_flag ? MSG_CANNOT_PRINT : MSG_CANNOT_WRITE;
        case 12: return MSG_CANNOT_READ;
        default: return MSG_PLEASE_WAIT;
    }
}

void disk_error_dialog() {
    if (!timer_running) {
        // A stale expiry would cut the wait short.
        clear_event(EV_TIMER);
        start_timer(DIALOG_WAIT);
        while (!(event_flags & EV_TIMER)) {
            poll_timer();
            // Keys typed during the wait stay in the buffer (and are flushed below), so the wait
            // sleeps on the console itself rather than returning at once for a waiting key.
            if (!(event_flags & EV_TIMER)) platform::console().wait(timer_wait_ms());
        }
        timer_running = 0;
        clear_event(EV_TIMER);
    }
    clear_area(23, 24, 0, 79);
    show_fkey(3, "Exit ZOR    ", true);
    flush_keys();
    show_message(MSG_DIALOG, ATTR_ERROR);
    for (;;) {
        const int scan = key_scan(read_key());
        if (scan == SCAN_F3) {
            // No diskette makes a missing folder ready: say which folder the drive is.
            if (disk_error_code == DISK_NOT_READY && last_error_drive)
                if (const std::string note = platform::missing_drive_note(last_error_drive); !note.empty())
                    platform::set_exit_note(note);
            fatal_exit(EXIT_CLOSE_DRIVER, "DISK ERROR");
        }
        if (scan == SCAN_ENTER) break;
    }
    clear_area(22, 23, 0, 79);
    refresh_screen();
    clear_event(EV_RING);
}

void probe_data_drive() {
    for (;;) {
        disk_error_code = 0;
        std::string ignored;
        platform::current_directory(drive_number(data_directory[0]), ignored);
        if (!disk_error_code) return;
        disk_error_dialog();
    }
}

uint16_t free_disk_space(char drive_letter) {
    reading_flag = 1;
    const int drive = drive_number(drive_letter);
    for (;;) {
        probe_data_drive();
        disk_error_code = 0;
        platform::DiskFree free;
        const int rc = platform::disk_free(drive, free);
        if (disk_error_code) {
            disk_error_dialog();
            continue;
        }
        if (rc != platform::DOS_OK) return 0;
        if (free.free_clusters >= 32) return 32767;
        const uint32_t bytes = static_cast<uint32_t>(free.sectors_per_cluster) * free.free_clusters *
                               free.bytes_per_sector;
        return static_cast<uint16_t>(std::min<uint32_t>(bytes, 32767));
    }
}

int delete_file(const std::string& path) {
    reading_flag = 1;
    for (;;) {
        probe_data_drive();
        disk_error_code = 0;
        const int rc = platform::remove_file(path);
        if (disk_error_code) {
            disk_error_dialog();
            continue;
        }
        return rc;
    }
}

void disk_reset() {
    disk_error_code = 0;
    reading_flag = 0;
    printing_flag = 0;
    data_directory[0] = '\0';
    data_file_path[0] = '\0';
    last_error_drive = 0;
}
