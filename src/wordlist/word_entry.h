// The letter code and the WordEntry, the one record that every word file holds. A word of n
// letters (1 to 32; an apostrophe is not counted) is packed into P position bytes followed by K
// key bytes; comparing the key bytes as unsigned bytes orders entries by their key digits.
//
// Letter code: key (position 1, 2, 3)
//   1: q z -   2: a b c   3: d e f   4: g h i   5: j k l   6: m n o   7: p r s   8: t u v
//   9: w x y   (0 carries no letter; upper case has the codes of lower case)
//
// Sizes: P = (n + 5) / 4, K = (n + 1) / 2, E = P + K.
//   n     1-2  3-4  5-6  7-8  9-10 11-12 13-14 15-16 ... 31-32
//   P      1    2    2    3    3    4     4     5   ...   9
//   K      1    2    3    4    5    6     7     8   ...  16
//   E      2    4    5    7    8   10    11    13   ...  25
//
// OFFSET   SIZE  MEANING
//   0       1    bits 7-6 apostrophe code (0 none, 1 after the last letter, 2 before the last
//                letter, 3 before the last two letters); bits 5-4 capitals code (0 all lower,
//                1 first letter upper, 2 first and third upper, 3 all upper); bits 3-2 position
//                of letter 1; bits 1-0 position of letter 2 (0 when n = 1)
//   1       P-1  positions of letters 3, 4, ... four to a byte, the earlier letter in the higher
//                bits; unused low pairs of the last byte are 0
//   P       K    key digits of letters 1 to n, two to a byte, high nibble first; the low nibble
//                of the last byte is 0 when n is odd
//
// Worked example: "don't" is 4 letters d o n t with the apostrophe before the last letter.
//   byte 0 = 10 00 01 11 (code 2, lower case, d at position 1, o at position 3) = 0x87
//   byte 1 = 10 01 00 00 (n at position 2, t at position 1)                   = 0x90
//   keys 3 6 6 8                                                                = 0x36 0x68
//   entry 87 90 36 68. "dog" is 07 40 36 40; "hello" 0A FC 43 55 60; "a" 04 20; "I" 1C 40.
//
// No byte of an entry is 0, and its last byte (a key byte) is never 0x0A, the filler of the
// word files.
#pragma once

#include <cstdint>
#include <string>

constexpr int WORD_MAX_LETTERS = 32;
constexpr int WORD_MAX_TEXT = WORD_MAX_LETTERS + 1;  // letters and one apostrophe
constexpr int ENTRY_MAX_SIZE = 25;                   // E(32)
constexpr int KEY_MAX_SIZE = 16;                     // K(32)
constexpr uint8_t WORD_FILLER = 0x0A;

// Apostrophe codes and capitals codes of byte 0.
constexpr int APOSTROPHE_NONE = 0;
constexpr int APOSTROPHE_AFTER_LAST = 1;
constexpr int APOSTROPHE_BEFORE_LAST = 2;
constexpr int APOSTROPHE_BEFORE_LAST_TWO = 3;
constexpr int CAPITALS_NONE = 0;
constexpr int CAPITALS_FIRST = 1;
constexpr int CAPITALS_FIRST_THIRD = 2;
constexpr int CAPITALS_ALL = 3;

// Failures of decode_entry.
constexpr int DECODE_BAD_DIGIT = -1;
constexpr int DECODE_NO_LETTER = -2;
constexpr int DECODE_BAD_CAPITALS = -3;
constexpr int DECODE_BAD_LENGTH = -4;

// The letter code, indexed by letter (0 = a); key_letters by [position - 1][key - 1], 0 where a
// key has no letter at that position.
extern const uint8_t letter_key[26];
extern const uint8_t letter_position[26];
extern const char key_letters[3][9];

constexpr int position_bytes(int n) { return (n + 5) / 4; }
constexpr int key_bytes(int n) { return (n + 1) / 2; }
constexpr int entry_size(int n) { return position_bytes(n) + key_bytes(n); }

// An encoded word: the entry's E bytes followed by a zero, which ends the search key.
struct WordEntry {
    uint8_t bytes[ENTRY_MAX_SIZE + 1];
    const uint8_t* keys(int n) const { return bytes + position_bytes(n); }
};

// Packs a typed word; returns its letter count n (1 to 32), or 0 when the word cannot be encoded
// (a character that is neither a letter nor the one permitted apostrophe, or too long).
int encode_word(const char* text, WordEntry& entry);
inline int encode_word(const std::string& text, WordEntry& entry) {
    return encode_word(text.c_str(), entry);
}

// Unpacks an entry of n letters into text (room for WORD_MAX_TEXT + 1 characters); returns the
// text's length, or a DECODE_ failure.
int decode_entry(const uint8_t* entry, int n, char* text);

// Packs a string of digits "0"-"9" into key bytes followed by a zero byte (room for
// KEY_MAX_SIZE + 1); returns the digit count, or -1 when the string is empty, longer than 32 or
// holds a character other than a digit.
int pack_digits(const char* digits, uint8_t* search_key);
// The n digits of a search key as the characters "0" + nibble.
std::string unpack_digits(const uint8_t* search_key, int n);

// Compares two zero-terminated key byte strings as unsigned bytes, as strcmp does: negative, 0
// or positive as a orders before, with or after b.
int compare_keys(const uint8_t* a, const uint8_t* b);
// The same for key byte strings of a known length K (no terminating zero needed).
int compare_keys(const uint8_t* a, const uint8_t* b, int k);

// "S07.WRD", "U23.WRD", "F01.WRD": kind followed by two digits and ".WRD".
std::string word_file_name(char kind, int number);
