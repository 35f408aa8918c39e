// Finding the data directory at start-up and making sure the files the program needs are there:
// the data file, the two help files and the word list. When something is missing or bad, the
// DATA FILE ERROR page names it and offers another drive, going on without the help files (with
// a new data file if need be), or leaving.
//
// The sources behind this header: the search, file_exists and locate_reset are in
// locate_and_load.cpp, insert_prompt in insert_prompt.cpp, the DATA FILE ERROR page in
// data_file_error_page.cpp; what the search found is kept in store/located_files.h.
#pragma once

#include <cstdint>

#include "store/located_files.h"
#include "ui/form.h"

// 0 when the program may go on, 1 when the user chose to exit.
int locate_and_load();
// Whether any file matches the path, with the disk-error retry.
bool file_exists(const char* path);

// The screens of the search (insert_prompt.cpp, data_file_error_page.cpp).
int insert_prompt();  // 0 go on, 1 exit
void draw_data_file_error_page(Form& form);

// Resets the search and, through located_files_reset(), what it found.
void locate_reset();
