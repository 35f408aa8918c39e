// Owner of the disk error state, the data directory and the hooks through which storage reaches
// the user interface. The critical-error handler runs inside a failing file operation: it records
// the error, has its message shown, then lets the operation fail; the caller sees
// disk_error_code and asks the policy.
#include "store/disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/critical.h"
#include "platform/dosfs.h"

int16_t disk_error_code = 0;
uint8_t reading_flag = 0;
uint8_t printing_flag = 0;
char data_directory[DOS_PATH_SIZE] = "";
char data_file_path[DOS_PATH_SIZE] = "";

StorageHooks storage_hooks;

namespace {

const char* const MSG_WRITE_PROTECTED = "ERROR - Disk is Write Protected. Can not save on disk.";
const char* const MSG_NOT_READY = "DISK ERROR - Make sure disk is properly inserted.";
const char* const MSG_CANNOT_READ = "DISK ERROR - Can not read disk.";
const char* const MSG_CANNOT_WRITE = "DISK ERROR - Can not write on disk.";
const char* const MSG_CANNOT_PRINT = "CAN NOT PRINT. Printer may not be turned on.";
const char* const MSG_PLEASE_WAIT = "ERROR - Please wait.";

// The drive of the last critical error, for the words after the end.
char last_error_drive = 0;

platform::CriticalAction critical_error_handler(const platform::CriticalError& error) {
    if (printing_flag && (disk_error_code == DISK_OUT_OF_PAPER || disk_error_code == DISK_WRITE_FAULT))
        return platform::CriticalAction::retry;
    last_error_drive = error.drive;
    disk_error_code = static_cast<int16_t>(std::min(error.code + 1, 13));
    if (storage_hooks.disk_error_met) storage_hooks.disk_error_met(disk_error_message(disk_error_code));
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

char disk_error_drive() { return last_error_drive; }

bool retry_after_disk_error() {
    return storage_hooks.disk_error_policy &&
           storage_hooks.disk_error_policy() == DiskErrorAnswer::retry;
}

void storage_step(StorageStep step) {
    if (storage_hooks.storage_step) storage_hooks.storage_step(step);
}

bool probe_data_drive() {
    for (;;) {
        disk_error_code = 0;
        std::string ignored;
        platform::current_directory(drive_number(data_directory[0]), ignored);
        if (!disk_error_code) return true;
        if (!retry_after_disk_error()) return false;
    }
}

uint16_t free_disk_space(char drive_letter) {
    reading_flag = 1;
    const int drive = drive_number(drive_letter);
    for (;;) {
        if (!probe_data_drive()) return 0;
        disk_error_code = 0;
        platform::DiskFree free;
        const int rc = platform::disk_free(drive, free);
        if (disk_error_code) {
            if (!retry_after_disk_error()) return 0;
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
        if (!probe_data_drive()) return platform::DOS_PATH_NOT_FOUND;
        disk_error_code = 0;
        const int rc = platform::remove_file(path);
        if (disk_error_code && retry_after_disk_error()) continue;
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
