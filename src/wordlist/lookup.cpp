// The lookup of a key sequence: the user's words first (the one user word file that covers the
// key), then the main word file of the word length; the words found are written as the text the
// conversation shows, within the display limits (78 bytes of entries from each source, the
// caller's output size).
//
// Keypads print Q on 7 and Z on 9 as well as on 1: a sequence with 7s or 9s is also looked up
// with some of them read as 1, and the words of those readings join the same two sources after
// the words of the keys as given.
#include <cstring>
#include <string>
#include <vector>

#include "wordlist/user_index.h"
#include "wordlist/word_list.h"
#include "wordlist/word_order.h"
#include "wordlist/word_search.h"

namespace {

constexpr int CANDIDATE_BYTES = 78;
// Up to this many 7s and 9s every mix of readings is tried; beyond it, those with at most
// LONG_WORD_READINGS of them read as 1 (no word of the list has more Qs and Zs than that).
constexpr int ALL_READINGS_UP_TO = 6;
constexpr int LONG_WORD_READINGS = 2;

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

// Searches one reading of the keys in the user's words and the main word file of its length;
// WORD_DISK_ERROR or 0.
int search_reading(int n, const uint8_t* key, Candidates& user, Candidates& main, bool* main_missing) {
    int failure = 0;
    clear_word_disk_error();
    UserFileNode* node = find_user_file(n, key, ' ', &failure);
    if (word_disk_error() || failure == WORD_DISK_ERROR) return WORD_DISK_ERROR;
    if (node) {
        WordSearch match = search_word_file(n, key, USER_WORD_FILE, node);
        if (match.result == SEARCH_DISK_ERROR) return WORD_DISK_ERROR;
        if (match.result == SEARCH_FOUND) collect(match, n, key, user);
    }
    if (n <= MAIN_WORD_FILES) {
        WordSearch match = search_word_file(n, key, MAIN_WORD_FILE, nullptr);
        if (match.result == SEARCH_DISK_ERROR) return WORD_DISK_ERROR;
        if (match.result == SEARCH_FOUND) collect(match, n, key, main);
        else if (match.result == SEARCH_NO_FILE) *main_missing = true;
    }
    return 0;
}

// The readings of the keys with some 7s and 9s taken as the 1 of Q and Z, as digit strings.
std::vector<std::string> other_readings(const std::string& digits) {
    std::vector<size_t> places;
    for (size_t i = 0; i < digits.size(); ++i)
        if (digits[i] == '7' || digits[i] == '9') places.push_back(i);
    std::vector<std::string> readings;
    const size_t m = places.size();
    if (m == 0) return readings;
    const int limit = int(m) <= ALL_READINGS_UP_TO ? int(m) : LONG_WORD_READINGS;
    // By the number read as 1, then from the left: one Q or Z is far the most common.
    for (int ones = 1; ones <= limit; ++ones) {
        std::vector<size_t> pick(static_cast<size_t>(ones), 0);
        for (int i = 0; i < ones; ++i) pick[size_t(i)] = size_t(i);
        for (;;) {
            std::string r = digits;
            for (size_t p : pick) r[places[p]] = '1';
            readings.push_back(r);
            int i = ones - 1;
            while (i >= 0 && pick[size_t(i)] == m - size_t(ones) + size_t(i)) --i;
            if (i < 0) break;
            ++pick[size_t(i)];
            for (int j = i + 1; j < ones; ++j) pick[size_t(j)] = pick[size_t(j - 1)] + 1;
        }
    }
    return readings;
}

}  // namespace

int lookup_candidates(char* digits, KeyCandidates& found) {
    found = KeyCandidates{};
    uint8_t key[KEY_MAX_SIZE + 1];
    int n = pack_digits(digits, key);
    if (n < 0) {
        found.digits = digits;
        return found.result = LOOKUP_BAD_INPUT;
    }
    found.digits = unpack_digits(key, n);

    Candidates user, main;
    bool main_missing = false;
    if (search_reading(n, key, user, main, &main_missing) == WORD_DISK_ERROR)
        return found.result = WORD_DISK_ERROR;
    if (user.used == 0 && n > MAIN_WORD_FILES) return found.result = LOOKUP_TOO_LONG;
    for (const std::string& reading : other_readings(found.digits)) {
        if (user.full && main.full) break;
        uint8_t other[KEY_MAX_SIZE + 1];
        pack_digits(reading.c_str(), other);
        bool ignored = false;
        if (search_reading(n, other, user, main, &ignored) == WORD_DISK_ERROR)
            return found.result = WORD_DISK_ERROR;
    }
    if (user.used == 0 && main.used == 0)
        return found.result = main_missing ? LOOKUP_NO_MAIN_FILE : LOOKUP_NOT_FOUND;

    const int e = entry_size(n);
    for (int i = 0; i < user.count(n) + main.count(n); ++i) {
        const bool from_user = i < user.count(n);
        const uint8_t* entry = from_user ? user.bytes + i * e : main.bytes + (i - user.count(n)) * e;
        char word[WORD_MAX_TEXT + 2];
        if (decode_entry(entry, n, word) < 0) {
            found.words.clear();
            return found.result = LOOKUP_BAD_ENTRY;
        }
        found.words.push_back({word, from_user});
    }
    found.letters = n;
    found.more = user.full || main.full;
    return found.result = int(found.words.size());
}

int fit_candidates(KeyCandidates& found, int output_size) {
    if (found.result <= 0) return 0;
    const size_t room = size_t((output_size - 1) / (found.letters + 3));
    if (found.words.size() > room) {
        found.words.resize(room);
        found.more = true;
    }
    return int(found.words.size());
}

int show_candidates(const KeyCandidates& found, int16_t* more_flag, char* output, int output_size) {
    if (found.result <= 0) {
        write_text(output, output_size, "(" + found.digits + ")");
        *more_flag = 0;
        return found.result;
    }
    std::string text;
    for (size_t i = 0; i < found.words.size(); ++i) {
        if (i > 0) text += ", ";
        text += found.words[i].text;
    }
    if (found.words.size() >= 2) text = "(" + text + ")";
    write_text(output, output_size, text);
    *more_flag = found.more ? 1 : 0;
    return int(found.words.size());
}

int lookup_keys(char* digits, int16_t* more_flag, char* output, int output_size) {
    KeyCandidates found;
    if (lookup_candidates(digits, found) == WORD_DISK_ERROR) return WORD_DISK_ERROR;
    fit_candidates(found, output_size);
    return show_candidates(found, more_flag, output, output_size);
}
