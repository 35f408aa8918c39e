// The search for a key inside one word file, shared by the lookup of key digits and by the
// word editing requests, and the main word files S01.WRD-S16.WRD it reads block by block.
//
// Main word file Snn.WRD (the words of nn letters, 1 to 16): no header, a sequence of 512-byte
// blocks; the last block may be shorter.
//   OFFSET      SIZE       MEANING
//   0           k x E(nn)  whole entries, ascending by key bytes; words with one key lie next to
//                          each other in the order they are offered, within one block
//   k x E       to 512     filler 0x0A (the last block may end early)
// Worked example, S03.WRD holding "ego" (keys 3 4 6), then "dog" and "fog" (both 3 6 4):
//   block 0: 09 C0 34 60 | 07 40 36 40 | 0F 40 36 40 | 0A ... 0A (500 bytes of filler)
//   keys 3 6 4 find "dog" at offset 4 and collect "dog", "fog" from there.
// The system only reads these files. Blocks read are cached and used again for as long as the
// file's size and time stay the same; results and their order are those of reading the blocks
// one after another.
#pragma once

#include <cstdint>

#include "wordlist/word_disk.h"
#include "wordlist/word_entry.h"

constexpr int WORD_BLOCK_SIZE = 512;
constexpr int MAIN_WORD_FILES = 16;

// Kinds of word file searched.
constexpr char MAIN_WORD_FILE = 'S';
constexpr char USER_WORD_FILE = 'U';

// Outcomes of search_word_file.
constexpr int SEARCH_FOUND = 1;
constexpr int SEARCH_NOT_FOUND = 0;
constexpr int SEARCH_NO_FILE = -2;       // the file could not be opened
constexpr int SEARCH_STALE = -11;        // a user word file disagreed with its node (set right)
constexpr int SEARCH_DISK_ERROR = -12;

struct UserFileNode;

// Where a search found its key: the data of the block (for a user word file the whole file,
// header included), its length without the filler, and the offset of the first entry with the
// key.
struct WordSearch {
    int result = SEARCH_NOT_FOUND;
    const uint8_t* data = nullptr;
    int length = 0;
    int offset = 0;
};

// Searches a word file for a search key of n digits: the main word file Snn.WRD, or the user
// word file of a node of the index, which is checked against the file first.
WordSearch search_word_file(int n, const uint8_t* search_key, char kind, UserFileNode* node);

// Searches the entries of one block, [start, end), for a search key: the offset of the first
// entry with the key, or BLOCK_BELOW / BLOCK_ABOVE when the key is not there and orders before
// the last entry / after it.
constexpr int BLOCK_BELOW = -1;
constexpr int BLOCK_ABOVE = -2;
int search_block(const uint8_t* data, int start, int end, int n, const uint8_t* search_key);

// The length of a block's data: the block without its trailing filler, not stripped below
// floor.
int data_length(const uint8_t* data, int length, int floor);

// Forgets the cached blocks of the main word files (tests that rewrite them).
void main_word_cache_reset();
