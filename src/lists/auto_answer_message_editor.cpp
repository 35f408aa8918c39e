// The auto-answer message editor on the form screen of the list editors: the three lines of the
// message in a framed box, and its own function keys and results. A blanking with Esc alone is
// no change to save; a blank message is never saved. Owner of the writer it saves through.
#include "lists/auto_answer_message_editor.h"

#include <cstring>
#include <string>

#include "lists/form_screen.h"
#include "lists/reminders.h"
#include "state/lists.h"
#include "store/data_file.h"
#include "ui/form.h"
#include "ui/help_topics.h"
#include "ui/screen.h"
#include "ui/text.h"


namespace {

constexpr int MESSAGE_WIDTH = 224;
constexpr const char* BLANK_LABEL = "            ";
constexpr const char* MSG_BLANK = "You must type an Auto Answer Message before you can Save.";

// The three lines: where each starts on the screen and in the message.
struct MessageLine {
    int row, column, width, offset;
};
constexpr MessageLine lines[3] = {{16, 6, 72, 0}, {17, 2, 76, 72}, {18, 2, 76, 148}};

// Whether the editor runs in its turn-on mode, and whether anything was changed since the
// message was last loaded (a blanking included).
bool turn_on = false;
bool ever_changed = false;
// The scan code of the key behind the form's last result: the key that left the editor.
int left_with = 0;

// The stored message as 224 characters, padded with spaces after its end.
std::string stored_message() {
    std::string text(MESSAGE_WIDTH, ' ');
    const size_t length = strnlen(auto_answer_message, MESSAGE_WIDTH);
    text.replace(0, length, auto_answer_message, length);
    return text;
}

bool all_lines_blank(const Form& form) {
    for (int i = 0; i < 3; ++i)
        if (!is_blank(form.fields[i].text)) return false;
    return true;
}

void fill(Form& form, int) {
    const std::string text = stored_message();
    for (int i = 0; i < 3; ++i) {
        const MessageLine& l = lines[i];
        form.set_field(i, l.row, l.column, l.width, text.substr(l.offset, l.width).c_str(), i < 2);
    }
    form.count = 3;
    form.current = 0;
}

void draw(Form&, int, bool) {
    put_text(12, 3, ATTR_PLAIN,
             turn_on ? "Review and make any desired changes to the Auto Answer message."
                     : "Type the message to be spoken when the telephone is Automatically Answered.");
    draw_box(15, 0, 5, 80, true, true, "");
    put_text(15, 2, ATTR_HEADING, " Type Message Here ");
    const char pointer[] = {static_cast<char>(205), static_cast<char>(205), '>', 0};
    put_text(16, 2, ATTR_HEADING, pointer);
    show_reminder();
}

int check(Form& form, int) {
    if (!all_lines_blank(form)) return -1;
    show_message(MSG_BLANK, ATTR_ERROR);
    return 0;
}

void store(const Form& form, int) {
    std::string text;
    for (int i = 0; i < 3; ++i) text.append(form.fields[i].text, lines[i].width);
    std::memcpy(auto_answer_message, text.data(), MESSAGE_WIDTH);
    auto_answer_message[MESSAGE_WIDTH] = 0;
}

void write() { write_auto_answer_message(); }

void show_keys(const FormScreenState& st) {
    if (!turn_on) {
        show_fkey(3, st.changed ? "Don't Save  " : "Return      ", true);
        show_fkey(10, st.changed ? "Save Changes" : BLANK_LABEL, st.changed);
        return;
    }
    show_fkey(3, "Return      ", true);
    if (st.changed || ever_changed) {
        show_fkey(5, "Get Old Msg ", true);
        show_fkey(10, "Use New Msg ", true);
    } else {
        show_fkey(5, BLANK_LABEL, false);
        const bool blank = all_lines_blank(st.form);
        show_fkey(10, blank ? BLANK_LABEL : "Use This Msg", !blank);
    }
}

// Loads the stored message into a fresh form.
void load(FormScreenState& st) {
    Form& form = st.form;
    form.cursor = 0;
    form.insert = 0;
    form.attribute = ATTR_CAPTION;
    fill(form, 0);
    form.changed = 0;
    st.changed = false;
    ever_changed = false;
    st.redraw = true;
}

// F10: saves a changed message (a blank one is refused), then leaves; in change mode only once
// something was changed.
void finish(FormScreenState& st) {
    if (!turn_on && !st.changed) return;
    Form& form = st.form;
    form.changed = 0;
    if (check(form, 0) >= 0) {
        form.current = 0;
        form.cursor = 0;
        st.changed = false;
        if (turn_on) ever_changed = false;
        return;
    }
    if (st.changed) {
        store(form, 0);
        write();
        st.end = FormEnd::saved;
    }
    st.leave = true;
}

bool own_result(FormResult result, FormScreenState& st) {
    left_with = st.form.last_scan;
    switch (result) {
        case FORM_CHANGED:
            st.changed = true;
            ever_changed = true;
            return true;
        case FORM_CLEARED:
            // The next keystroke reports a change again; a blanking alone saves nothing.
            ever_changed = true;
            st.changed = false;
            st.form.changed = 0;
            return true;
        case FORM_F5:
            if (turn_on && (st.changed || ever_changed)) load(st);
            return true;
        case FORM_F10:
            finish(st);
            return true;
        default: return false;
    }
}

constexpr FormScreen form_of(const char* title, int help_topic) {
    return FormScreen{
        .add_title = title,
        .change_title = title,
        .help_topic = help_topic,
        .letters = {},
        .letter_count = 0,
        .other_keys_change = false,
        .leave_clear_first = 12,
        .leave_clear_last = 12,
        .save_clear_first = 1,
        .save_clear_last = 0,
        .save_clears_keys = false,
        .fill = fill,
        .draw = draw,
        .check = check,
        .store = store,
        .write = write,
        .show_keys = show_keys,
        .own_result = own_result,
    };
}

const FormScreen change_form = form_of("CHANGE THE AUTO ANSWER MESSAGE", HELP_AUTO_ANSWER_CHANGE);
const FormScreen turn_on_form = form_of("TURN AUTO ANSWER ON", HELP_AUTO_ANSWER_TURN_ON);

}  // namespace

int auto_answer_message_editor(bool change_mode) {
    turn_on = !change_mode;
    ever_changed = false;
    left_with = 0;
    run_form_screen(turn_on ? turn_on_form : change_form, 0, false);
    return left_with;
}

void auto_answer_message_editor_reset() {
    turn_on = false;
    ever_changed = false;
    left_with = 0;
}
