// The word list editor's requests on a typed word: look it up, add it to the user word files, or
// remove it from them. An addition that would make a user word file's data exceed 512 bytes
// splits the file in two; removing the last word of a file deletes the file.
#include <cstring>

#include "wordlist/user_index.h"
#include "wordlist/word_list.h"
#include "wordlist/word_search.h"

namespace {

// Whether the entry itself (capitals and apostrophe included) is among the run of its key.
bool run_holds(const WordSearch& match, int n, const WordEntry& entry, int* at) {
    int e = entry_size(n), k = key_bytes(n);
    for (int o = match.offset; o + e <= match.length; o += e) {
        if (compare_keys(match.data + o + position_bytes(n), entry.keys(n), k) != 0) break;
        if (std::memcmp(match.data + o, entry.bytes, size_t(e)) == 0) {
            if (at) *at = o;
            return true;
        }
    }
    return false;
}

void put_count(uint8_t* header, int count) {
    header[0] = uint8_t(count);
    header[1] = uint8_t(count >> 8);
}

// Writes bytes from offset 0 of the open file and closes it; false on a short write or a disk
// error.
bool write_from_start(WordHandle file, const uint8_t* bytes, int length) {
    clear_word_disk_error();
    bool ok = word_file_seek(file, 0) && word_file_write(file, bytes, length) == length;
    if (word_disk_error()) ok = false;
    if (!word_file_close(file)) ok = false;
    return ok && !word_disk_error();
}

int fail_code(int otherwise) { return word_disk_error() ? WORD_DISK_ERROR : otherwise; }

// Where a full file's entries (total of them, one more than it can hold) are divided: the number
// of entries that stay in the first half. A file covers its own range of keys, so the two entries
// either side of the split never share a key; both halves then hold entries and fit in a file.
// From half the old count the split moves back past the new word's key and past any run it
// would divide. When that would leave the first half empty it moves forward to the end of the
// run instead, or, that run being the rest of the file, back to the last change of key before
// the middle. -1 when every entry has the one key: there is no room for another.
int split_index(const uint8_t* entries, int total, int n, const uint8_t* key) {
    int e = entry_size(n), k = key_bytes(n);
    auto key_of = [&](int i) { return entries + i * e + position_bytes(n); };
    auto same = [&](int i) { return compare_keys(key_of(i - 1), key_of(i), k) == 0; };
    int middle = (total - 1) / 2;
    int split = middle;
    while (split > 0 && (compare_keys(key_of(split - 1), key, k) == 0 || same(split))) --split;
    if (split > 0) return split;
    for (split = middle; split < total; ++split)
        if (!same(split)) return split;
    for (split = middle - 1; split > 0; --split)
        if (!same(split)) return split;
    return -1;
}

int insert_entry(UserFileNode* node, const WordSearch& match, int n, const WordEntry& entry) {
    const uint8_t* key = entry.keys(n);
    int e = entry_size(n), k = key_bytes(n);
    int count = node->count;
    int end = USER_FILE_HEADER + count * e;
    int position;
    if (match.result == SEARCH_FOUND) {
        position = match.offset;
    } else {
        int low = USER_FILE_HEADER, high = end;
        while (low < high) {
            int middle = low + (high - low) / e / 2 * e;
            if (compare_keys(key, file_buffer + middle + position_bytes(n), k) < 0) high = middle;
            else low = middle == low ? middle + e : middle;
        }
        position = high;
    }

    std::memcpy(work_buffer, file_buffer, size_t(position));
    std::memcpy(work_buffer + position, entry.bytes, size_t(e));
    std::memcpy(work_buffer + position + e, file_buffer + position, size_t(end - position));
    int assembled = end + e;
    work_buffer[assembled] = WORD_FILLER;
    work_buffer[assembled + 1] = WORD_FILLER;
    int m = node_number(*node);

    if (assembled + 2 <= USER_FILE_SIZE) {
        put_count(work_buffer, count + 1);
        clear_word_disk_error();
        WordHandle file = word_file_open(word_file_path('U', m));
        if (file == NO_WORD_FILE) return fail_code(EDIT_ADD_FAILED);
        if (!write_from_start(file, work_buffer, assembled + 2)) return fail_code(EDIT_ADD_FAILED);
        node->count = uint16_t(count + 1);
        if (position == USER_FILE_HEADER) std::memcpy(node->first_key, key, size_t(k));
        return EDIT_DONE;
    }

    // Split: the first half stays, the second moves to a new file.
    int total = count + 1;
    int first_count = split_index(work_buffer + USER_FILE_HEADER, total, n, key);
    if (first_count < 0) return EDIT_NO_ROOM;
    int split = USER_FILE_HEADER + first_count * e;
    clear_word_disk_error();
    WordHandle full = word_file_open(word_file_path('U', m));
    if (full == NO_WORD_FILE) return fail_code(EDIT_ADD_FAILED);
    uint8_t original[USER_FILE_SIZE];
    std::memcpy(original, file_buffer, sizeof original);
    UserFileNode* added = nullptr;
    WordHandle fresh = NO_WORD_FILE;
    int r = allocate_user_file(n, false, true, &added, &fresh);
    if (r != ALLOCATE_OK) {
        bool disk = word_disk_error();
        word_file_close(full);
        if (r == ALLOCATE_NO_NUMBER) return EDIT_NO_ROOM;
        return disk || r == ALLOCATE_DISK_ERROR ? WORD_DISK_ERROR : EDIT_ADD_FAILED;
    }
    // Adopting a file left on disk may have replaced the full file's node.
    node = find_node_by_number(m);
    if (!node || node->length != n || node->count != count) {
        word_file_close(full);
        word_file_close(fresh);
        word_file_delete(word_file_path('U', node_number(*added)));
        delete added;
        return EDIT_STALE_FILE;
    }
    int second_count = total - first_count;

    uint8_t first_half[USER_FILE_SIZE];
    std::memset(first_half, WORD_FILLER, sizeof first_half);
    std::memcpy(first_half, work_buffer, size_t(split));
    put_count(first_half, first_count);
    first_half[2] = uint8_t(node->length);
    first_half[3] = uint8_t(node->length >> 8);
    first_half[4] = node->number;

    uint8_t second_half[USER_FILE_SIZE];
    std::memset(second_half, WORD_FILLER, sizeof second_half);
    put_count(second_half, second_count);
    second_half[2] = uint8_t(n);
    second_half[3] = 0;
    second_half[4] = added->number;
    std::memcpy(second_half + USER_FILE_HEADER, work_buffer + split, size_t(assembled - split));

    bool first_written = write_from_start(full, first_half, USER_FILE_SIZE);
    bool written = first_written && write_from_start(fresh, second_half, USER_FILE_SIZE);
    if (!written) {
        // The full file may be written in part or whole by now: it is put back as it was, so
        // that no word is lost.
        int code = fail_code(EDIT_ADD_FAILED);
        if (!first_written) word_file_close(fresh);
        WordHandle again = word_file_open(word_file_path('U', m));
        if (again != NO_WORD_FILE) write_from_start(again, original, USER_FILE_SIZE);
        word_file_delete(word_file_path('U', node_number(*added)));
        delete added;
        return code;
    }
    node->count = uint16_t(first_count);
    std::memcpy(node->first_key, first_half + USER_FILE_HEADER + position_bytes(n), size_t(k));
    added->count = uint16_t(second_count);
    std::memcpy(added->first_key, second_half + USER_FILE_HEADER + position_bytes(n), size_t(k));
    link_node(added, 'R');
    save_word_index_with_retry('0');
    return EDIT_DONE;
}

int delete_entry(UserFileNode* node, int at, int n) {
    int e = entry_size(n), k = key_bytes(n);
    int count = node->count;
    int end = USER_FILE_HEADER + count * e;
    if (count <= 1) {
        unlink_node(node, '1', 'S');
        save_word_index_with_retry('0');
        return EDIT_DONE;
    }
    std::memcpy(work_buffer, file_buffer, size_t(at));
    std::memcpy(work_buffer + at, file_buffer + at + e, size_t(end - at - e));
    std::memset(work_buffer + end - e, WORD_FILLER, size_t(e + 2));
    put_count(work_buffer, count - 1);
    clear_word_disk_error();
    WordHandle file = word_file_open(word_file_path('U', node_number(*node)));
    if (file == NO_WORD_FILE) return fail_code(EDIT_REMOVE_FAILED);
    if (!write_from_start(file, work_buffer, end + 2)) return fail_code(EDIT_REMOVE_FAILED);
    node->count = uint16_t(count - 1);
    if (at == USER_FILE_HEADER)
        std::memcpy(node->first_key, work_buffer + USER_FILE_HEADER + position_bytes(n), size_t(k));
    return EDIT_DONE;
}

}  // namespace

