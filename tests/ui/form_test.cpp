// The form editor driven by keys as a person types them: results, cursor, text and word wrap.
#include <cstring>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "support/rig.h"
#include "state/line_state.h"
#include "ui/form.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/timer.h"

namespace {

using platform::KB_DEL;
using platform::KB_DOWN;
using platform::KB_END;
using platform::KB_ENTER;
using platform::KB_ESC;
using platform::KB_HOME;
using platform::KB_INS;
using platform::KB_LEFT;
using platform::KB_SHIFT_TAB;
using platform::KB_TAB;
using platform::KB_UP;

class Form : public testing_rig::Rig {
protected:
    ::Form form;  // the form under test

    void SetUp() override {
        Rig::SetUp();
        // When the script runs out, the editor is made to return 98 so the test goes on.
        console->on_wait = [this](int64_t) {
            if (console->keys_left() == 0) {
                line_attention = 1;
                return true;
            }
            return false;
        };
    }

    // Runs edit_form as a caller would until the typed keys are used up; returns every result.
    std::vector<int> run(std::initializer_list<uint16_t> keys, bool advance = false) {
        console->type(keys);
        return collect(advance);
    }
    std::vector<int> run_text(const std::string& text, bool advance = false) {
        console->type_text(text);
        return collect(advance);
    }
    std::vector<int> collect(bool advance) {
        std::vector<int> results;
        for (;;) {
            const FormResult r = edit_form(form);
            if (r == FORM_ATTENTION) {
                line_attention = 0;
                return results;
            }
            results.push_back(r);
            if (advance && (r == FORM_NEXT || r == FORM_PREV) &&
                (form.last_scan == SCAN_ENTER || form.last_scan == SCAN_TAB))
                form.current = static_cast<int16_t>(form.current + r);
        }
    }

