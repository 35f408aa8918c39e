// The data file ZOR.DAT: one file of fixed size holding every list and setting at fixed offsets
// (the layout table is at the top of data_file.cpp). It is read whole once at start-up; after
// that each list is written back alone, in place, by its block writer. Every writer returns true
// only when its block is on the disk: a failure asks the disk-error policy (store/disk.h), and on
// a retry the whole block is written again; false when the policy gave up.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int DATA_FILE_SIZE = 8106;

// Offsets of the blocks.
constexpr int OFFSET_USERS = 0;
constexpr int OFFSET_EMERGENCY_CALLS = 297;
constexpr int OFFSET_AUTO_ANSWER_MESSAGE = 2745;
constexpr int OFFSET_PREPARED_MESSAGES = 2970;
constexpr int OFFSET_UNUSED = 3468;
constexpr int OFFSET_DIRECTORY = 4464;
constexpr int OFFSET_USER_NOW = 6608;
constexpr int OFFSET_LAST_CALL_NAME = 6609;
constexpr int OFFSET_LAST_CALL_NUMBER = 6669;
constexpr int OFFSET_OWNER_ADDRESS = 6699;
constexpr int OFFSET_OWNER_PHONE = 6763;
constexpr int OFFSET_PHONE_SETTINGS = 6794;
constexpr int OFFSET_STORED_UNREAD_COUNT = 6800;
constexpr int OFFSET_USER_WORD_LENGTH_TABLE = 6802;
constexpr int OFFSET_TRANSCRIPT_INDEX = 6900;  // read flags, one unused byte, the 60 slots

// Reads the whole file into the lists and the transcript index: 0 when it was read completely,
// 1 when it is missing or bad (wrong size, a short read, a disk error). Nothing changes in
// memory unless the file is good.
int load_data_file();

// Block writers.
bool write_users();
bool write_emergency_calls();
bool write_auto_answer_message();
bool write_prepared_messages();
bool write_directory();
bool write_user_now();
bool write_last_call();
bool write_owner_information();
bool write_user_word_length_table();

// Tests of the screens: while a stand-in is set, each block writer of the lists hands it the
// block's offset in place of writing and answers true, so that a screen's saves are listed
// without a data file (nullptr: the writers write). The program never sets one.
void set_list_writer_stand_in(void (*stand_in)(int offset));

// Writes a new data file (zero bytes and an empty transcript index) and blanks the lists: false
// when the policy gave up (the lists are then as they were).
bool create_data_file();
// Before a new data file replaces an existing one: keeps the old one beside it as ZOR.BAK (an
// earlier ZOR.BAK goes), with the disk-error retry; true when there was one to keep.
bool keep_data_file_as_backup();

// Writes bytes at an offset of the data file, with the disk-error retry: true when they are on
// the disk. Unlike the block writers it tells the user interface nothing (the cursor, rows 23-24
// and the keyboard stay as they are); the transcript index writes its slots through this.
bool write_data_block(int offset, const uint8_t* bytes, size_t count);

// The file's bytes as the loader takes them apart and the writers put them together (the
// fuzzer and the tests use these directly). parse answers false for a size other than 8,106.
bool parse_data_file(const uint8_t* bytes, size_t size);
