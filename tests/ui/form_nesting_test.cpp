// Forms under another screen: a ring over a form, a call answered from it whose own list runs
// over the call's form, and a question cut short by the ring. Each screen has a form of its own;
// the one below comes back as it was.
#include <cstring>
#include <string>

#include "platform/keyboard.h"
#include "support/rig.h"
#include "state/line_state.h"
#include "ui/form.h"
#include "ui/question.h"
#include "ui/screen.h"

namespace {

using FormNesting = testing_rig::Rig;

std::string field_text(const Form& form, int i) {
    return std::string(form.fields[i].text, form.fields[i].width);
}

// A form of one field with every piece of editor state set to something of its own.
void put_up(Form& form, const char* text, int16_t mark) {
    form.set_field(0, 5, 10, 20, text);
    form.set_field(1, 6, 10, 20, text);
    form.count = 2;
    form.current = 1;
    form.cursor = mark;
    form.saved_cursor = static_cast<int16_t>(mark + 1);
    form.last_scan = static_cast<int16_t>(mark + 2);
    form.changed = 1;
    form.insert = 1;
    form.last_result = mark;
    form.attribute = static_cast<uint8_t>(mark);
}

void expect_form(const Form& form, const char* text, int16_t mark) {
    EXPECT_EQ(field_text(form, 0), (text + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(field_text(form, 1), (text + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(form.count, 2);
    EXPECT_EQ(form.current, 1);
    EXPECT_EQ(form.cursor, mark);
    EXPECT_EQ(form.saved_cursor, mark + 1);
    EXPECT_EQ(form.last_scan, mark + 2);
    EXPECT_EQ(form.changed, 1);
    EXPECT_EQ(form.insert, 1);
    EXPECT_EQ(form.last_result, mark);
    EXPECT_EQ(form.attribute, mark);
}

// The call screen as it behaves over another form: it puts up and edits a form of its own.
void call_screen() {
    Form own;
    put_up(own, "typed during the call", 9);
    clear_event(EV_RING);
}

// Rings inside rings, deeper than screens ever go.
int depth_left = 0;
void nested_call_screen() {
    Form own;
    put_up(own, "inner", static_cast<int16_t>(10 + depth_left));
    if (depth_left-- > 0) {
        set_event(EV_RING);
        call_state = 0;
        EXPECT_EQ(edit_form(own), FORM_LINE_EVENT);
    }
    clear_event(EV_RING);
}

// A form put up, a ring over it that runs `screen`, and the form as it was afterwards.
void ring_over_a_form(void (*screen)(), const char* text, int16_t mark) {
    incoming_call_handler = screen;
    Form form;
    put_up(form, text, mark);
    set_event(EV_RING);
    EXPECT_EQ(edit_form(form), FORM_LINE_EVENT);
    expect_form(form, text, mark);
    incoming_call_handler = nullptr;
}

TEST_F(FormNesting, ARingOverAFormLeavesEveryPartOfItAsItWas) {
    ring_over_a_form(call_screen, "unsaved text", 5);
}

TEST_F(FormNesting, RingsInsideRingsLeaveEveryFormBelowAsItWas) {
    depth_left = 6;
    ring_over_a_form(nested_call_screen, "outermost", 1);
    EXPECT_EQ(depth_left, -1);
}

TEST_F(FormNesting, AQuestionCutShortReplaysItsCallersResultNotTheCallsLast) {
    incoming_call_handler = call_screen;
    Form form;
    form.set_field(0, 20, 41, 1, " ");
    form.count = 1;
    form.last_result = FORM_F3;  // the caller asked before leaving without saving
    console->on_wait = [](int64_t) {
        set_event(EV_RING);
        return true;
    };
    EXPECT_EQ(ask_yes_no(ASK_RETURN, " without saving"), 0);
    EXPECT_EQ(yes_no_interrupted, 1);
    console->on_wait = [](int64_t) -> bool { ADD_FAILURE() << "the editor waited"; return false; };
    EXPECT_EQ(edit_form(form), FORM_F3);
    EXPECT_EQ(form.count, 1);
    incoming_call_handler = nullptr;
}

TEST_F(FormNesting, ARingDuringAFunctionKeyWaitRunsTheScreenAndLeavesTheFormBelow) {
    static int calls;
    calls = 0;
    incoming_call_handler = [] {
        ++calls;
        call_screen();
    };
    Form form;
    put_up(form, "help page", 6);
    set_event(EV_RING);
    EXPECT_EQ(wait_function_key(), FORM_LINE_EVENT);
    EXPECT_EQ(calls, 1);
    expect_form(form, "help page", 6);
    incoming_call_handler = nullptr;
}

}  // namespace
