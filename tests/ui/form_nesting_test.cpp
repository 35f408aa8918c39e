// Forms put aside while another screen runs over them: a ring over a form, a call answered from
// it whose own list puts the call's form aside again, and a question cut short by the ring.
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

std::string field_text(int i) { return std::string(form_fields[i].text, form_fields[i].width); }

// A form of one field with every piece of editor state set to something of its own.
void put_up(const char* text, int16_t mark) {
    set_field(0, 5, 10, 20, text);
    set_field(1, 6, 10, 20, text);
    form_count = 2;
    form_current = 1;
    form_cursor = mark;
    form_saved_cursor = static_cast<int16_t>(mark + 1);
    form_last_scan = static_cast<int16_t>(mark + 2);
    form_changed = 1;
    form_insert = 1;
    form_last_result = mark;
    form_attribute = static_cast<uint8_t>(mark);
}

void expect_form(const char* text, int16_t mark) {
    EXPECT_EQ(field_text(0), (text + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(field_text(1), (text + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(form_count, 2);
    EXPECT_EQ(form_current, 1);
    EXPECT_EQ(form_cursor, mark);
    EXPECT_EQ(form_saved_cursor, mark + 1);
    EXPECT_EQ(form_last_scan, mark + 2);
    EXPECT_EQ(form_changed, 1);
    EXPECT_EQ(form_insert, 1);
    EXPECT_EQ(form_last_result, mark);
    EXPECT_EQ(form_attribute, mark);
}

TEST_F(FormNesting, EachRestoreBringsBackTheFormOfItsOwnSave) {
    put_up("directory entry", 2);
    save_form();                      // the ring interrupts the directory form
    put_up("typing lines", 3);
    save_form();                      // the call's prepared-message list
    put_up("message number", 4);
    EXPECT_EQ(saved_form_depth(), 2);
    restore_form();
    expect_form("typing lines", 3);
    restore_form();
    expect_form("directory entry", 2);
    EXPECT_EQ(saved_form_depth(), 0);
    restore_form();                   // nothing saved: the form stays
    expect_form("directory entry", 2);
}

TEST_F(FormNesting, SavesDeeperThanTheStackLeaveTheOuterFormsIntact) {
    put_up("outermost", 1);
    for (int i = 0; i < FORM_SAVE_DEPTH + 2; ++i) {
        save_form();
        put_up("inner", static_cast<int16_t>(10 + i));
    }
    for (int i = 0; i < FORM_SAVE_DEPTH + 2; ++i) restore_form();
    expect_form("outermost", 1);
    EXPECT_EQ(saved_form_depth(), 0);
}

// The call screen as it behaves inside the ring bracket: it puts up its own form, stores its
// own results, and opens a list that saves and restores the form again.
void call_screen() {
    set_field(0, 19, 5, 75, "typed during the call", true);
    set_field(1, 20, 0, 80, "");
    form_count = 2;
    form_attribute = ATTR_CAPTION;
    form_last_result = FORM_LINE_EVENT;
    save_form();
    set_field(0, 19, 40, 1, "3");
    form_count = 1;
    form_last_result = FORM_F6;
    restore_form();
    EXPECT_EQ(field_text(0).substr(0, 21), "typed during the call");
    form_last_result = FORM_ALT_F10;
    clear_event(EV_RING);
}

TEST_F(FormNesting, ARingOverAFormLeavesEveryPartOfItAsItWas) {
    incoming_call_handler = call_screen;
    put_up("unsaved text", 5);
    set_event(EV_RING);
    EXPECT_EQ(edit_form(), FORM_LINE_EVENT);
    expect_form("unsaved text", 5);
    EXPECT_EQ(saved_form_depth(), 0);
    incoming_call_handler = nullptr;
}

TEST_F(FormNesting, AQuestionCutShortReplaysItsCallersResultNotTheCallsLast) {
    incoming_call_handler = call_screen;
    set_field(0, 20, 41, 1, " ");
    form_count = 1;
    form_last_result = FORM_F3;  // the caller asked before leaving without saving
    console->on_wait = [](int64_t) {
        set_event(EV_RING);
        return true;
    };
    EXPECT_EQ(ask_yes_no(ASK_RETURN, " without saving"), 0);
    EXPECT_EQ(yes_no_interrupted, 1);
    console->on_wait = [](int64_t) -> bool { ADD_FAILURE() << "the editor waited"; return false; };
    EXPECT_EQ(edit_form(), FORM_F3);
    EXPECT_EQ(form_count, 1);
    incoming_call_handler = nullptr;
}

TEST_F(FormNesting, ARingDuringAFunctionKeyWaitRunsTheScreenBetweenASaveAndItsRestore) {
    static int depth_inside;
    depth_inside = -1;
    incoming_call_handler = [] {
        depth_inside = saved_form_depth();
        call_screen();
    };
    put_up("help page", 6);
    set_event(EV_RING);
    EXPECT_EQ(wait_function_key(), FORM_LINE_EVENT);
    EXPECT_EQ(depth_inside, 1);
    expect_form("help page", 6);
    incoming_call_handler = nullptr;
}

}  // namespace
