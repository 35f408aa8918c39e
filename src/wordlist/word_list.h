// The word list as the rest of the program sees it: the lookup of touch-tone key sequences, the
// look-for, add and remove requests of the word list editor, and the start-up and saving of the
// index of the user's word files. All the word files live in the data directory: the 16 main
// word files S01.WRD-S16.WRD (read only), up to 96 user word files U01.WRD-U96.WRD and the index
// snapshot F01.WRD.
//
// The sources behind this header: lookup_keys is in lookup.cpp, edit_word in edit_word.cpp, and
// word_list_request, load_word_list, rebuild_word_index, the saves of the index and
// word_list_reset in word_index.cpp.
#pragma once

#include <cstdint>

// Results of lookup_keys (a count of words shown when positive).
constexpr int LOOKUP_NOT_FOUND = 0;
constexpr int LOOKUP_TOO_LONG = -1;       // more than 16 digits and no user word
constexpr int LOOKUP_NO_MAIN_FILE = -2;   // the main word file could not be opened, no user word
constexpr int LOOKUP_BAD_INPUT = -4;      // empty, longer than 32, or not all digits
constexpr int LOOKUP_BAD_ENTRY = -5;      // a matching entry could not be decoded
constexpr int WORD_DISK_ERROR = -12;      // the disk-error code was set

// Results of edit_word.
constexpr int EDIT_DONE = 1;              // S: found; A: added; D: removed
constexpr int EDIT_NOT_FOUND = 0;         // S: in neither list
constexpr int EDIT_BAD_WORD = -1;
constexpr int EDIT_IN_USER_WORDS = -3;
constexpr int EDIT_IN_MAIN_LIST = -4;
constexpr int EDIT_NOT_USER_WORD = -5;
constexpr int EDIT_REMOVE_FAILED = -8;
constexpr int EDIT_ADD_FAILED = -10;
constexpr int EDIT_STALE_FILE = -11;
constexpr int EDIT_NO_ROOM = -14;

// Results of load_word_list.
constexpr int WORDS_LOADED = 1;
constexpr int WORDS_NO_USER_FILES = 0;
constexpr int WORDS_NO_INDEX = -1;
constexpr int WORDS_MISSING_MAIN = -2;

// Looks a string of key digits up: the words they spell go into output (at most output_size
// bytes with the terminating zero) as the one word, or "(" words separated by ", " ")", or
// "(" digits ")" when no word is known. The digits are converted in place; pass a copy. On entry
// more_flag must be 1; on return it is 1 when more words match than are shown.
int lookup_keys(char* digits, int16_t* more_flag, char* output, int output_size);

// The editor's requests on a typed word: 'S' look for, 'A' add, 'D' remove.
int edit_word(const char* word, char command);

// The word list's one entry point: with more_flag 1 a lookup of the digits in text (the command
// is ignored), with more_flag 0 the edit request of the command on the word in text.
int word_list_request(char* text, char command, int16_t* more_flag, char* output, int output_size);

// Start-up: checks the main word files and loads (or rebuilds) the index of the user word files
// of the data directory (a DOS path ending in a backslash).
int load_word_list(const char* data_directory = nullptr);
int rebuild_word_index();
// Writes the snapshot; final '1' is the save at program end (counters, shrinking, freeing).
int save_word_index(char final);
// The same, made again while it meets a disk error and the disk-error policy asks for a retry.
int save_word_index_with_retry(char final);

// Frees the index and forgets the data directory and cached blocks (tests).
void word_list_reset();
