// The program's one way of handling disk and printer errors, and the small disk services built on
// it. A failing device reaches the critical-error handler, which records the error in
// disk_error_code and shows its message; the operation that failed then runs disk_error_dialog,
// whose only ways out are a retry (Enter) and the end of the program (F3). Every file operation
// of the program therefore clears disk_error_code, does one step, tests it, and on a failure
// runs the dialog and tries again.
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

// Waits 2 seconds (unless the interval timer is running), then asks "Enter to try again or
// F3 to Exit ZOR"; F3 ends the program with "DISK ERROR", Enter returns for a retry.
void disk_error_dialog();
// Makes sure the data drive answers, with the dialog until it does.
void probe_data_drive();
// Free bytes on a drive ('A' to 'P', any other character the current drive), at most 32,767;
// 0 for an invalid drive.
uint16_t free_disk_space(char drive_letter);
// Deletes a file: 0, or the DOS error code (2: there was no such file).
int delete_file(const std::string& path);

void disk_reset();
