// Touch-tone spelling input: the other party's keys, one press per letter with the star as the
// space, turned into the text shown under "Other: ". "#" before a word keys it as a number, an
// amount of money or letter by letter with two keys a letter; "#" in a word erases it, and four
// in a row have the user's last message spoken again.
#pragma once

#include <cstdint>
#include <string>

#include "conversation/call.h"

constexpr int WORD_KEYS_MAX = 32;      // keys of a word looked up
constexpr int NUMBER_KEYS_MAX = 64;    // digits of a number or an amount
constexpr int LETTER_KEYS_MAX = 64;    // keys of a word spelled letter by letter

// Key codes of the key ring.
constexpr uint16_t KEY_CODE_ZERO = 10;
constexpr uint16_t KEY_CODE_STAR = 11;
constexpr uint16_t KEY_CODE_HASH = 12;

// The other party's words keyed into the call's spelled_line and key_word (see Call).
void start_spelling(Call& call);
// Handles the keys of the ring after key_read_index up to and including target.
void process_keys(Call& call, int16_t target);
void handle_key(Call& call, uint16_t code);

// The text of a word keyed letter by letter, from its key digits ("236341" gives "cog").
std::string decode_letter_pairs(const std::string& digits);
// The amount of money of its digits ("1995" gives "$19.95").
std::string money_text(const std::string& digits);

void spelling_reset();
