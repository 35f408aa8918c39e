// Where the search at start-up found the data files, and what it found missing or bad: the
// search itself is the shell's (shell/locate_and_load.h); the screens below it read these.
#pragma once

#include <cstdint>

#include "store/disk.h"

// Results of the checks.
constexpr uint8_t DATA_PRESENT = 0;
constexpr uint8_t DATA_MISSING = 1;
constexpr uint8_t DATA_BAD = 2;

// Owner: store/located_files.cpp (set by the search in shell/locate_and_load.cpp).
extern char current_directory[DOS_PATH_SIZE];
extern uint8_t no_environment;
extern char help_file_path[DOS_PATH_SIZE];
extern char phone_help_file_path[DOS_PATH_SIZE];
extern uint8_t data_status;
extern uint8_t help_missing;
extern uint8_t phone_help_missing;
extern uint8_t word_list_missing;
extern uint8_t first_error_page;

void located_files_reset();
