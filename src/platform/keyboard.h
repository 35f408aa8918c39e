// The keyboard as the BIOS presents it: a buffer of key words, each the scan code times 256 plus
// the character code (0 for function and cursor keys). The terminal decoder and the headless
// test console fill the buffer; the toolkit reads it. Nothing here blocks.
#pragma once

#include <cstdint>

namespace platform {

// Key words the program acts on, as a US keyboard produces them.
constexpr uint16_t KB_ESC = 0x011B;
constexpr uint16_t KB_BACKSPACE = 0x0E08;
constexpr uint16_t KB_TAB = 0x0F09;
constexpr uint16_t KB_SHIFT_TAB = 0x0F00;
constexpr uint16_t KB_ENTER = 0x1C0D;
constexpr uint16_t KB_HOME = 0x4700;
constexpr uint16_t KB_UP = 0x4800;
constexpr uint16_t KB_PGUP = 0x4900;
constexpr uint16_t KB_LEFT = 0x4B00;
constexpr uint16_t KB_RIGHT = 0x4D00;
constexpr uint16_t KB_END = 0x4F00;
constexpr uint16_t KB_DOWN = 0x5000;
constexpr uint16_t KB_PGDN = 0x5100;
constexpr uint16_t KB_INS = 0x5200;
constexpr uint16_t KB_DEL = 0x5300;
constexpr uint16_t KB_ALT_F10 = 0x7100;
// F1 ... F10: scan codes 59 ... 68.
constexpr uint16_t key_f(int n) { return static_cast<uint16_t>((58 + n) << 8); }

// The key word a US keyboard gives for a character typed without Alt or Ctrl combinations
// beyond the control characters: 'y' is 0x1579, 'n' 0x316E, Enter 0x1C0D. Characters above 127
// (typed through the code page table) get scan code 0, as from the numeric-pad Alt entry.
uint16_t key_for_char(uint8_t ch);

// Buffer operations. peek and take first move pending terminal input into the buffer.
int peek_key();  // next key word or -1
int take_key();  // removes and returns the next key word, or -1 when none is waiting
void flush_keys();
void push_key(uint16_t key);  // producers only
void keyboard_reset();

}  // namespace platform

// Scan codes, the high byte of a key word, as the program tests them (in Form::last_scan, in a key
// word taken, or in a wait for one key): the one set of their names.
constexpr int SCAN_ESC = 1;
constexpr int SCAN_TAB = 15;
constexpr int SCAN_Y = 21;
constexpr int SCAN_ENTER = 28;
constexpr int SCAN_N = 49;
constexpr int SCAN_F1 = 59;
constexpr int SCAN_F2 = 60;
constexpr int SCAN_F3 = 61;
constexpr int SCAN_F4 = 62;
constexpr int SCAN_F5 = 63;
constexpr int SCAN_F6 = 64;
constexpr int SCAN_F7 = 65;
constexpr int SCAN_F8 = 66;
constexpr int SCAN_F9 = 67;
constexpr int SCAN_F10 = 68;
constexpr int SCAN_PGUP = 73;
constexpr int SCAN_PGDN = 81;
constexpr int SCAN_ALT_F10 = 113;
static_assert(platform::KB_ENTER >> 8 == SCAN_ENTER && platform::KB_ALT_F10 >> 8 == SCAN_ALT_F10);
static_assert(platform::key_f(1) >> 8 == SCAN_F1 && platform::key_f(10) >> 8 == SCAN_F10);
static_assert(platform::KB_PGUP >> 8 == SCAN_PGUP && platform::KB_PGDN >> 8 == SCAN_PGDN);
