// The primitives, the message line, the status line and the function-key slots, read back from
// the screen as the display shows it.
#include <cstring>
#include <string>

#include "state/lists.h"
#include "support/rig.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "ui/screen.h"

namespace {

using Screen = testing_rig::Rig;

TEST_F(Screen, MessageLineIsCentredWithIntegerDivision) {
    const struct {
        int length;
        int start;
    } cases[] = {{61, 10}, {60, 10}, {1, 40}, {2, 39}, {80, 0}};
    for (const auto& c : cases) {
        const std::string text(c.length, 'x');
        show_message(text.c_str(), ATTR_PLAIN);
        EXPECT_EQ(console->text(22, c.start, c.length), text) << c.length;
        if (c.start > 0) {
            EXPECT_EQ(console->char_at(22, c.start - 1), ' ') << c.length;
        }
    }
}

TEST_F(Screen, ErrorsAndWarningsAreFlankedByBlinkingAsterisks) {
    show_message("Oops", ATTR_ERROR);  // starts at 38, ends at 41
    EXPECT_EQ(console->char_at(22, 36), '*');
    EXPECT_EQ(console->attr_at(22, 36), 12 + 128);
    EXPECT_EQ(console->char_at(22, 43), '*');
    EXPECT_EQ(console->attr_at(22, 43), 12 + 128);
    EXPECT_EQ(console->attr_at(22, 38), 12);

    show_message("Note", ATTR_EDIT);
    EXPECT_EQ(console->attr_at(22, 36), 14 + 128);

    for (const char* blank : {"", "    "}) {
        show_message(blank, ATTR_ERROR);
        EXPECT_EQ(console->row_text(22), std::string(80, ' ')) << '"' << blank << '"';
    }
    show_message("Info", ATTR_PLAIN);
    EXPECT_EQ(console->char_at(22, 36), ' ');
}

TEST_F(Screen, MessagesFlushTheKeyboardExceptTheBlinkingKind) {
    platform::push_key(0x1579);
    show_message("Please wait", ATTR_WAIT);
    EXPECT_EQ(platform::peek_key(), 0x1579);
    show_message("Error", ATTR_ERROR);
    EXPECT_EQ(platform::peek_key(), -1);
    // A notice is drawn as a message is, and the keys typed meanwhile stay.
    platform::push_key(0x1579);
    show_notice("Calling 555-1234 ...", ATTR_PLAIN);
    EXPECT_EQ(console->text(22, 30, 20), "Calling 555-1234 ...");
    EXPECT_EQ(platform::peek_key(), 0x1579);
}

TEST_F(Screen, AHeldScreenIsDrawnButNotShown) {
    put_text(5, 0, ATTR_PLAIN, "shown");
    refresh_screen();
    hold_screen(true);
    put_text(5, 0, ATTR_PLAIN, "drawn");
    refresh_screen();
    EXPECT_EQ(console->text(5, 0, 5), "shown");
    hold_screen(false);
    refresh_screen();
    EXPECT_EQ(console->text(5, 0, 5), "drawn");
}

struct StatusCase {
    const char* what;
    int unread;
    bool auto_answer;
    const char* tail;     // text of columns 61-79
    int caption_column;   // where "Auto Answer:" starts
    int state_column;     // ON or OFF
    uint8_t state_attr;
};

TEST_F(Screen, StatusLineLaysOutFromTheRight) {
    const StatusCase cases[] = {
        {"nothing waiting, off", 0, false, "  Auto Answer: OFF ", 63, 76, 10},
        {"nothing waiting, on", 0, true, "   Auto Answer: ON ", 64, 77, 138},
        {"9 waiting, on", 9, true, "Auto Answer: ON [9]", 61, 74, 10},
        {"12 waiting, off", 12, false, "Auto Answer: OFF [12]", 59, 72, 10},
    };
    std::strcpy(users[3].name, "Pat Jones");
    user_now = 3;
    for (const auto& c : cases) {
        unread_message_count = static_cast<int16_t>(c.unread);
        call_state = c.auto_answer ? AUTO_ANSWER : 0;
        show_status_line();
        refresh_screen();
        EXPECT_EQ(console->text(1, 0, 19), "User Now: Pat Jones") << c.what;
        EXPECT_EQ(console->attr_at(1, 0), 2) << c.what;
        EXPECT_EQ(console->attr_at(1, 10), 10) << c.what;
        EXPECT_EQ(console->text(1, c.caption_column, 12), "Auto Answer:") << c.what;
        EXPECT_EQ(console->attr_at(1, c.caption_column), 2) << c.what;
        EXPECT_EQ(console->attr_at(1, c.state_column), c.state_attr) << c.what;
        const std::string tail = c.tail;
        EXPECT_EQ(console->text(1, 80 - static_cast<int>(tail.size()), static_cast<int>(tail.size())),
                  tail)
            << c.what;
        if (c.unread) {
            const int digits = c.unread < 10 ? 1 : 2;
            EXPECT_EQ(console->attr_at(1, 79 - digits), 143) << c.what;  // the count blinks
            EXPECT_EQ(console->attr_at(1, 79), 2) << c.what;
            EXPECT_EQ(console->attr_at(1, 78 - digits), 2) << c.what;
        }
    }
}

// The missed calls stand between the longest name and the widest right-hand part, which keep
// their places; none is shown while there is none.
TEST_F(Screen, StatusLineCountsMissedCallsBetweenTheNameAndAutoAnswer) {
    std::strcpy(users[3].name, "Bartholomew Fitzgerald-Jones I");  // 30 characters
    user_now = 3;
    unread_message_count = 12;
    call_state = 0;
    for (int missed : {0, 3, 50}) {
        unseen_missed_calls = static_cast<int16_t>(missed);
        show_status_line();
        refresh_screen();
        EXPECT_EQ(console->text(1, 0, 40), "User Now: Bartholomew Fitzgerald-Jones I") << missed;
        EXPECT_EQ(console->text(1, 59, 21), "Auto Answer: OFF [12]") << missed;
        if (missed == 0) {
            EXPECT_EQ(console->text(1, 40, 19), std::string(19, ' '));
            continue;
        }
        const std::string count = std::to_string(missed);
        EXPECT_EQ(console->text(1, 40, 19), " Missed Calls: " + count + std::string(4 - count.size(), ' '));
        EXPECT_EQ(console->attr_at(1, 41), 2);
        EXPECT_EQ(console->attr_at(1, 55), 143);  // the count blinks, as the unread one does
    }
}

TEST_F(Screen, FunctionKeySlots) {
    show_fkey(1, "Help        ", true);
    show_fkey(10, "Save        ", true);
    show_fkey(5, "Page Up     ", true);
    refresh_screen();
    EXPECT_EQ(console->text(23, 0, 15), "F1=Help        ");
    EXPECT_EQ(console->attr_at(23, 0), 10);
    EXPECT_EQ(console->attr_at(23, 3), 2);
    EXPECT_EQ(console->text(23, 65, 15), "F5=Page Up     ");
    EXPECT_EQ(console->text(24, 64, 16), "F10=Save        ");
    show_fkey(10, "            ", false);
    show_fkey(FKEY_ALT_F10, "Hang up", true);
    refresh_screen();
    EXPECT_EQ(console->text(24, 64, 16), " Alt+F10=Hang up");
    EXPECT_EQ(console->attr_at(24, 65), 10);
    EXPECT_EQ(console->attr_at(24, 73), 2);
    show_fkey(1, "            ", false);
    refresh_screen();
    EXPECT_EQ(console->text(23, 0, 15), std::string(15, ' '));
}

TEST_F(Screen, BoxesAndHeadings) {
    draw_box(14, 16, 6, 48, true, true, " Title ");
    show_heading("MAIN MENU");
    refresh_screen();
    EXPECT_EQ(console->char_at(14, 16), 201);
    EXPECT_EQ(console->char_at(14, 63), 187);
    EXPECT_EQ(console->char_at(19, 16), 200);
    EXPECT_EQ(console->char_at(19, 63), 188);
    EXPECT_EQ(console->char_at(15, 16), 186);
    EXPECT_EQ(console->char_at(14, 17), 205);
    EXPECT_EQ(console->text(14, 18, 7), " Title ");
    EXPECT_EQ(console->attr_at(14, 18), 3);
    EXPECT_EQ(console->attr_at(14, 17), 2);
    EXPECT_EQ(console->text(0, 36, 9), "MAIN MENU");  // 40 - 9 / 2
    EXPECT_EQ(console->attr_at(0, 36), 15);
    for (int c = 0; c < 80; ++c) {
        EXPECT_EQ(console->char_at(2, c), 196);
        EXPECT_EQ(console->char_at(21, c), 196);
    }
    draw_box(5, 10, 3, 20, false, false, "");
    refresh_screen();
    EXPECT_EQ(console->char_at(5, 10), 196);
    EXPECT_EQ(console->char_at(6, 10), ' ');
}

TEST_F(Screen, TextRunsOnPastTheRowEndAndAttributesChangeAlone) {
    EXPECT_EQ(put_text(3, 78, 14, "abcd"), 4);
    set_attribute_run(3, 78, 2, 112);
    refresh_screen();
    EXPECT_EQ(console->text(3, 78, 2), "ab");
    EXPECT_EQ(console->text(4, 0, 2), "cd");
    EXPECT_EQ(console->attr_at(3, 78), 112);
    EXPECT_EQ(console->attr_at(4, 0), 14);
}

TEST_F(Screen, AnnounceNamesWhatWasSavedOrRemoved) {
    const struct {
        char code;
        const char* text;
    } cases[] = {{'C', "The Conversation has been Saved."},
                 {'S', "The Conversation has been Removed."},
                 {'E', "The Call has been Removed."},
                 {'M', "The Message has been Removed."},
                 {'N', "The Name has been Removed."},
                 {'T', "The Entry has been Removed."},
                 {'W', "The Word has been Removed."}};
    for (const auto& c : cases) {
        announce(c.code);
        const std::string text = c.text;
        const int start = 40 - static_cast<int>(text.size()) / 2;
        EXPECT_EQ(console->text(22, start, static_cast<int>(text.size())), text);
        EXPECT_EQ(console->attr_at(22, start), 7);
    }
}

TEST_F(Screen, AlertFrameSurroundsTheMiddle) {
    draw_alert_frame();
    refresh_screen();
    for (int c : {0, 40, 79}) {
        for (int r : {3, 4, 20, 21}) {
            EXPECT_EQ(console->char_at(r, c), 219);
            EXPECT_EQ(console->attr_at(r, c), 143);
        }
    }
    EXPECT_EQ(console->char_at(10, 4), 219);
    EXPECT_EQ(console->char_at(10, 5), ' ');
    EXPECT_EQ(console->char_at(10, 75), 219);
    clear_alert_frame();
    EXPECT_EQ(console->char_at(3, 0), ' ');
    EXPECT_EQ(console->char_at(10, 4), ' ');
    EXPECT_EQ(console->char_at(20, 40), ' ');
}

TEST_F(Screen, CursorShapesFollowTheDisplayKind) {
    detect_display();
    set_cursor_shape(CURSOR_BLOCK);
    EXPECT_EQ(console->cursor_shape, 0x0107);
    set_cursor_shape(CURSOR_HIDDEN);
    EXPECT_EQ(console->cursor_shape, 0x2607);
    set_cursor_shape(7);  // not a shape: left as it is
    EXPECT_EQ(console->cursor_shape, 0x2607);
    console->mode = platform::VIDEO_MODE_MONO;
    detect_display();
    set_cursor_shape(CURSOR_UNDERLINE);
    EXPECT_EQ(console->cursor_shape, 0x0C0D);
    EXPECT_EQ(platform::cursor_look(0x0C0D), platform::CursorLook::underline);
    EXPECT_EQ(platform::cursor_look(0x010C), platform::CursorLook::block);
    EXPECT_EQ(platform::cursor_look(0x2C0D), platform::CursorLook::hidden);
}

}  // namespace
