// Turning what a terminal sends into BIOS key words. Terminfo alone is not enough when TERM does
// not match the terminal (inside tmux, or over ssh), so the usual xterm, rxvt and Linux console
// sequences are registered as well, and the desktop-safe aliases of Alt+F10 are added.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The curses code given to Alt+F10 and its aliases. It lies above every code of the terminal
// description, so that only the sequences registered for it reach it: the numbered function
// keys beyond F10 mean different keys on different terminals (kf20 is Shift+F8 on xterm and
// Shift+F10 on the Linux console).
constexpr int CURSES_ALT_F10 = 0777 + 1;  // KEY_MAX + 1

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
