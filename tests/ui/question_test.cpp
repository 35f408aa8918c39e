// The yes/no question, and its interruption by a ringing telephone unwinding the caller.
#include <cstring>

#include "platform/keyboard.h"
#include "support/rig.h"
#include "state/line_state.h"
#include "ui/form.h"
#include "ui/question.h"
#include "ui/screen.h"

namespace {

using Question = testing_rig::Rig;

TEST_F(Question, OnlyTheFourLettersAnswer) {
    console->type({platform::KB_ENTER, platform::key_for_char('x'), platform::key_for_char('Y')});
    EXPECT_EQ(ask_yes_no(ASK_ARE_YOU_SURE, "EXIT this program"), 1);
    console->type({platform::key_for_char('n')});
    EXPECT_EQ(ask_yes_no(ASK_RETURN, " without saving"), 0);
    EXPECT_EQ(console->row_text(22), std::string(80, ' '));  // answered: the line is blanked
}

TEST_F(Question, IsShownCentredInBrightWhiteWithTheFunctionKeysCleared) {
    show_fkey(1, "Help        ", true);
    std::string seen;
    console->on_wait = [&](int64_t) {
        seen = console->row_text(22);
        EXPECT_EQ(console->text(23, 0, 15), std::string(15, ' '));
        EXPECT_EQ(console->cursor_shape, 0x2607);
        platform::push_key(platform::key_for_char('y'));
        return true;
    };
    ask_yes_no(ASK_ARE_YOU_SURE, "EXIT this program");
    const std::string q = "Are you sure you want to EXIT this program?  Type y or n.";
    EXPECT_EQ(seen.substr(40 - q.size() / 2, q.size()), q);
}

TEST_F(Question, ARingCutsItShortAndTheNextFormUnwinds) {
    static int calls;
    calls = 0;
    incoming_call_handler = [] {
        ++calls;
        clear_event(EV_RING);
    };
    Form form;
    form.set_field(0, 20, 41, 1, " ");
    form.count = 1;
    form.last_result = FORM_F3;
    console->on_wait = [](int64_t) {
        set_event(EV_RING);
        return true;
    };
    EXPECT_EQ(ask_yes_no(ASK_ARE_YOU_SURE, "EXIT this program"), 0);
    EXPECT_EQ(yes_no_interrupted, 1);
    EXPECT_EQ(calls, 1);
    // The caller's loop re-enters the editor, which returns the previous result at once.
    console->on_wait = [](int64_t) -> bool { ADD_FAILURE() << "the editor waited"; return false; };
    EXPECT_EQ(edit_form(form), FORM_F3);
    incoming_call_handler = nullptr;
}

}  // namespace
