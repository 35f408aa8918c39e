// Packing and unpacking of WordEntry records and of key digit strings (layout in word_entry.h).
#include "wordlist/word_entry.h"

#include <cstring>

//                              a  b  c  d  e  f  g  h  i  j  k  l  m  n  o  p  q  r  s  t  u  v  w  x  y  z
const uint8_t letter_key[26] = {2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 1, 7, 7, 8, 8, 8, 9, 9, 9, 1};
// Positions start at 1, which leaves 0 in an entry to mean that no letter is there.
const uint8_t letter_position[26] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2};
// The inverse of the two tables above, which must change together with it: s has key 7 and
// position 3, and key_letters[2][6] is s.
const char key_letters[3][9] = {
    {'q', 'a', 'd', 'g', 'j', 'm', 'p', 't', 'w'},
    {'z', 'b', 'e', 'h', 'k', 'n', 'r', 'u', 'x'},
    {0, 'c', 'f', 'i', 'l', 'o', 's', 'v', 'y'},
};

namespace {

// Only sets bits, so the entry must be zeroed beforehand. Index 2 goes to bits 7-6 of byte 1,
// index 5 to its bits 1-0, and index 6 starts byte 2.
void put_position(uint8_t* entry, int index, int position) {
    // Letters 0 and 1 share byte 0 with the codes; from letter 2 on, four to a byte.
    if (index == 0) {
        entry[0] |= uint8_t(position << 2);
    } else if (index == 1) {
        entry[0] |= uint8_t(position);
    } else {
        int i = index - 2;
        entry[1 + i / 4] |= uint8_t(position << (6 - 2 * (i % 4)));
    }
}

int get_position(const uint8_t* entry, int index) {
    if (index == 0) return (entry[0] >> 2) & 3;
    if (index == 1) return entry[0] & 3;
    int i = index - 2;
    return (entry[1 + i / 4] >> (6 - 2 * (i % 4))) & 3;
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

// Takes the apostrophe out first, then packs the remaining letters in one pass. On every failure
// the entry is left all zero.
int encode_word(const char* text, WordEntry& entry) {
    std::memset(entry.bytes, 0, sizeof entry.bytes);
    size_t length = std::strlen(text);
    if (length == 0 || length > WORD_MAX_TEXT) return 0;
    char word[WORD_MAX_TEXT + 1];
    std::memcpy(word, text, length + 1);
    int l = int(length);

    int apostrophe = APOSTROPHE_NONE;
    int found = -1;
    if (l >= 3) {
        // Only the last three characters are searched, from the left. In "don't" the apostrophe is
        // found at back = 2, which is also its code. One further forward, as in "o'clock", or a
        // second one stays in the word and is refused below as no letter.
        for (int back = 3; back >= 1; --back)
            if (word[l - back] == '\'') {
                found = l - back;
                apostrophe = back;
                break;
            }
    } else if (l == 2) {
        if (word[0] == '\'') found = 0, apostrophe = APOSTROPHE_BEFORE_LAST;
        else if (word[1] == '\'') found = 1, apostrophe = APOSTROPHE_AFTER_LAST;
    }
    if (found >= 0) {
        // The count includes the terminating zero: for "don't" the two bytes "t" and 0 move down
        // by one.
        std::memmove(word + found, word + found + 1, size_t(l - found));
        --l;
    }
    int n = l;
    // Tested again without the apostrophe: 33 characters are accepted above, but 33 letters do not
    // fit an entry.
    if (n < 1 || n > WORD_MAX_LETTERS) return 0;

    uint8_t* e = entry.bytes;
    e[0] = uint8_t(apostrophe << 6);
    int capitals = CAPITALS_NONE;
    bool capitals_open = true;
    uint8_t* keys = e + position_bytes(n);
    for (int i = 0; i < n; ++i) {
        char c = word[i];
        int letter;
        if (is_lower(c)) {
            letter = c - 'a';
        } else if (is_upper(c)) {
            letter = c - 'A';
            // A later capital can replace the code: "McD" goes from first to first and third. A
            // capital at any index but 0 and 2 means all upper and closes the choice; otherwise
            // the third letter of "USA" would turn it back to first and third.
            if (capitals_open) {
                if (i == 0) capitals = CAPITALS_FIRST;
                else if (i == 2) capitals = CAPITALS_FIRST_THIRD;
                else capitals = CAPITALS_ALL, capitals_open = false;
            }
        } else {
            std::memset(entry.bytes, 0, sizeof entry.bytes);
            return 0;
        }
        put_position(e, i, letter_position[letter]);
        keys[i / 2] |= uint8_t(letter_key[letter] << (i % 2 == 0 ? 4 : 0));
    }
    e[0] |= uint8_t(capitals << 4);
    return n;
}

// Rebuilds lower-case letters first, then applies capitals, then inserts the apostrophe, so the
// capitals' indexes count letters only. A failure may leave text partly written.
int decode_entry(const uint8_t* entry, int n, char* text) {
    if (n < 1 || n > WORD_MAX_LETTERS) return DECODE_BAD_LENGTH;
    const uint8_t* keys = entry + position_bytes(n);
    for (int i = 0; i < n; ++i) {
        int t = get_position(entry, i);
        int k = (i % 2 == 0) ? keys[i / 2] >> 4 : keys[i / 2] & 15;
        if (k > 9) return DECODE_BAD_DIGIT;
        if (t == 0 || k == 0) return DECODE_NO_LETTER;
        char c = key_letters[t - 1][k - 1];
        // Key 1 has no third position, so this pair of codes can occur in a damaged entry but not
        // in an encoded word.
        if (c == 0) return DECODE_NO_LETTER;
        text[i] = c;
    }
    text[n] = 0;
    switch ((entry[0] >> 4) & 3) {
    case CAPITALS_FIRST:
        text[0] = char(text[0] - 'a' + 'A');
        break;
    case CAPITALS_FIRST_THIRD:
        if (n < 3) return DECODE_BAD_CAPITALS;
        text[0] = char(text[0] - 'a' + 'A');
        text[2] = char(text[2] - 'a' + 'A');
        break;
    case CAPITALS_ALL:
        for (int i = 0; i < n; ++i) text[i] = char(text[i] - 'a' + 'A');
        break;
    default:
        break;
    }
    int apostrophe = entry[0] >> 6;
    if (apostrophe == APOSTROPHE_NONE) return n;
    // The apostrophe goes where apostrophe - 1 letters follow it; a code that reaches before the
    // first letter puts it first.
    int at = n - (apostrophe - 1);
    if (at < 0) at = 0;
    // Moves the terminating zero as well. For "dont" with code 2, at is 3, and "t" and 0 move up
    // to make room.
    std::memmove(text + at + 1, text + at, size_t(n - at + 1));
    text[at] = '\'';
    return n + 1;
}

int pack_digits(const char* digits, uint8_t* search_key) {
    int n = 0;
    std::memset(search_key, 0, KEY_MAX_SIZE + 1);
    for (const char* p = digits; *p; ++p) {
        // The count is tested before a digit is stored, so a 33rd digit is refused and the last
        // byte of the buffer stays zero.
        if (*p < '0' || *p > '9' || n == WORD_MAX_LETTERS) {
            std::memset(search_key, 0, KEY_MAX_SIZE + 1);
            return -1;
        }
        // "364" becomes 36 40 followed by the zero byte.
        search_key[n / 2] |= uint8_t((*p - '0') << (n % 2 == 0 ? 4 : 0));
        ++n;
    }
    return n == 0 ? -1 : n;
}

std::string unpack_digits(const uint8_t* search_key, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('0' + ((i % 2 == 0) ? search_key[i / 2] >> 4 : search_key[i / 2] & 15));
    return s;
}

// Stops at the first difference or at the end of both keys. A key that begins another orders
// before it: 36 68 against 36 68 40 gives 0 - 0x40 = -64.
int compare_keys(const uint8_t* a, const uint8_t* b) {
    while (*a && *a == *b) ++a, ++b;
    return int(*a) - int(*b);
}

int compare_keys(const uint8_t* a, const uint8_t* b, int k) {
    return std::memcmp(a, b, size_t(k));
}

std::string word_file_name(char kind, int number) {
    // Only the last two decimal digits of the number enter the name: 7 gives "07".
    char name[8] = {kind, char('0' + number / 10 % 10), char('0' + number % 10), '.', 'W', 'R', 'D', 0};
    return name;
}
