// Searching one word file for a search key: the in-block search (first entry, last entry, then a
// binary search between them, and a step back to the first entry of a run), block after block
// for the main word files and over the whole file for a user word file.
#include "wordlist/word_search.h"

#include <cstring>
#include <vector>

#include "wordlist/user_index.h"

namespace {

// The blocks of one main word file as last read, with each block's data length. The files are
// delivered with the program and never written by it: the blocks are read again when the file's
// length changes or the word list starts again.
struct MainFileCache {
    bool loaded = false;
    int64_t size = -1;
    std::vector<uint8_t> bytes;  // the blocks back to back, 512 bytes apart
    std::vector<int> lengths;    // data length of each block
    // True when every block's entries ascend from first to last and the blocks' last keys never
    // go down: the block that the block-by-block search stops at can then be found by bisection.
    bool ordered = false;
};

MainFileCache main_cache[MAIN_WORD_FILES + 1];

const uint8_t* key_at(const uint8_t* data, int offset, int n) {
    return data + offset + position_bytes(n);
}

// Reads the whole file block by block; false on a disk error.
bool load_blocks(WordHandle file, int n, MainFileCache& cache) {
    cache.loaded = false;
    cache.bytes.clear();
    cache.lengths.clear();
    uint8_t block[WORD_BLOCK_SIZE];
    for (;;) {
        clear_word_disk_error();
        int got = word_file_read(file, block, WORD_BLOCK_SIZE);
        if (word_disk_error()) return false;
        if (got <= 0) break;
        size_t at = cache.bytes.size();
        cache.bytes.resize(at + WORD_BLOCK_SIZE, WORD_FILLER);
        std::memcpy(cache.bytes.data() + at, block, size_t(got));
        cache.lengths.push_back(data_length(block, got, 0));
        if (got < WORD_BLOCK_SIZE) break;
    }
    int e = entry_size(n), k = key_bytes(n);
    cache.ordered = true;
    const uint8_t* previous_last = nullptr;
    for (size_t b = 0; b < cache.lengths.size(); ++b) {
        int entries = cache.lengths[b] / e;
        if (entries == 0) continue;
        const uint8_t* data = cache.bytes.data() + b * WORD_BLOCK_SIZE;
        const uint8_t* first = key_at(data, 0, n);
        const uint8_t* last = key_at(data, (entries - 1) * e, n);
        if (compare_keys(first, last, k) > 0 ||
            (previous_last && compare_keys(previous_last, last, k) > 0)) {
            cache.ordered = false;
            break;
        }
        previous_last = last;
    }
    cache.loaded = true;
    return true;
}

WordSearch search_main(WordHandle file, int n, const uint8_t* key) {
    WordSearch result;
    MainFileCache& cache = main_cache[n];
    int64_t size = word_file_size(file);
    if (!cache.loaded || cache.size != size || size < 0) {
        if (!load_blocks(file, n, cache)) {
            cache.loaded = false;
            word_file_close(file);
            result.result = SEARCH_DISK_ERROR;
            return result;
        }
        cache.size = size;
    }
    clear_word_disk_error();
    word_file_close(file);
    if (word_disk_error()) {
        result.result = SEARCH_DISK_ERROR;
        return result;
    }
    int e = entry_size(n), k = key_bytes(n);
    size_t blocks = cache.lengths.size();
    size_t b = 0;
    if (cache.ordered) {
        // The first block whose last key is not below the key; blocks without entries are
        // passed over as the block-by-block search passes over them.
        size_t low = 0, high = blocks;
        while (low < high) {
            size_t mid = (low + high) / 2;
            size_t probe = mid;
            while (probe < high && cache.lengths[probe] / e == 0) ++probe;
            if (probe == high) {
                high = mid;
                continue;
            }
            const uint8_t* data = cache.bytes.data() + probe * WORD_BLOCK_SIZE;
            int last = (cache.lengths[probe] / e - 1) * e;
            if (compare_keys(key, key_at(data, last, n), k) > 0) low = probe + 1;
            else high = mid;
        }
        b = low;
    }
    for (; b < blocks; ++b) {
        const uint8_t* data = cache.bytes.data() + b * WORD_BLOCK_SIZE;
        int end = cache.lengths[b] / e * e;
        int r = search_block(data, 0, end, n, key);
        if (r == BLOCK_ABOVE) continue;
        if (r >= 0) {
            result.result = SEARCH_FOUND;
            result.data = data;
            result.length = end;
            result.offset = r;
        }
        return result;
    }
    return result;
}

WordSearch search_user(WordHandle file, int n, const uint8_t* key, UserFileNode* node) {
    WordSearch result;
    clear_word_disk_error();
    std::memset(file_buffer, WORD_FILLER, sizeof file_buffer);
    int got = word_file_read(file, file_buffer, USER_FILE_SIZE);
    bool failed = word_disk_error();
    word_file_close(file);
    if (failed || word_disk_error()) {
        result.result = SEARCH_DISK_ERROR;
        return result;
    }
    int length = data_length(file_buffer, got, got < USER_FILE_HEADER ? got : USER_FILE_HEADER);
    if (node && !verify_against_node(file_buffer, length, node)) {
        result.result = word_disk_error() ? SEARCH_DISK_ERROR : SEARCH_STALE;
        return result;
    }
    result.data = file_buffer;
    result.length = length;
    int e = entry_size(n);
    int end = USER_FILE_HEADER + (length - USER_FILE_HEADER) / e * e;
    int r = search_block(file_buffer, USER_FILE_HEADER, end, n, key);
    if (r >= 0) {
        result.result = SEARCH_FOUND;
        result.offset = r;
        result.length = end;
    }
    return result;
}

}  // namespace

int data_length(const uint8_t* data, int length, int floor) {
    while (length > floor && data[length - 1] == WORD_FILLER) --length;
    return length;
}

int search_block(const uint8_t* data, int start, int end, int n, const uint8_t* key) {
    int e = entry_size(n), k = key_bytes(n);
    int entries = (end - start) / e;
    if (entries <= 0) return BLOCK_ABOVE;
    int c = compare_keys(key, key_at(data, start, n), k);
    if (c == 0) return start;
    if (c < 0) return BLOCK_BELOW;
    int last = start + (entries - 1) * e;
    c = compare_keys(key, key_at(data, last, n), k);
    int match;
    if (c > 0) return BLOCK_ABOVE;
    if (c == 0) {
        match = last;
    } else {
        int low = start + e, high = last - e;
        match = -1;
        while (low <= high) {
            int middle = low + (high - low) / e / 2 * e;
            int m = compare_keys(key, key_at(data, middle, n), k);
            if (m < 0) high = middle - e;
            else if (m > 0) low = middle + e;
            else {
                match = middle;
                break;
            }
        }
        if (match < 0) return BLOCK_BELOW;
    }
    while (match - e >= start && compare_keys(key, key_at(data, match - e, n), k) == 0) match -= e;
    return match;
}

WordSearch search_word_file(WordHandle file, int n, const uint8_t* key, char kind,
                            UserFileNode* node) {
    if (kind == MAIN_WORD_FILE) {
        if (n < 1 || n > MAIN_WORD_FILES) {
            word_file_close(file);
            return {};
        }
        return search_main(file, n, key);
    }
    return search_user(file, n, key, node);
}

void main_word_cache_reset() {
    for (auto& c : main_cache) c = MainFileCache{};
}
