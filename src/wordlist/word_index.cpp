// Start-up, snapshot and exit of the word list. The index of the user word files is read from
// the snapshot F01.WRD when its copy of the user word length table agrees with the data file's,
// else rebuilt by reading every user word file; the snapshot is written again when the set of
// files changes and at program end, when files that have stayed unchanged for more than 20
// saves and hold little are rewritten shorter.
//
// Snapshot F01.WRD: blocks of exactly 512 bytes. Block 0 begins with a 214-byte header:
//   OFFSET  SIZE  MEANING
//   0       2     user word files in use, little-endian
//   2       2     longest word length among them, little-endian
//   4       13    in-use bitmap: number m is bit (m - 1) mod 8 of byte (m - 1) / 8
//   17      1     counters flag, "1" or "0"
//   18      98    copy of the user word length table, entries 0 to 97
//   116     98    save counters, entries 0 to 97 (0 and 97 are 0)
//   214     ...   node records
// Later blocks hold node records from their first byte. A node record, 14 + K bytes:
//   OFFSET  SIZE  MEANING
//   0       8     0xFF x 8
//   8       2     entry count of the file, little-endian
//   10      2     word length n, little-endian
//   12      1     file number, packed decimal
//   13      K     the file's first key
//   13 + K  1     0
// Records go by word length 1 to 32, then by first key, and never straddle two blocks: the rest
// of a block that cannot take the next record is 0; the final block ends in at least two 0x0A.
// A block's data ends after the last byte that differs from its last byte (the filler), and a 0
// filler's first byte belongs to the data (it ends the last record).
// Worked example, one file U01.WRD of 3-letter words (2 entries, first key 26 80):
//   02 00 -> 01 00 | 03 00 | 01 00 .. 00 | "1" | 00 03 00 .. 00 | 00 .. 00 |
//   FF FF FF FF FF FF FF FF 02 00 03 00 01 26 80 00 | 0A up to byte 511
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "wordlist/user_index.h"
#include "wordlist/word_list.h"
#include "wordlist/word_search.h"

