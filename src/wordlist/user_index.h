// The user word files U01.WRD-U96.WRD and the in-memory index that tells, for a word length and
// a search key, which of them to open. Each file holds words of one length and one range of keys;
// its first key is its place in the index.
//
// User word file Umm.WRD (at most 512 bytes of data; created 512 bytes long):
//   OFFSET        SIZE       MEANING
//   0             2          entry count, little-endian (0 only right after creation)
//   2             2          word length n, 1 to 32, little-endian
//   4             1          the file's own number, packed decimal (U37.WRD holds 0x37)
//   5             count x E  entries ascending by key bytes; of one key the newest first
//   5 + count x E 2          0x0A 0x0A
//   then          to end     filler 0x0A
// Worked example, U01.WRD holding "ant" and "Doh" (3 letters, E = 4):
//   02 00 03 00 01 | 06 40 26 80 | 1F 80 36 40 | 0A 0A | 0A ... up to 512 bytes
// Valid: 9 to 512 bytes long, count 1 to 256, n 1 to 32, data end D = 5 + count x E at most
// 510, byte D - 1 not 0x0A, bytes D and D + 1 both 0x0A, and the number byte the file's own.
#pragma once

#include <cstdint>
#include <string>

#include "wordlist/word_disk.h"
#include "wordlist/word_entry.h"

constexpr int USER_FILE_NUMBERS = 96;
constexpr int USER_FILE_HEADER = 5;
constexpr int USER_FILE_SIZE = 512;
constexpr int WORK_BUFFER_SIZE = USER_FILE_SIZE + ENTRY_MAX_SIZE + 8;  // a full file + an entry
constexpr int IN_USE_BITMAP_SIZE = 13;
constexpr int SAVE_COUNTER_COUNT = 98;

// One user word file in the index.
struct UserFileNode {
    UserFileNode* next = nullptr;
    UserFileNode* previous = nullptr;
    uint16_t count = 0;                     // entries in the file
    int16_t length = 0;                     // word length n, 1 to 32
    uint8_t number = 0;                     // file number, packed decimal
    uint8_t first_key[KEY_MAX_SIZE + 1] = {};  // key bytes of the first entry and a 0
    bool linked = false;                    // in one of the length lists
};

// Owner: wordlist/user_index.cpp.
extern UserFileNode* length_lists[WORD_MAX_LETTERS + 1];  // entries 1 to 32, ascending first key
extern uint8_t in_use_bitmap[IN_USE_BITMAP_SIZE];
extern int16_t files_in_use;
extern int16_t longest_length;
extern uint8_t save_counters[SAVE_COUNTER_COUNT];
extern char counters_flag;  // '1' while counting is active, '0' otherwise
extern uint8_t file_buffer[USER_FILE_SIZE];
extern uint8_t work_buffer[WORK_BUFFER_SIZE];

// Results of check_user_file.
constexpr int CHECK_VALID = 1;
constexpr int CHECK_REFRESHED = 2;    // valid, and the node passed in differed from the file
constexpr int CHECK_BAD_NUMBER = 0;
constexpr int CHECK_UNUSABLE = -2;    // too short, longer than 512 bytes, or unreadable
constexpr int CHECK_NO_FILE = -3;
constexpr int CHECK_NO_MEMORY = -4;
constexpr int CHECK_WRITE_FAILED = -5;
constexpr int CHECK_SEEK_FAILED = -6;
constexpr int CHECK_DAMAGED = -7;
constexpr int CHECK_DISK_ERROR = -12;

// Results of allocate_user_file (besides a node).
constexpr int ALLOCATE_OK = 1;
constexpr int ALLOCATE_ADOPTED = 2;    // an existing file of the asked length was adopted
constexpr int ALLOCATE_NO_NUMBER = -14;
constexpr int ALLOCATE_NO_MEMORY = -4;
constexpr int ALLOCATE_DISK_ERROR = -12;
constexpr int ALLOCATE_NOT_LISTED = -3;  // the data directory could not be listed

// Results of verify_against_node.
constexpr int VERIFY_AGREES = 1;
constexpr int VERIFY_SET_RIGHT = 0;      // the node was set right from the file, or retired
constexpr int VERIFY_DISK_ERROR = -12;   // the file could not be read again; node left as it was

int packed_number(int m);            // 37 -> 0x37
int unpacked_number(uint8_t packed);  // 0x37 -> 37; -1 when not two decimal digits
inline int node_number(const UserFileNode& node) { return unpacked_number(node.number); }

// The index's path buffer: the data directory and the seven-character name of a word file.
void set_word_directory(const char* directory);
const char* word_directory();
std::string word_file_path(char kind, int number);

// The node for (n, search key): the last whose first key is at most the key, or the first.
UserFileNode* choose_user_file(int n, const uint8_t* search_key);
// Chooses the user word file for (n, search key); with command 'A' an empty list first gets a
// new file. nullptr when there is none; *failure then holds the allocation's failure (a disk
// error is -12), or 0 when nothing was asked for. The file itself is read by the search.
UserFileNode* find_user_file(int n, const uint8_t* search_key, char command, int* failure);

// Link reasons: 'R' replaces an older node of the same file, 'V' a node read from the snapshot,
// ' '. Of two valid files with one first key the lower number stays linked.
// Returns the node that ends up linked for the file, or nullptr when it was dropped or retired,
// or when re-reading a file ended in a disk error (the disk-error code is then set and the index
// left as it was).
UserFileNode* link_node(UserFileNode* node, char reason);
// Unlink modes '1' (with reason 'S' the file is deleted too) and '0'; reason 'S' frees the node,
// any other retires its number.
void unlink_node(UserFileNode* node, char mode, char reason);

// Finds a free number and creates an empty user word file of length n (or adopts a file left on
// disk). With keep_open the created file is handed back rewound in *file; else it is closed.
int allocate_user_file(int n, bool report_adoption, bool keep_open, UserFileNode** node,
                       WordHandle* file);

// Reads, checks and if need be repairs Umm.WRD. *node may be an existing node, which is then
// overwritten with the file's values; else a new node is made. The bytes read stay in
// file_buffer (*bytes_read of them).
int check_user_file(int number, UserFileNode** node, int* bytes_read = nullptr);

// The check made after each read of a user word file (bytes_read bytes of it in data): the
// header, the data end and the first key must be the node's. When they are not, the node is set
// right from the file (or retired when the file is no good).
int verify_against_node(const uint8_t* data, int bytes_read, UserFileNode* node);

bool is_retired(int number);
void retire_number(int number, char reason);
UserFileNode* find_node_by_number(int number);

// Frees every node and clears the index (start-up, the final save, and tests).
void user_index_reset();