int edit_word(const char* word, char command) {
    WordEntry entry;
    int n = encode_word(word, entry);
    if (n == 0) return EDIT_BAD_WORD;
    const uint8_t* key = entry.keys(n);

    if (command != 'D' && n <= MAIN_WORD_FILES) {
        WordSearch match = search_word_file(n, key, MAIN_WORD_FILE, nullptr);
        if (match.result == SEARCH_DISK_ERROR) return WORD_DISK_ERROR;
        if (match.result == SEARCH_FOUND && run_holds(match, n, entry, nullptr))
            return command == 'A' ? EDIT_IN_MAIN_LIST : EDIT_DONE;
    }

    int failure = 0;
    UserFileNode* node = find_user_file(n, key, command, &failure);
    if (!node) {
        if (failure == WORD_DISK_ERROR || word_disk_error()) return WORD_DISK_ERROR;
        if (command == 'A') return EDIT_NO_ROOM;
        return command == 'D' ? EDIT_NOT_USER_WORD : EDIT_NOT_FOUND;
    }
    WordSearch match = search_word_file(n, key, USER_WORD_FILE, node);
    if (match.result == SEARCH_DISK_ERROR) return WORD_DISK_ERROR;
    if (match.result == SEARCH_STALE) return EDIT_STALE_FILE;
    if (match.result == SEARCH_NO_FILE) {
        if (command == 'A') return EDIT_NO_ROOM;
        return command == 'D' ? EDIT_NOT_USER_WORD : EDIT_NOT_FOUND;
    }
    int at = 0;
    bool found = match.result == SEARCH_FOUND && run_holds(match, n, entry, &at);
    switch (command) {
    case 'S':
        return found ? EDIT_DONE : EDIT_NOT_FOUND;
    case 'A':
        if (found) return EDIT_IN_USER_WORDS;
        return insert_entry(node, match, n, entry);
    case 'D':
        if (!found) return EDIT_NOT_USER_WORD;
        return delete_entry(node, at, n);
    default:
        return EDIT_NOT_FOUND;
    }
}
