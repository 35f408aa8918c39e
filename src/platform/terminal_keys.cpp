// Terminal key sequences and their BIOS key words.
#include "platform/terminal_keys.h"

#include <curses.h>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace platform {

static_assert(CURSES_ALT_F10 > KEY_MAX);

const std::vector<KeySequence>& extra_key_sequences() {
    static const std::vector<KeySequence> seqs = {
        {"\033OP", KEY_F(1)},        {"\033OQ", KEY_F(2)},       {"\033OR", KEY_F(3)},
        {"\033OS", KEY_F(4)},        {"\033[11~", KEY_F(1)},     {"\033[12~", KEY_F(2)},
        {"\033[13~", KEY_F(3)},      {"\033[14~", KEY_F(4)},     {"\033[[A", KEY_F(1)},
        {"\033[[B", KEY_F(2)},       {"\033[[C", KEY_F(3)},      {"\033[[D", KEY_F(4)},
        {"\033[[E", KEY_F(5)},       {"\033[15~", KEY_F(5)},     {"\033[17~", KEY_F(6)},
        {"\033[18~", KEY_F(7)},      {"\033[19~", KEY_F(8)},     {"\033[20~", KEY_F(9)},
        {"\033[21~", KEY_F(10)},
        // Alt+F10 (xterm), and its aliases: Ctrl+F10 (xterm, rxvt), Shift+F10 (xterm; the Linux
        // console and rxvt send the F20 sequence).
        {"\033[21;3~", CURSES_ALT_F10},   {"\033[21;5~", CURSES_ALT_F10},
        {"\033[21^", CURSES_ALT_F10},     {"\033[21;2~", CURSES_ALT_F10},
        {"\033[34~", CURSES_ALT_F10},
        {"\033[A", KEY_UP},          {"\033[B", KEY_DOWN},       {"\033[C", KEY_RIGHT},
        {"\033[D", KEY_LEFT},        {"\033OA", KEY_UP},         {"\033OB", KEY_DOWN},
        {"\033OC", KEY_RIGHT},       {"\033OD", KEY_LEFT},       {"\033[1~", KEY_HOME},
        {"\033[H", KEY_HOME},        {"\033OH", KEY_HOME},       {"\033[7~", KEY_HOME},
        {"\033[4~", KEY_END},        {"\033[F", KEY_END},        {"\033OF", KEY_END},
        {"\033[8~", KEY_END},        {"\033[2~", KEY_IC},        {"\033[3~", KEY_DC},
        {"\033[5~", KEY_PPAGE},      {"\033[6~", KEY_NPAGE},     {"\033[Z", KEY_BTAB},
        {"\033\t", KEY_BTAB},
    };
    return seqs;
}

std::optional<uint16_t> bios_key(int code, bool is_key) {
    if (!is_key) {
        switch (code) {
            case 9: return KB_TAB;
            case 10:
            case 13: return KB_ENTER;
            case 8:
            case 127: return KB_BACKSPACE;
            case 27: return KB_ESC;
            default: break;
        }
        if (code >= 0 && code < 32) return key_for_char(static_cast<uint8_t>(code));
        int c = unicode_to_cp437(static_cast<char32_t>(code));
        if (c < 0) return std::nullopt;
        return key_for_char(static_cast<uint8_t>(c));
    }
    if (code >= KEY_F(1) && code <= KEY_F(10)) return key_f(code - KEY_F(0));
    switch (code) {
        case CURSES_ALT_F10: return platform::KB_ALT_F10;
        case KEY_UP: return platform::KB_UP;
        case KEY_DOWN: return platform::KB_DOWN;
        case KEY_LEFT: return platform::KB_LEFT;
        case KEY_RIGHT: return platform::KB_RIGHT;
        case KEY_HOME: return platform::KB_HOME;
        case KEY_END: return platform::KB_END;
        case KEY_IC: return platform::KB_INS;
        case KEY_DC: return platform::KB_DEL;
        case KEY_PPAGE: return platform::KB_PGUP;
        case KEY_NPAGE: return platform::KB_PGDN;
        case KEY_BTAB: return platform::KB_SHIFT_TAB;
        case KEY_BACKSPACE: return platform::KB_BACKSPACE;
        case KEY_ENTER: return platform::KB_ENTER;
        default: return std::nullopt;
    }
}

}  // namespace platform
