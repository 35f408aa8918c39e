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

    // Split: the first half stays, the second moves to a new file; a run of the new word's key
    // is not divided.
    int split = USER_FILE_HEADER + count / 2 * e;
    while (split > USER_FILE_HEADER &&
           compare_keys(work_buffer + split - e + position_bytes(n), key, k) == 0)
        split -= e;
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
    int first_count = (split - USER_FILE_HEADER) / e;
    int second_count = count + 1 - first_count;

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

    if (!write_from_start(full, first_half, USER_FILE_SIZE)) {
        word_file_close(fresh);
        int code = fail_code(EDIT_ADD_FAILED);
        word_file_delete(word_file_path('U', node_number(*added)));
        delete added;
        return code;
    }
    node->count = uint16_t(first_count);
    if (first_count > 0)
        std::memcpy(node->first_key, first_half + USER_FILE_HEADER + position_bytes(n), size_t(k));
    else
        std::memset(node->first_key, 0, sizeof node->first_key);

    bool written = write_from_start(fresh, second_half, USER_FILE_SIZE);
    added->count = uint16_t(second_count);
    std::memcpy(added->first_key, second_half + USER_FILE_HEADER + position_bytes(n), size_t(k));
    if (!written) {
        // The first half is on disk already: put the whole file back so no word is lost.
        int code = fail_code(EDIT_ADD_FAILED);
        WordHandle again = word_file_open(word_file_path('U', m));
        if (again != NO_WORD_FILE) write_from_start(again, original, USER_FILE_SIZE);
        node->count = uint16_t(count);
        std::memcpy(node->first_key, original + USER_FILE_HEADER + position_bytes(n), size_t(k));
        word_file_delete(word_file_path('U', node_number(*added)));
        delete added;
        return code;
    }
    link_node(added, 'R');
    save_word_index('0');
    return EDIT_DONE;
}

int delete_entry(UserFileNode* node, int at, int n) {
    int e = entry_size(n), k = key_bytes(n);
    int count = node->count;
    int end = USER_FILE_HEADER + count * e;
    if (count <= 1) {
        unlink_node(node, '1', 'S');
        save_word_index('0');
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
