// The lookup of a key sequence: the user's words first (the one user word file that covers the
// key), then the main word file of the word length; the words found are written as the text the
// conversation shows, within the display limits (78 bytes of entries from each source, the
// caller's output size).
#include <cstring>
#include <string>

#include "wordlist/user_index.h"
#include "wordlist/word_list.h"
#include "wordlist/word_search.h"

namespace {

constexpr int CANDIDATE_BYTES = 78;

struct Candidates {
    uint8_t bytes[CANDIDATE_BYTES + 1] = {};
    int used = 0;
    bool full = false;  // stopped at the 78-byte limit
    int count(int n) const { return used / entry_size(n); }
};

// Takes entry after entry with the key from the match, as long as the candidate buffer has room.
void collect(const WordSearch& match, int n, const uint8_t* key, Candidates& into) {
    int e = entry_size(n), k = key_bytes(n);
    for (int at = match.offset; at + e <= match.length; at += e) {
        if (compare_keys(match.data + at + position_bytes(n), key, k) != 0) break;
        if (into.used + e > CANDIDATE_BYTES) {
            into.full = true;
            break;
        }
        std::memcpy(into.bytes + into.used, match.data + at, size_t(e));
        into.used += e;
    }
}

void write_text(char* output, int size, const std::string& text) {
    if (size <= 0) return;
    size_t length = text.size() < size_t(size - 1) ? text.size() : size_t(size - 1);
    std::memcpy(output, text.data(), length);
    output[length] = 0;
}

int digits_only(char* output, int size, const uint8_t* key, int n, int16_t* more_flag, int result) {
    write_text(output, size, "(" + unpack_digits(key, n) + ")");
    *more_flag = 0;
    return result;
}

}  // namespace

int lookup_keys(char* digits, int16_t* more_flag, char* output, int output_size) {
    uint8_t key[KEY_MAX_SIZE + 1];
    int n = pack_digits(digits, key);
    if (n < 0) {
        write_text(output, output_size, std::string("(") + digits + ")");
        *more_flag = 0;
        return LOOKUP_BAD_INPUT;
    }

    Candidates user, main;
    int failure = 0;
    clear_word_disk_error();
    UserFileNode* node = find_user_file(n, key, ' ', &failure);
    if (word_disk_error() || failure == WORD_DISK_ERROR) return WORD_DISK_ERROR;
    if (node) {
        WordSearch match = search_word_file(n, key, USER_WORD_FILE, node);
        if (match.result == SEARCH_DISK_ERROR) return WORD_DISK_ERROR;
        if (match.result == SEARCH_FOUND) collect(match, n, key, user);
    }

    if (n > MAIN_WORD_FILES) {
        if (user.used == 0) return digits_only(output, output_size, key, n, more_flag, LOOKUP_TOO_LONG);
    } else {
        WordSearch match = search_word_file(n, key, MAIN_WORD_FILE, nullptr);
        if (match.result == SEARCH_DISK_ERROR) return WORD_DISK_ERROR;
        if (match.result == SEARCH_FOUND) collect(match, n, key, main);
        else if (user.used == 0)
            return digits_only(output, output_size, key, n, more_flag,
                               match.result == SEARCH_NO_FILE ? LOOKUP_NO_MAIN_FILE : LOOKUP_NOT_FOUND);
    }

    int count = user.count(n) + main.count(n);
    if (count * (n + 3) + 1 > output_size) {
        count = (output_size - 1) / (n + 3);
        *more_flag = 1;
    } else {
        *more_flag = (user.full || main.full) ? 1 : 0;
    }

    std::string text;
    int e = entry_size(n);
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = i < user.count(n) ? user.bytes + i * e
                                                 : main.bytes + (i - user.count(n)) * e;
        char word[WORD_MAX_TEXT + 2];
        if (decode_entry(entry, n, word) < 0)
            return digits_only(output, output_size, key, n, more_flag, LOOKUP_BAD_ENTRY);
        if (i > 0) text += ", ";
        text += word;
    }
    if (count >= 2) text = "(" + text + ")";
    write_text(output, output_size, text);
    return count;
}
