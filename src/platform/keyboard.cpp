// The key buffer and the US-layout scan codes of typed characters.
#include "platform/keyboard.h"

#include <array>
#include <deque>

#include "platform/console.h"

namespace platform {

namespace {

std::deque<uint16_t> buffer;

// Scan codes of the US layout for ASCII 0-127 (unshifted and shifted share a key).
constexpr std::array<uint8_t, 128> make_scan_table() {
    std::array<uint8_t, 128> t{};
    const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    const uint8_t first[] = {2, 16, 30, 43};
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i]; ++i) {
            t[static_cast<uint8_t>(rows[r][i])] = static_cast<uint8_t>(first[r] + i);
            t[static_cast<uint8_t>(shifted[r][i])] = static_cast<uint8_t>(first[r] + i);
        }
    }
    t['`'] = 41;
    t['~'] = 41;
    t[' '] = 57;
    t[8] = 14;
    t[9] = 15;
    t[13] = 28;
    t[10] = 28;
    t[27] = 1;
    t[127] = 14;
    // Ctrl+letter: the letter's key.
    for (int c = 1; c <= 26; ++c)
        if (c != 8 && c != 9 && c != 10 && c != 13) t[c] = t['a' + c - 1];
    return t;
}

constexpr auto scan_table = make_scan_table();

}  // namespace

uint16_t key_for_char(uint8_t ch) {
    if (ch >= 128) return ch;
    if (ch == 10) return KB_ENTER;
    if (ch == 127) return KB_BACKSPACE;
    return static_cast<uint16_t>(scan_table[ch] << 8 | ch);
}

int peek_key() {
    if (buffer.empty()) console().pump();
    return buffer.empty() ? -1 : buffer.front();
}

int take_key() {
    if (buffer.empty()) console().pump();
    if (buffer.empty()) return -1;
    int key = buffer.front();
    buffer.pop_front();
    return key;
}

void flush_keys() {
    console().pump();
    buffer.clear();
}

void push_key(uint16_t key) { buffer.push_back(key); }

void keyboard_reset() { buffer.clear(); }

}  // namespace platform
