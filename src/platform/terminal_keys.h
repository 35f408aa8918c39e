// Turning what a terminal sends into BIOS key words. Terminfo alone is not enough when TERM does
// not match the terminal (inside tmux, or over ssh), so the usual xterm, rxvt and Linux console
// sequences are registered as well, and the desktop-safe aliases of Alt+F10 are added.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Curses codes of the aliases of Alt+F10 (xterm's modified F10 and the F20 of consoles).
constexpr int CURSES_ALT_F10 = 0x108 + 58;   // KEY_F(58)
constexpr int CURSES_CTRL_F10 = 0x108 + 34;  // KEY_F(34)
constexpr int CURSES_SHIFT_F10 = 0x108 + 22; // KEY_F(22)
constexpr int CURSES_F20 = 0x108 + 20;       // KEY_F(20), Shift+F10 on the Linux console

struct KeySequence {
    std::string bytes;
    int curses_code;
};
// Sequences to register with define_key at start.
const std::vector<KeySequence>& extra_key_sequences();

// The BIOS key word of one curses input: a function key code (is_key) or a character (UTF-32).
// nullopt for input that has no key word (mouse, unknown keys, characters outside code page 437).
std::optional<uint16_t> bios_key(int code, bool is_key);

}  // namespace platform
