// The form screen's one-letter check is made on the field that was left, also when the field
// before it has several lines (the editor then leaves form.current inside that field).
#include <cstring>

#include "lists/form_screen.h"
#include "platform/keyboard.h"
#include "support/rig.h"
#include "ui/form.h"

namespace {

using FormScreenTest = testing_rig::Rig;

// The form the screen edits, as fill last saw it.
const Form* live = nullptr;

void fill_two_line_then_letter(Form& form, int) {
    live = &form;
    form.set_field(0, 5, 10, 20, "first line", true);
    form.set_field(1, 6, 10, 20, "second line");
    form.set_field(2, 8, 10, 1, "Q");  // a stored letter outside the allowed ones
    form.count = 3;
    form.current = 2;
}

const FormScreen two_line_form = {
    .add_title = "ADD",
    .change_title = "CHANGE",
    .help_topic = 0,
    .letters = {{2, "YN"}},
    .letter_count = 1,
    .other_keys_change = false,
    .leave_clear_first = 1,
    .leave_clear_last = 0,
    .save_clear_first = 1,
    .save_clear_last = 0,
    .save_clears_keys = false,
    .fill = fill_two_line_then_letter,
    .draw = [](Form&, int, bool) {},
    .check = [](Form&, int) { return -1; },
    .store = [](const Form&, int) {},
    .write = [] {},
};

TEST_F(FormScreenTest, TheLetterFieldIsCheckedWhenLeftBackwardsPastAMultiLineField) {
    int seen_current = -1;
    int waits = 0;
    Form form;  // the screen's form at each wait
    console->on_wait = [&](int64_t) {
        ++waits;
        if (live) form = *live;
        if (waits == 1) {
            platform::push_key(platform::KB_SHIFT_TAB);  // leave the letter field backwards
        } else if (waits == 2) {
            seen_current = form.current;  // refused: still on the letter field
            platform::push_key(platform::key_for_char('n'));
        } else if (waits == 3) {
            platform::push_key(platform::KB_SHIFT_TAB);  // now accepted: to the field before
        } else if (waits == 4) {
            seen_current = seen_current * 10 + form.current;
            platform::push_key(platform::key_f(3));
        } else {
            return false;
        }
        return true;
    };
    run_form_screen(two_line_form, 0, false);
    // First 2 (kept on the letter field), then 0 (the first line of the two-line field).
    EXPECT_EQ(seen_current, 20);
    EXPECT_EQ(form.fields[2].text[0], 'N');
}

}  // namespace
