// Terminal input to BIOS key words, and the code page table both ways.
#include <curses.h>
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/terminal_keys.h"

namespace {

struct KeyCase {
    const char* what;
    int code;
    bool is_key;
    int expected;  // -1: no key word
};

const KeyCase key_cases[] = {
    {"F1", KEY_F(1), true, 0x3B00},
    {"F10", KEY_F(10), true, 0x4400},
    {"Alt+F10 and its aliases", platform::CURSES_ALT_F10, true, 0x7100},
    // Numbered keys beyond F10 are different keys on different terminals: none hangs up.
    {"kf20 (Shift+F8 on xterm)", KEY_F(20), true, -1},
    {"kf22 (Shift+F12 on rxvt)", KEY_F(22), true, -1},
    {"kf34 (Ctrl+F12 on rxvt)", KEY_F(34), true, -1},
    {"kf58", KEY_F(58), true, -1},
    {"F11 is not a key of the program", KEY_F(11), true, -1},
    {"Shift+Tab", KEY_BTAB, true, 0x0F00},
    {"Tab", 9, false, 0x0F09},
    {"Enter (CR)", 13, false, 0x1C0D},
    {"Enter (LF)", 10, false, 0x1C0D},
    {"Backspace (DEL)", 127, false, 0x0E08},
    {"Backspace (curses)", KEY_BACKSPACE, true, 0x0E08},
    {"Esc", 27, false, 0x011B},
    {"Up", KEY_UP, true, 0x4800},
    {"Down", KEY_DOWN, true, 0x5000},
    {"Left", KEY_LEFT, true, 0x4B00},
    {"Right", KEY_RIGHT, true, 0x4D00},
    {"Home", KEY_HOME, true, 0x4700},
    {"End", KEY_END, true, 0x4F00},
    {"PgUp", KEY_PPAGE, true, 0x4900},
    {"PgDn", KEY_NPAGE, true, 0x5100},
    {"Ins", KEY_IC, true, 0x5200},
    {"Del", KEY_DC, true, 0x5300},
    {"y", 'y', false, 0x1579},
    {"n", 'n', false, 0x316E},
    {"Y shares y's key", 'Y', false, 0x1559},
    {"space", ' ', false, 0x3920},
    {"digit 5", '5', false, 0x0635},
    {"a", 'a', false, 0x1E61},
    {"z", 'z', false, 0x2C7A},
    {"Ctrl+C does nothing special", 3, false, 0x2E03},
    {"e acute through the code page", 0x00E9, false, 0x0082},
    {"a character outside the code page", 0x4E2D, false, -1},
    {"mouse", KEY_MOUSE, true, -1},
};

TEST(KeyTranslation, TerminalInputBecomesBiosKeyWords) {
    for (const auto& c : key_cases) {
        auto key = platform::bios_key(c.code, c.is_key);
        if (c.expected < 0) {
            EXPECT_FALSE(key.has_value()) << c.what;
        } else {
            ASSERT_TRUE(key.has_value()) << c.what;
            EXPECT_EQ(*key, c.expected) << c.what;
        }
    }
}

TEST(KeyTranslation, ExtraSequencesCoverTheUsualTerminals) {
    auto find = [](const std::string& bytes) {
        for (const auto& s : platform::extra_key_sequences())
            if (s.bytes == bytes) return s.curses_code;
        return -1;
    };
    EXPECT_EQ(find("\033[21;3~"), platform::CURSES_ALT_F10);  // Alt+F10 in xterm
    EXPECT_EQ(find("\033[21;5~"), platform::CURSES_ALT_F10);  // Ctrl+F10
    EXPECT_EQ(find("\033[21;2~"), platform::CURSES_ALT_F10);  // Shift+F10
    EXPECT_EQ(find("\033[34~"), platform::CURSES_ALT_F10);    // Shift+F10, Linux console
    EXPECT_EQ(find("\033[19;2~"), -1);                        // Shift+F8 is nobody's alias
    EXPECT_EQ(find("\033[Z"), KEY_BTAB);
    EXPECT_EQ(find("\033\t"), KEY_BTAB);
    EXPECT_EQ(find("\033[1~"), KEY_HOME);
    EXPECT_EQ(find("\033[H"), KEY_HOME);
    EXPECT_EQ(find("\033OH"), KEY_HOME);
    EXPECT_EQ(find("\033[[E"), KEY_F(5));  // Linux console F5
}

TEST(CodePage, GraphicsAndTextMapBothWays) {
    EXPECT_EQ(platform::cp437_to_unicode(0), U' ');
    EXPECT_EQ(platform::cp437_to_unicode(16), U'\u25BA');
    EXPECT_EQ(platform::cp437_to_unicode(17), U'\u25C4');
    EXPECT_EQ(platform::cp437_to_unicode(26), U'\u2192');
    EXPECT_EQ(platform::cp437_to_unicode(127), U'\u2302');
    EXPECT_EQ(platform::cp437_to_unicode(196), U'\u2500');
    EXPECT_EQ(platform::cp437_to_unicode(201), U'\u2554');
    EXPECT_EQ(platform::cp437_to_unicode(219), U'\u2588');
    EXPECT_EQ(platform::cp437_to_unicode(220), U'\u2584');
    EXPECT_EQ(platform::cp437_to_unicode(175), U'\u00BB');
    EXPECT_EQ(platform::cp437_to_unicode('A'), U'A');
    for (int c = 32; c < 256; ++c) {
        if (c == 127) continue;
        EXPECT_EQ(platform::unicode_to_cp437(platform::cp437_to_unicode(static_cast<uint8_t>(c))), c)
            << c;
    }
    // Typed text never produces control characters.
    EXPECT_EQ(platform::unicode_to_cp437(U'\u263A'), -1);
}

}  // namespace
