// Touch-tone spelling input: the other party's keys, one press per letter with the star as the
// space, turned into the text shown under "Other: ". "#" before a word keys it as a number, an
// amount of money or letter by letter with two keys a letter; "#" in a word erases it, and four
// in a row have the user's last message spoken again.
#pragma once

#include <cstdint>
#include <string>

// Bits of spelling_flags.
constexpr uint16_t HASH_MODE = 0x01;        // the word's digits are not looked up
constexpr uint16_t WORD_DONE = 0x02;        // a lone star now ends the sentence
constexpr uint16_t GO_AHEAD_READY = 0x04;   // a lone star after the sentence end: GO AHEAD
constexpr uint16_t CAPITALIZE_NEXT = 0x08;  // the next word starts with a capital
constexpr uint16_t MONEY_MODE = 0x10;       // with HASH_MODE: an amount of money
constexpr uint16_t LETTER_MODE = 0x20;      // with HASH_MODE: two keys a letter

constexpr int KEY_WORD_SIZE = 80;
constexpr int WORD_KEYS_MAX = 32;      // keys of a word looked up
constexpr int NUMBER_KEYS_MAX = 64;    // digits of a number or an amount
constexpr int LETTER_KEYS_MAX = 64;    // keys of a word spelled letter by letter

// Key codes of the key ring.
constexpr uint16_t KEY_CODE_ZERO = 10;
constexpr uint16_t KEY_CODE_STAR = 11;
constexpr uint16_t KEY_CODE_HASH = 12;

// Owner: conversation/spelling.cpp.
extern char key_word[KEY_WORD_SIZE];  // the digits of the word being keyed
extern std::string spelled_line;      // the words received, not yet in the transcript
extern std::string spelled_overflow;  // a full line moved out of spelled_line
extern uint16_t spelling_flags;
extern int16_t hash_count;            // "#" presses in a row with no digit

void start_spelling();
// Handles the keys of the ring after key_read_index up to and including target.
void process_keys(int16_t target);
void handle_key(uint16_t code);

// The text of a word keyed letter by letter, from its key digits ("236341" gives "cog").
std::string decode_letter_pairs(const std::string& digits);
// The amount of money of its digits ("1995" gives "$19.95").
std::string money_text(const std::string& digits);

void spelling_reset();