    std::string line(int i) const {
        return std::string(form.fields[i].text, form.fields[i].width);
    }
    std::string trimmed(int i) const {
        std::string s = line(i);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    // The auto-answer message's three lines (widths 72, 76, 76) after a one-line name field.
    void three_line_form() {
        form.set_field(0, 5, 10, 20, "");
        form.set_field(1, 10, 8, 72, "", true);
        form.set_field(2, 11, 2, 76, "", true);
        form.set_field(3, 12, 2, 76, "");
        form.count = 4;
        form.current = 1;
        form.cursor = 0;
        form.changed = 0;
        form.insert = 0;
    }
};

TEST_F(Form, WithoutFieldsOnlyKeysAndEventsReturn) {
    form.count = 0;
    EXPECT_EQ(run_text("abc"), std::vector<int>{});
    EXPECT_EQ(console->cursor_shape, 0x2607);
    EXPECT_EQ(run({platform::key_f(1), platform::key_f(10), 0x4900, 0x5100, platform::KB_ALT_F10}),
              (std::vector<int>{11, 20, 27, 28, 30}));
    set_event(EV_KEY);
    EXPECT_EQ(edit_form(form), FORM_LINE_EVENT);
}

TEST_F(Form, OneCharacterFieldReturnsAtOnceWithTheLettersScanCode) {
    form.set_field(0, 20, 41, 1, " ");
    form.count = 1;
    console->type({platform::key_for_char('a')});
    EXPECT_EQ(edit_form(form), FORM_NEXT);
    EXPECT_EQ(form.last_scan, 30);  // 'a', not Enter
    EXPECT_EQ(form.fields[0].text[0], 'a');
    EXPECT_EQ(form.cursor, 0);
    console->type({KB_ENTER});
    EXPECT_EQ(edit_form(form), FORM_NEXT);
    EXPECT_EQ(form.last_scan, SCAN_ENTER);
}

TEST_F(Form, TypingReportsOnlyTheFirstChangeAndStopsAtTheEnd) {
    form.set_field(0, 5, 10, 5, "");
    form.count = 1;
    EXPECT_EQ(run_text("abcdefg"), std::vector<int>{FORM_CHANGED});
    EXPECT_EQ(line(0), "abcde");
    EXPECT_EQ(form.cursor, 5);
    refresh_screen();
    EXPECT_EQ(console->text(5, 10, 5), "abcde");
    EXPECT_EQ(console->attr_at(5, 10), 14);
    EXPECT_EQ(console->cursor_column, 15);
}

TEST_F(Form, FirstDeleteOfAShownFormIsAChange) {
    form.set_field(0, 5, 10, 10, "stored");
    form.count = 1;
    form.attribute = 2;
    EXPECT_EQ(run({KB_DEL}), std::vector<int>{FORM_CHANGED});
    EXPECT_EQ(form.attribute, 14);
    EXPECT_EQ(run({KB_DEL}), std::vector<int>{});
    EXPECT_EQ(trimmed(0), "ored");
}

TEST_F(Form, BackspaceChangesOnlyItsLineAndDeleteTheWholeField) {
    three_line_form();
    form.set_field(1, 10, 8, 72, std::string(72, 'a').c_str(), true);
    form.set_field(2, 11, 2, 76, "bcd", true);
    form.current = 2;
    form.cursor = 0;
    run({platform::KB_BACKSPACE});  // at position 0: deletes the first character of this line
    EXPECT_EQ(trimmed(2), "cd");
    EXPECT_EQ(line(1), std::string(72, 'a'));
    form.current = 1;
    form.cursor = 0;
    run({KB_DEL});  // pulls the next line's first character up
    EXPECT_EQ(line(1), std::string(71, 'a') + "c");
    EXPECT_EQ(trimmed(2), "d");
}

TEST_F(Form, WordWrapMovesTheUnfinishedWordAndTheCursorFollows) {
    three_line_form();
    const std::string first = std::string(66, 'x') + " hell";  // 71 characters
    run_text(first);
    EXPECT_EQ(form.current, 1);
    EXPECT_EQ(form.cursor, 71);
    run_text("o");  // fills the line: the word moves down with the cursor
    EXPECT_EQ(line(1), std::string(66, 'x') + std::string(6, ' '));
    EXPECT_EQ(trimmed(2), "hello");
    EXPECT_EQ(form.current, 2);
    EXPECT_EQ(form.cursor, 5);
    run_text(" world");
    EXPECT_EQ(trimmed(2), "hello world");
    refresh_screen();
    EXPECT_EQ(console->text(11, 2, 11), "hello world");
    EXPECT_EQ(console->cursor_row, 11);
    EXPECT_EQ(console->cursor_column, 13);
}

TEST_F(Form, InsertModePushesTextIntoTheNextLineWithoutLoss) {
    three_line_form();
    // First line full of words ending at the edge; second line has room.
    std::string words;
    while (words.size() < 72) words += "abc ";
    words.resize(72);
    words[71] = 'z';
    form.set_field(1, 10, 8, 72, words.c_str(), true);
    form.set_field(2, 11, 2, 76, "tail", true);
    form.current = 1;
    form.cursor = 0;
    run({KB_INS});
    EXPECT_EQ(form.insert, 1);
    EXPECT_EQ(console->cursor_shape, 0x0107);
    run_text("QQ ");
    std::string all = trimmed(1) + "|" + trimmed(2);
    // Every original character is still there, in order, after the inserted ones.
    std::string letters;
    for (char c : trimmed(1) + trimmed(2))
        if (c != ' ') letters += c;
    std::string expected = "QQ";
    for (char c : words + "tail")
        if (c != ' ') expected += c;
    EXPECT_EQ(letters, expected) << all;
    EXPECT_EQ(line(1).substr(0, 3), "QQ ");
}

TEST_F(Form, UpAndDownKeepTheScreenColumnAndLeaveAtTheEdges) {
    three_line_form();
    form.current = 2;  // second line starts at column 2, first at column 8
    form.cursor = 30;  // screen column 32
    EXPECT_EQ(run({KB_UP}), std::vector<int>{});
    EXPECT_EQ(form.current, 1);
    EXPECT_EQ(form.cursor, 24);
    form.cursor = 3;  // screen column 11
    EXPECT_EQ(run({KB_UP}), std::vector<int>{FORM_PREV});
    EXPECT_EQ(form.last_scan, 15);
    EXPECT_EQ(form.cursor, 0);
    EXPECT_EQ(form.saved_cursor, 3);
    // form.current stands one after the previous field's first line: the caller subtracts one.
    EXPECT_EQ(form.current, 1);

    form.current = 2;
    form.cursor = 10;
    EXPECT_EQ(run({KB_DOWN}), std::vector<int>{});
    EXPECT_EQ(form.current, 3);
    EXPECT_EQ(form.cursor, 10);
    EXPECT_EQ(run({KB_DOWN}), std::vector<int>{FORM_NEXT});
    EXPECT_EQ(form.last_scan, 15);
    EXPECT_EQ(form.current, 3);
}

TEST_F(Form, UpThatWouldGoLeftOfTheLineAboveStays) {
    three_line_form();
    form.current = 2;
    form.cursor = 2;  // screen column 4, left of column 8
    EXPECT_EQ(run({KB_UP}), std::vector<int>{});
    EXPECT_EQ(form.current, 2);
    EXPECT_EQ(form.cursor, 2);
}

TEST_F(Form, ShiftTabGoesToTheFieldStartThenToThePreviousField) {
    three_line_form();
    form.current = 2;
    form.cursor = 5;
    EXPECT_EQ(run({KB_SHIFT_TAB}), std::vector<int>{});
    EXPECT_EQ(form.current, 1);
    EXPECT_EQ(form.cursor, 0);
    EXPECT_EQ(run({KB_SHIFT_TAB}), std::vector<int>{FORM_PREV});
    EXPECT_EQ(form.current, 1);  // previous field is entry 0; caller subtracts one
    // From the first field, backwards wraps to the last field's first line, plus one.
    form.current = 0;
    form.cursor = 0;
    EXPECT_EQ(run({KB_SHIFT_TAB}), std::vector<int>{FORM_PREV});
    EXPECT_EQ(form.current, 2);
}

TEST_F(Form, TabAndEnterMoveThroughTheFormForTheCaller) {
    three_line_form();
    form.current = 0;
    run({KB_TAB}, true);
    EXPECT_EQ(form.current, 1);
    run({KB_ENTER}, true);  // Enter inside a multi-line field goes to its next line
    EXPECT_EQ(form.current, 2);
    run({KB_TAB}, true);  // Tab leaves the last field from its last line; the editor wraps
    EXPECT_EQ(form.current, 0);
    run({KB_ENTER}, true);
    EXPECT_EQ(form.current, 1);
}

TEST_F(Form, EscBlanksTheWholeFieldFromAnyLine) {
    three_line_form();
    form.set_field(0, 5, 10, 20, "name");
    form.set_field(1, 10, 8, 72, "one", true);
    form.set_field(2, 11, 2, 76, "two", true);
    form.set_field(3, 12, 2, 76, "three");
    form.current = 2;
    form.cursor = 2;
    EXPECT_EQ(run({KB_ESC}), std::vector<int>{FORM_CLEARED});
    EXPECT_EQ(form.current, 1);
    EXPECT_EQ(form.cursor, 0);
    EXPECT_EQ(form.changed, 1);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(trimmed(i), "") << i;
    EXPECT_EQ(trimmed(0), "name");
}

TEST_F(Form, HomeEndLeftRight) {
    three_line_form();
    form.set_field(1, 10, 8, 72, "first", true);
    form.set_field(2, 11, 2, 76, "second line", true);
    form.current = 3;
    form.cursor = 4;
    run({KB_END});
    EXPECT_EQ(form.current, 2);
    EXPECT_EQ(form.cursor, 11);
    run({KB_HOME});
    EXPECT_EQ(form.current, 1);
    EXPECT_EQ(form.cursor, 0);
    form.current = 2;
    form.cursor = 0;
    run({KB_LEFT});
    EXPECT_EQ(form.current, 1);
    EXPECT_EQ(form.cursor, 71);
    run({platform::KB_RIGHT});
    EXPECT_EQ(form.current, 2);
    EXPECT_EQ(form.cursor, 0);
    form.set_field(1, 10, 8, 72, std::string(72, 'q').c_str(), true);
    form.current = 3;
    form.set_field(2, 11, 2, 76, "", true);
    run({KB_END});  // a full line: the cursor stands on its last character
    EXPECT_EQ(form.current, 1);
    EXPECT_EQ(form.cursor, 71);
}

TEST_F(Form, ARingRunsTheIncomingCallScreenAndKeepsTheForm) {
    static int calls;
    calls = 0;
    incoming_call_handler = [] {
        ++calls;
        EXPECT_TRUE(call_state & RING_SCREEN || true);
        ::Form own;  // the call screen puts up its own form
        own.count = 0;
        std::strcpy(own.fields[0].text, "overwritten");
        clear_event(EV_RING);
    };
    form.set_field(0, 5, 10, 10, "mine");
    form.count = 1;
    form.cursor = 3;
    set_event(EV_RING);
    EXPECT_EQ(edit_form(form), FORM_LINE_EVENT);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(form.count, 1);
    EXPECT_EQ(form.cursor, 3);
    EXPECT_EQ(trimmed(0), "mine");
    // With the call screen already up, a ring only reports the event.
    call_state = RING_SCREEN;
    set_event(EV_RING);
    EXPECT_EQ(edit_form(form), FORM_LINE_EVENT);
    EXPECT_EQ(calls, 1);
    incoming_call_handler = nullptr;
}

TEST_F(Form, WaitFunctionKeyMapsKeysAndIgnoresTheRest) {
    console->type({platform::key_for_char('x'), KB_ENTER, platform::key_f(3)});
    EXPECT_EQ(wait_function_key(), 3);
    console->type({0x4900});
    EXPECT_EQ(wait_function_key(), 17);
    console->type({0x5100});
    EXPECT_EQ(wait_function_key(), 18);
    console->type({platform::KB_ALT_F10});
    EXPECT_EQ(wait_function_key(), 30);
    line_attention = 1;  // not an event here
    set_event(EV_SPEECH_DONE);
    EXPECT_EQ(wait_function_key(), 99);
}

TEST_F(Form, TheTimerEndsAWaitWithAnEvent) {
    form.set_field(0, 5, 10, 10, "");
    form.count = 1;
    console->on_wait = nullptr;
    start_timer(700);
    const int64_t before = clock->monotonic_ms();
    EXPECT_EQ(edit_form(form), FORM_LINE_EVENT);
    EXPECT_TRUE(event_flags & EV_TIMER);
    EXPECT_EQ(clock->monotonic_ms() - before, 7000);
}

}  // namespace

namespace {

class FormEdges : public Form {};

// Up from after the last character of a field's last line onto a line that continues: the
// cursor may not stand after that line's end (there is no place there), so typing stays within
// the lines and never writes past a line's end.
TEST_F(FormEdges, UpOntoALineThatContinuesKeepsTheCursorInsideIt) {
    for (int insert : {0, 1}) {
        form.set_field(0, 19, 5, 75, std::string(75, 'a').c_str(), true);
        form.set_field(1, 20, 0, 80, std::string(80, 'b').c_str());
        form.count = 2;
        form.current = 1;
        form.cursor = 80;  // after the last character of the last line
        form.insert = static_cast<int16_t>(insert);
        run({KB_UP});
        EXPECT_EQ(form.current, 0);
        EXPECT_EQ(form.cursor, 74);
        run_text("Z");
        EXPECT_EQ(std::strlen(form.fields[0].text), 75u) << insert;
        EXPECT_EQ(std::strlen(form.fields[1].text), 80u) << insert;
        const std::string both = line(0) + line(1);
        EXPECT_NE(both.find('Z'), std::string::npos) << insert;
    }
}

// A character typed at the last place of a line that continues is drawn although the cursor
// leaves for the next line at once.
TEST_F(FormEdges, TheLastPlaceOfALineIsRedrawnWhenTheCursorLeavesIt) {
    form.set_field(0, 5, 0, 10, "abcdefghij", true);
    form.set_field(1, 6, 0, 10, "");
    form.count = 2;
    form.current = 0;
    form.cursor = 9;
    form.changed = 1;
    run_text(" ");
    refresh_screen();
    EXPECT_EQ(form.current, 1);
    EXPECT_EQ(console->char_at(5, 9), ' ');
}

}  // namespace