namespace {

constexpr int SNAPSHOT_HEADER = 214;
constexpr int RECORD_FIXED = 14;
constexpr int SHRINK_THRESHOLD = 20;
constexpr int SHRINK_SPARE_ENTRIES = 10;
constexpr int SHRINK_BELOW = 450;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, int v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

bool bit(const uint8_t* bitmap, int m) { return bitmap[(m - 1) / 8] & (1u << ((m - 1) % 8)); }
void set_bit(uint8_t* bitmap, int m, bool on) {
    uint8_t b = uint8_t(1u << ((m - 1) % 8));
    if (on) bitmap[(m - 1) / 8] |= b;
    else bitmap[(m - 1) / 8] &= uint8_t(~b);
}

// The number of a name "Umm.WRD" (and the like) of seven characters, or -1.
int name_number(const std::string& name, char kind) {
    if (name.size() != 7 || (name[0] != kind && name[0] != kind + 32)) return -1;
    if (name[1] < '0' || name[1] > '9' || name[2] < '0' || name[2] > '9') return -1;
    return (name[1] - '0') * 10 + (name[2] - '0');
}

// The data length of a snapshot block (see the table above).
int snapshot_data_length(const uint8_t* block) {
    uint8_t filler = block[WORD_BLOCK_SIZE - 1];
    int end = WORD_BLOCK_SIZE;
    while (end > 0 && block[end - 1] == filler) --end;
    if (filler == 0 && end < WORD_BLOCK_SIZE) ++end;
    return end;
}

void free_lists() {
    for (int n = 1; n <= WORD_MAX_LETTERS; ++n)
        while (UserFileNode* at = length_lists[n]) {
            length_lists[n] = at->next;
            delete at;
        }
}

// Reads the snapshot's node records into the index; false when anything is wrong with them.
bool read_records(WordHandle file, const uint8_t* block0, int length0) {
    uint8_t block[WORD_BLOCK_SIZE];
    std::memcpy(block, block0, sizeof block);
    int length = length0;
    int at = SNAPSHOT_HEADER;
    for (;;) {
        while (at < length) {
            if (at + RECORD_FIXED > length) return false;
            const uint8_t* r = block + at;
            int count = get16(r + 8);
            int n = int16_t(get16(r + 10));
            int m = unpacked_number(r[12]);
            if (n < 1 || n > WORD_MAX_LETTERS || count < 1 || count > 256 || m < 1 ||
                m > USER_FILE_NUMBERS)
                return false;
            int k = key_bytes(n);
            if (at + RECORD_FIXED + k > length || r[13 + k] != 0) return false;
            if (user_word_length_table[m] != n) return false;
            UserFileNode* node = new (std::nothrow) UserFileNode;
            if (!node) return false;
            node->count = uint16_t(count);
            node->length = int16_t(n);
            node->number = r[12];
            std::memcpy(node->first_key, r + 13, size_t(k));
            link_node(node, 'V');
            if (word_disk_error()) return false;
            at += RECORD_FIXED + k;
        }
        clear_word_disk_error();
        int got = word_file_read(file, block, WORD_BLOCK_SIZE);
        if (word_disk_error()) return false;
        if (got == 0) return true;
        if (got < WORD_BLOCK_SIZE) return false;
        length = snapshot_data_length(block);
        if (length < 2) return false;
        at = 0;
    }
}

// How one number of the shrinking pass ended.
enum class Shrunk { go_on, no_memory, disk_error };

// One number of the shrinking pass. A disk error ends the pass with the index as it was.
Shrunk shrink_file(int m) {
    UserFileNode* node = find_node_by_number(m);
    if (!node) {
        user_word_length_table[m] = 0;
        save_counters[m] = 0;
        return Shrunk::go_on;
    }
    UserFileNode* fresh = nullptr;
    int got = 0;
    int r = check_user_file(m, &fresh, &got);
    if (r == CHECK_NO_FILE) return Shrunk::go_on;
    if (r == CHECK_NO_MEMORY) return Shrunk::no_memory;
    if (r == CHECK_DISK_ERROR) return Shrunk::disk_error;
    if (r != CHECK_VALID) {
        unlink_node(node, '1', 'M');
        return Shrunk::go_on;
    }
    if (fresh->count != node->count || fresh->length != node->length ||
        std::memcmp(fresh->first_key, node->first_key, sizeof fresh->first_key) != 0) {
        unlink_node(node, '0', 'S');
        node = link_node(fresh, 'R');
        if (!node) return word_disk_error() ? Shrunk::disk_error : Shrunk::go_on;
    } else {
        delete fresh;
    }
    uint8_t bytes[USER_FILE_SIZE];
    std::memcpy(bytes, file_buffer, sizeof bytes);
    if (got < SHRINK_BELOW) std::memset(bytes + got, WORD_FILLER, size_t(SHRINK_BELOW - got));
    int n = node->length, e = entry_size(n);
    int end = USER_FILE_HEADER + node->count * e;
    int size = end + SHRINK_SPARE_ENTRIES * e + 2;
    if (size >= SHRINK_BELOW) {
        save_counters[m] = 0;
        return Shrunk::go_on;
    }
    UserFileNode* added = nullptr;
    WordHandle file = NO_WORD_FILE;
    int a = allocate_user_file(n, false, true, &added, &file);
    if (a == ALLOCATE_NO_MEMORY) return Shrunk::no_memory;
    if (a == ALLOCATE_DISK_ERROR) return Shrunk::disk_error;
    if (a != ALLOCATE_OK) return Shrunk::go_on;
    node = find_node_by_number(m);  // an adoption may have replaced it
    bytes[4] = added->number;
    clear_word_disk_error();
    bool ok = word_file_write(file, bytes, size) == size && word_file_truncate(file) &&
              !word_disk_error();
    if (!word_file_close(file)) ok = false;
    if (!ok || !node) {
        bool disk = word_disk_error();
        word_file_delete(word_file_path('U', node_number(*added)));
        delete added;
        return disk ? Shrunk::disk_error : Shrunk::go_on;
    }
    added->count = get16(bytes);
    added->length = int16_t(get16(bytes + 2));
    std::memcpy(added->first_key, bytes + USER_FILE_HEADER + position_bytes(n), size_t(key_bytes(n)));
    unlink_node(node, '1', 'S');
    link_node(added, 'R');
    save_counters[m] = 0;
    return Shrunk::go_on;
}

// Returns how the pass ended (a disk error stops it); *moved tells whether the user word length
// table changed.
Shrunk shrinking_pass(bool* moved) {
    uint8_t table[USER_WORD_LENGTH_TABLE_SIZE];
    std::memcpy(table, user_word_length_table, sizeof table);
    bool any_counting = false;
    Shrunk last = Shrunk::go_on;
    for (int m = 1; m <= USER_FILE_NUMBERS && last == Shrunk::go_on; ++m) {
        if (save_counters[m] != 0) any_counting = true;
        if (save_counters[m] > SHRINK_THRESHOLD) last = shrink_file(m);
    }
    counters_flag = last != Shrunk::go_on || any_counting ? '1' : '0';
    *moved = std::memcmp(table, user_word_length_table, sizeof table) != 0;
    return last;
}

// The data file's copy of the table was written before the final save; a shrinking that moved
// files writes it again, so that the next start-up trusts the snapshot.
void rewrite_data_file_table() {
    uint8_t attributes = 0;
    if (data_file_path[0] && platform::get_attributes(data_file_path, attributes) == platform::DOS_OK)
        write_user_word_length_table();
}

int finish_save(WordHandle file, const std::string& path, int result) {
    bool disk = word_disk_error();
    word_file_close(file);
    if (result == -2) word_file_delete(path);
    return disk ? WORD_DISK_ERROR : result;
}

}  // namespace

