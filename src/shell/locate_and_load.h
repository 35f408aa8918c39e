// Finding the data directory at start-up and making sure the files the program needs are there:
// the data file, the two help files and the word list. When something is missing or bad, the
// DATA FILE ERROR page names it and offers another drive, going on without the help files (with
// a new data file if need be), or leaving.
#pragma once

#include <cstdint>

#include "store/disk.h"

// Results of the checks.
constexpr uint8_t DATA_PRESENT = 0;
constexpr uint8_t DATA_MISSING = 1;
constexpr uint8_t DATA_BAD = 2;

// Owner: shell/locate_and_load.cpp.
extern char current_directory[DOS_PATH_SIZE];
extern uint8_t no_environment;
extern char help_file_path[DOS_PATH_SIZE];
extern char phone_help_file_path[DOS_PATH_SIZE];
extern uint8_t data_status;
extern uint8_t help_missing;
extern uint8_t phone_help_missing;
extern uint8_t word_list_missing;
extern uint8_t first_error_page;

// 0 when the program may go on, 1 when the user chose to exit.
int locate_and_load();
// Whether any file matches the path, with the disk-error retry.
bool file_exists(const char* path);

// The screens of the search (insert_prompt.cpp, data_file_error_page.cpp).
int insert_prompt();  // 0 go on, 1 exit
void draw_data_file_error_page();

void locate_reset();
