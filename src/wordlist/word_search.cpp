// Searching one word file for a search key: the in-block search (first entry, last entry, then a
// binary search between them, and a step back to the first entry of a run), block after block
// for the main word files and over the whole file for a user word file.
#include "wordlist/word_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "wordlist/user_index.h"

namespace {

// The blocks of one main word file as last read, with each block's data length. The blocks are
// taken again whenever the disk layer reads the file anew.
struct MainFileCache {
    bool loaded = false;
    uint64_t generation = 0;
    const std::vector<uint8_t>* bytes = nullptr;  // the file, held by the disk layer
    std::vector<int> lengths;                     // data length of each 512-byte block
    // True when every block's entries ascend from first to last and the blocks' last keys never
    // go down: the block that the block-by-block search stops at can then be found by bisection.
    bool ordered = false;
};

MainFileCache main_cache[MAIN_WORD_FILES + 1];
constexpr size_t MAIN_FILE_LIMIT = 16u << 20;

const uint8_t* key_at(const uint8_t* data, int offset, int n) {
    return data + offset + position_bytes(n);
}

void take_blocks(const std::vector<uint8_t>& file, int n, MainFileCache& cache) {
    cache.bytes = &file;
    cache.lengths.clear();
    for (size_t at = 0; at < file.size(); at += WORD_BLOCK_SIZE) {
        int got = int(std::min<size_t>(WORD_BLOCK_SIZE, file.size() - at));
        cache.lengths.push_back(data_length(file.data() + at, got, 0));
    }
    int e = entry_size(n), k = key_bytes(n);
    cache.ordered = true;
    const uint8_t* previous_last = nullptr;
    for (size_t b = 0; b < cache.lengths.size(); ++b) {
        int entries = cache.lengths[b] / e;
        if (entries == 0) continue;
        const uint8_t* data = file.data() + b * WORD_BLOCK_SIZE;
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
}

WordSearch search_main(int n, const uint8_t* key) {
    WordSearch result;
    MainFileCache& cache = main_cache[n];
    const std::vector<uint8_t>* file = nullptr;
    uint64_t generation = 0;
    int r = word_file_contents(word_file_path('S', n), MAIN_FILE_LIMIT, &file, &generation);
    if (r < 0) {
        cache.loaded = false;
        result.result = SEARCH_DISK_ERROR;
        return result;
    }
    if (r == 0) {
        cache.loaded = false;
        result.result = SEARCH_NO_FILE;
        return result;
    }
    if (!cache.loaded || cache.generation != generation || cache.bytes != file) {
        take_blocks(*file, n, cache);
        cache.generation = generation;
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
            const uint8_t* data = file->data() + probe * WORD_BLOCK_SIZE;
            int last = (cache.lengths[probe] / e - 1) * e;
            if (compare_keys(key, key_at(data, last, n), k) > 0) low = probe + 1;
            else high = mid;
        }
        b = low;
    }
    for (; b < blocks; ++b) {
        const uint8_t* data = file->data() + b * WORD_BLOCK_SIZE;
        int end = cache.lengths[b] / e * e;
        int found = search_block(data, 0, end, n, key);
        if (found == BLOCK_ABOVE) continue;
        if (found >= 0) {
            result.result = SEARCH_FOUND;
            result.data = data;
            result.length = end;
            result.offset = found;
        }
        return result;
    }
    return result;
}

WordSearch search_user(int n, const uint8_t* key, UserFileNode* node) {
    WordSearch result;
    const std::vector<uint8_t>* file = nullptr;
    int r = word_file_contents(word_file_path('U', node_number(*node)), USER_FILE_SIZE, &file);
    if (r <= 0) {
        result.result = r < 0 ? SEARCH_DISK_ERROR : SEARCH_NO_FILE;
        return result;
    }
    std::memset(file_buffer, WORD_FILLER, sizeof file_buffer);
    int got = int(file->size());
    std::memcpy(file_buffer, file->data(), size_t(got));
    int checked = verify_against_node(file_buffer, got, node);
    if (checked != VERIFY_AGREES) {
        result.result = checked == VERIFY_DISK_ERROR ? SEARCH_DISK_ERROR : SEARCH_STALE;
        return result;
    }
    // The file agrees with its node: its data ends where the node's count says.
    int end = USER_FILE_HEADER + node->count * entry_size(n);
    result.data = file_buffer;
    result.length = end;
    int found = search_block(file_buffer, USER_FILE_HEADER, end, n, key);
    if (found >= 0) {
        result.result = SEARCH_FOUND;
        result.offset = found;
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

WordSearch search_word_file(int n, const uint8_t* key, char kind, UserFileNode* node) {
    if (kind == MAIN_WORD_FILE) {
        if (n < 1 || n > MAIN_WORD_FILES) return {};
        return search_main(n, key);
    }
    if (!node) return {};
    return search_user(n, key, node);
}

void main_word_cache_reset() {
    for (auto& c : main_cache) c = MainFileCache{};
    word_file_contents_reset();
}