int rebuild_word_index() {
    std::memset(user_word_length_table, 0, USER_WORD_LENGTH_TABLE_SIZE);
    user_index_reset();
    std::vector<std::string> names;
    clear_word_disk_error();
    bool listed = word_file_list(std::string(word_directory()) + "U*.WRD", names);
    if (!listed || word_disk_error() || names.empty()) return 0;
    for (const std::string& name : names) {
        int m = name_number(name, 'U');
        if (m < 1 || m > USER_FILE_NUMBERS) continue;
        UserFileNode* node = nullptr;
        int r = check_user_file(m, &node);
        if (r == CHECK_VALID || r == CHECK_REFRESHED) {
            link_node(node, 'R');
            if (word_disk_error()) return WORD_DISK_ERROR;
            continue;
        }
        if (r == CHECK_NO_MEMORY) return WORDS_NO_INDEX;
        if (r == CHECK_DISK_ERROR) return WORD_DISK_ERROR;
        if (r != CHECK_NO_FILE) retire_number(m, 'R');
    }
    counters_flag = '0';
    save_word_index_with_retry('0');
    return 1;
}

int load_word_list(const char* directory) {
    if (directory) set_word_directory(directory);
    else if (data_directory[0]) set_word_directory(data_directory);
    std::string dir = word_directory();
    user_index_reset();
    main_word_cache_reset();
    std::vector<std::string> names;
    clear_word_disk_error();
    word_file_list(dir + "S*.WRD", names);
    if (word_disk_error()) return WORD_DISK_ERROR;
    int mains = 0;
    for (const std::string& name : names) {
        int nn = name_number(name, 'S');
        if (nn >= 1 && nn <= MAIN_WORD_FILES) ++mains;
    }
    if (mains != MAIN_WORD_FILES) return WORDS_MISSING_MAIN;

    uint8_t disk_bitmap[IN_USE_BITMAP_SIZE] = {};
    clear_word_disk_error();
    word_file_list(dir + "U*.WRD", names);
    if (word_disk_error()) return WORD_DISK_ERROR;
    bool any = false;
    for (const std::string& name : names) {
        int m = name_number(name, 'U');
        if (m >= 1 && m <= USER_FILE_NUMBERS) set_bit(disk_bitmap, m, true), any = true;
    }
    if (!any) return WORDS_NO_USER_FILES;

    auto rebuild = [] {
        free_lists();
        int r = rebuild_word_index();
        return word_disk_error() ? WORD_DISK_ERROR : r;
    };
    clear_word_disk_error();
    WordHandle file = word_file_open(word_file_path('F', 1));
    if (word_disk_error()) {
        if (file != NO_WORD_FILE) word_file_close(file);
        return WORD_DISK_ERROR;
    }
    if (file == NO_WORD_FILE) return rebuild();

    uint8_t block[WORD_BLOCK_SIZE];
    int got = word_file_read(file, block, WORD_BLOCK_SIZE);
    int length = got == WORD_BLOCK_SIZE ? snapshot_data_length(block) : 0;
    if (word_disk_error() || got < WORD_BLOCK_SIZE || length < SNAPSHOT_HEADER) {
        word_file_close(file);
        return rebuild();
    }
    int in_use = get16(block);
    int longest = get16(block + 2);
    const uint8_t* table_copy = block + 18;
    const uint8_t* counters = block + 116;
    bool trusted = in_use != 0 && longest != 0;
    bool some_entry = false;
    for (int m = 1; m <= USER_FILE_NUMBERS; ++m) {
        if (table_copy[m] != user_word_length_table[m]) trusted = false;
        if (table_copy[m] != 0) some_entry = true;
    }
    if (!some_entry || table_copy[0] || table_copy[97] || user_word_length_table[0] ||
        user_word_length_table[97] || counters[0] || counters[97])
        trusted = false;
    if (!trusted) {
        word_file_close(file);
        return rebuild();
    }
    char flag = char(block[17]);
    uint8_t kept_counters[SAVE_COUNTER_COUNT];
    std::memcpy(kept_counters, counters, sizeof kept_counters);
    files_in_use = 0;
    longest_length = 0;
    bool records_ok = read_records(file, block, length);
    word_file_close(file);
    if (!records_ok) return rebuild();
    std::memcpy(save_counters, kept_counters, sizeof save_counters);
    counters_flag = flag == '1' ? '1' : '0';

    for (int m = 1; m <= USER_FILE_NUMBERS; ++m) {
        if (bit(disk_bitmap, m) == bit(in_use_bitmap, m)) continue;
        std::vector<std::string> one;
        clear_word_disk_error();
        word_file_list(word_file_path('U', m), one);
        if (word_disk_error()) return WORD_DISK_ERROR;
        if (!one.empty()) {
            UserFileNode* node = nullptr;
            int r = check_user_file(m, &node);
            if (r == CHECK_DISK_ERROR) return WORD_DISK_ERROR;
            if (r == CHECK_VALID || r == CHECK_REFRESHED) {
                while (UserFileNode* old = find_node_by_number(m)) unlink_node(old, '0', 'S');
                link_node(node, 'R');
                if (word_disk_error()) return WORD_DISK_ERROR;
            } else {
                delete node;
                retire_number(m, 'R');
            }
        } else if (UserFileNode* gone = find_node_by_number(m)) {
            // Its file was deleted behind the program's back: the node goes too, so that its
            // keys are served again by a new file.
            unlink_node(gone, '0', 'S');
        } else {
            set_bit(in_use_bitmap, m, false);
        }
    }
    return WORDS_LOADED;
}

namespace {

int write_snapshot(char final) {
    if (counters_flag == '1') {
        for (int m = 1; m <= USER_FILE_NUMBERS; ++m) {
            if (user_word_length_table[m] != 0) {
                if (save_counters[m] < 255) ++save_counters[m];
            } else {
                save_counters[m] = 0;
            }
        }
        if (final == '1') {
            bool moved = false;
            Shrunk pass = shrinking_pass(&moved);
            if (moved) rewrite_data_file_table();
            if (pass == Shrunk::disk_error) return WORD_DISK_ERROR;
        }
    }
    std::string path = word_file_path('F', 1);
    clear_word_disk_error();
    WordHandle file = word_file_create(path);
    if (file == NO_WORD_FILE && !word_disk_error()) file = word_file_create(path);
    if (word_disk_error()) {
        if (file != NO_WORD_FILE) word_file_close(file);
        return WORD_DISK_ERROR;
    }
    if (file == NO_WORD_FILE) {
        if (final == '1') {
            word_file_delete(path);
            user_index_reset();
        }
        return -1;
    }

    uint8_t block[WORD_BLOCK_SIZE];
    std::memset(block, 0, sizeof block);
    put16(block, files_in_use);
    put16(block + 2, longest_length);
    std::memcpy(block + 4, in_use_bitmap, IN_USE_BITMAP_SIZE);
    block[17] = uint8_t(counters_flag);
    std::memcpy(block + 18, user_word_length_table, USER_WORD_LENGTH_TABLE_SIZE);
    std::memcpy(block + 116, save_counters, SAVE_COUNTER_COUNT);
    block[18] = block[18 + 97] = 0;
    block[116] = block[116 + 97] = 0;
    int at = SNAPSHOT_HEADER;

    auto write_block = [&]() {
        clear_word_disk_error();
        int put = word_file_write(file, block, WORD_BLOCK_SIZE);
        std::memset(block, 0, sizeof block);
        at = 0;
        return put == WORD_BLOCK_SIZE && !word_disk_error();
    };
    for (int n = 1; n <= WORD_MAX_LETTERS; ++n) {
        for (UserFileNode* node = length_lists[n]; node; node = node->next) {
            int k = key_bytes(n);
            int size = RECORD_FIXED + k;
            if (at + size > WORD_BLOCK_SIZE) {
                std::memset(block + at, 0, size_t(WORD_BLOCK_SIZE - at));
                if (!write_block()) return finish_save(file, path, -2);
            }
            uint8_t* r = block + at;
            std::memset(r, 0xFF, 8);
            put16(r + 8, node->count);
            put16(r + 10, node->length);
            r[12] = node->number;
            std::memcpy(r + 13, node->first_key, size_t(k));
            r[13 + k] = 0;
            at += size;
        }
    }
    if (WORD_BLOCK_SIZE - at < 2) {
        std::memset(block + at, 0, size_t(WORD_BLOCK_SIZE - at));
        if (!write_block()) return finish_save(file, path, -2);
    }
    std::memset(block + at, WORD_FILLER, size_t(WORD_BLOCK_SIZE - at));
    if (!write_block()) return finish_save(file, path, -2);
    clear_word_disk_error();
    if (!word_file_close(file) || word_disk_error()) return WORD_DISK_ERROR;
    if (final == '1') user_index_reset();
    return 1;
}

}  // namespace

int save_word_index(char final) {
    // A save that meets a disk error is made again after the dialog: the saves it counted are
    // taken back, so that the one that succeeds counts once.
    uint8_t counted[SAVE_COUNTER_COUNT];
    std::memcpy(counted, save_counters, sizeof counted);
    const int result = write_snapshot(final);
    if (result == WORD_DISK_ERROR)
        for (int m = 0; m < SAVE_COUNTER_COUNT; ++m)
            if (save_counters[m] == counted[m] + 1) save_counters[m] = counted[m];
    return result;
}

int save_word_index_with_retry(char final) {
    int result;
    while ((result = save_word_index(final)) == WORD_DISK_ERROR && retry_after_disk_error()) {
    }
    return result;
}

int word_list_request(char* text, char command, int16_t* more_flag, char* output, int output_size) {
    if (*more_flag != 0) return lookup_keys(text, more_flag, output, output_size);
    return edit_word(text, command);
}

void word_list_reset() {
    user_index_reset();
    main_word_cache_reset();
}
