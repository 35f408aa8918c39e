// The word list editor: one field for a word, F2 look for, F4 remove, F9 add. A function key
// pressed on a blank field waits for the word and Enter; on a typed word it acts at once. Every
// result of the word list's requests becomes its message; disk errors go through the disk-error
// dialog and the request is made again. Owner of the steps it reaches.
#include "lists/word_list_editor.h"

#include <string>

#include "lists/form_screen.h"
#include "lists/reminders.h"
#include "store/disk.h"
#include "state/line_state.h"
#include "ui/disk_error_dialog.h"
#include "ui/form.h"
#include "ui/help_topics.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "wordlist/word_list.h"

WordListEditorSteps word_list_editor_steps;

namespace {

constexpr int INSTRUCTION_ROW = 15;
constexpr int FIELD_ROW = 18;
constexpr int FIELD_COLUMN = 17;
constexpr int FIELD_WIDTH = 32;
constexpr int MIN_FREE_SPACE = 512;

// A result the editor retries after the disk-error dialog like a disk error.
constexpr int EDIT_NO_FILE = -2;

constexpr const char* PROMPT = "Type Word Here: [                                ]";
constexpr const char* PROMPT_COVER = "          Word";
constexpr const char* IN_LIST = "That Word is in the Word List.";
constexpr const char* NOT_FOUND = "Word NOT FOUND in the Word List.";

struct EditorState {
    Form form;  // the word field
    int selected = 0;  // FORM_F2, FORM_F4 or FORM_F9 pressed on a blank field, else 0
    bool nothing_typed = true;
    bool enter_pressed = false;
    bool list_changed = false;
    bool redraw = true;
    bool leave = false;
};

bool field_blank(const Form& form) { return is_blank(form.fields[0].text); }

void set_up_screen(Form& form) {
    clear_area(0, 24, 0, 79);
    show_heading("CHANGE THE WORD LIST");
    show_status_line();
    form.count = 1;
    form.current = 0;
    form.changed = 0;
    form.cursor = 0;
    form.insert = 0;
    form.attribute = ATTR_CAPTION;
    show_reminder();
}

void draw_pass(EditorState& st) {
    clear_area(INSTRUCTION_ROW, INSTRUCTION_ROW, 0, 79);
    put_text(FIELD_ROW, 0, ATTR_HEADING, PROMPT);
    if (st.selected) {
        put_text(INSTRUCTION_ROW, 3, ATTR_PLAIN, "Type the Word that you want to");
        put_text(INSTRUCTION_ROW, 34, ATTR_PLAIN,
                 st.selected == FORM_F2 ? "LOOK for." : st.selected == FORM_F4 ? "REMOVE." : "ADD.");
    } else if (st.enter_pressed && !field_blank(st.form)) {
        put_text(INSTRUCTION_ROW, 3, ATTR_PLAIN, "Press the desired function key.");
    } else {
        put_text(INSTRUCTION_ROW, 3, ATTR_PLAIN,
                 "Type the Word and then press the desired function key.");
        st.enter_pressed = false;
    }
    show_fkey(1, "Help        ", true);
    show_fkey(2, "Look for Word", true);
    show_fkey(3, "Return      ", true);
    show_fkey(4, "Remove Word", true);
    show_fkey(9, "Add Word", true);
}

int request(const Form& form, char command) {
    return word_request(form.fields[0].text, command);
}

void disk_error_retry() {
    clear_area(23, 24, 0, 79);
    disk_error_dialog();
}

// A look-up: after a disk error it is made again, and once more after the word file it met was
// found out of step with its index and set right, so that neither reads as "not found".
int look_up(const Form& form) {
    bool repaired = false;
    for (;;) {
        reading_flag = 1;
        disk_error_code = 0;
        const int result = request(form, 'S');
        if (result == WORD_DISK_ERROR) {
            disk_error_retry();
        } else if (result == EDIT_STALE_FILE && !repaired) {
            repaired = true;
        } else {
            return result;
        }
    }
}

void look_for(const Form& form) {
    clear_area(22, 22, 0, 79);
    refresh_screen();
    show_message(look_up(form) == EDIT_DONE ? IN_LIST : NOT_FOUND, ATTR_PLAIN);
}

void remove_word(EditorState& st) {
    clear_area(INSTRUCTION_ROW, INSTRUCTION_ROW, 0, 79);
    put_text(FIELD_ROW, 0, ATTR_HEADING, PROMPT_COVER);
    if (!ask_yes_no(ASK_REMOVE_THIS, "Word")) {
        st.redraw = true;
        return;
    }
    for (;;) {
        reading_flag = 0;
        disk_error_code = 0;
        const int result = request(st.form, 'D');
        switch (result) {
            case EDIT_DONE:
                announce('W');
                st.list_changed = true;
                return;
            case EDIT_NOT_USER_WORD:
                show_message(look_up(st.form) == EDIT_DONE ? "That Word cannot be Removed." : NOT_FOUND,
                             ATTR_EDIT);
                return;
            case EDIT_NO_FILE:
            case EDIT_REMOVE_FAILED:
            case WORD_DISK_ERROR: disk_error_retry(); break;
            default: show_message(NOT_FOUND, ATTR_EDIT); return;
        }
    }
}

void add_word(EditorState& st) {
    clear_area(22, 22, 0, 79);
    refresh_screen();
    const uint16_t free_space = free_disk_space(data_directory[0]);
    if (free_space < MIN_FREE_SPACE) {
        show_message("WORD NOT ADDED - There is not enough room on your disk.", ATTR_ERROR);
        return;
    }
    for (;;) {
        reading_flag = 0;
        disk_error_code = 0;
        switch (request(st.form, 'A')) {
            case EDIT_DONE:
                show_message("The Word has been Added to the Word List.", ATTR_PLAIN);
                st.list_changed = true;
                return;
            case EDIT_IN_USER_WORDS:
            case EDIT_IN_MAIN_LIST: show_message(IN_LIST, ATTR_PLAIN); return;
            case EDIT_NO_ROOM:
                show_message("WORD NOT ADDED - No more room for words with that number of letters.",
                             ATTR_ERROR);
                return;
            case EDIT_NO_FILE:
            case EDIT_ADD_FAILED:
            case WORD_DISK_ERROR: disk_error_retry(); break;
            default:
                show_message("WORD NOT ADDED - It has an incorrect letter in it.", ATTR_ERROR);
                return;
        }
    }
}

void carry_out(EditorState& st) {
    switch (st.selected) {
        case FORM_F2: look_for(st.form); break;
        case FORM_F4: remove_word(st); break;
        case FORM_F9: add_word(st); break;
        default: return;
    }
    st.selected = 0;
    st.form.cursor = 0;
    st.enter_pressed = false;
    st.nothing_typed = true;
}

void leave_screen(EditorState& st) {
    clear_area(INSTRUCTION_ROW, INSTRUCTION_ROW, 0, 79);
    put_text(FIELD_ROW, 0, ATTR_HEADING, PROMPT_COVER);
    if (st.nothing_typed || field_blank(st.form) || ask_yes_no(ASK_RETURN, "")) {
        st.leave = true;
    } else {
        st.redraw = true;
    }
}

void save_snapshot() {
    clear_area(23, 24, 0, 79);
    refresh_screen();
    if (!word_list_editor_steps.save_word_index) return;
    while (word_list_editor_steps.save_word_index('0') == WORD_DISK_ERROR) disk_error_dialog();
}

void act(EditorState& st, FormResult result) {
    Form& form = st.form;
    switch (result) {
        case FORM_ATTENTION: line_attention = 0; break;
        case FORM_LINE_EVENT:
            event_flags = 0;
            st.redraw = true;
            break;
        case FORM_CHANGED:
            form.changed = 0;
            st.nothing_typed = false;
            break;
        case FORM_F1:
            show_help_keeping_form(HELP_WORD_LIST_EDITOR);
            st.redraw = true;
            break;
        case FORM_F3: leave_screen(st); break;
        case FORM_NEXT:
        case FORM_PREV:
            // The one field is never left: Tab and the arrows put the cursor back.
            form.current = 0;
            if (form.last_scan != SCAN_ENTER) {
                form.cursor = form.saved_cursor;
            } else if (!field_blank(st.form)) {
                st.enter_pressed = true;
                carry_out(st);
            }
            break;
        case FORM_F2:
        case FORM_F4:
        case FORM_F9:
            st.selected = result;
            if (!field_blank(st.form)) carry_out(st);
            break;
        default: break;
    }
}

}  // namespace

int word_request(const char* text, char command) {
    set_cursor_shape(CURSOR_HIDDEN);
    put_text(FIELD_ROW, 0, ATTR_HEADING, PROMPT_COVER);
    clear_area(INSTRUCTION_ROW, INSTRUCTION_ROW, 0, 79);
    clear_area(22, 24, 0, 79);
    show_message("Please Wait", ATTR_WAIT);
    refresh_screen();
    const std::string field(text);
    const size_t first = field.find_first_not_of(' ');
    if (first == std::string::npos || !word_list_editor_steps.edit_word) return EDIT_NOT_FOUND;
    const size_t end = field.find(' ', first);
    const std::string word = field.substr(first, end == std::string::npos ? end : end - first);
    return word_list_editor_steps.edit_word(word.c_str(), command);
}

void word_list_editor() {
    EditorState st;
    Form& form = st.form;
    form.set_field(0, FIELD_ROW, FIELD_COLUMN, FIELD_WIDTH, "  ");
    while (!st.leave) {
        if (st.redraw) {
            set_up_screen(form);
            st.redraw = false;
        }
        draw_pass(st);
        form.last_result = edit_form(form);
        act(st, form.last_result);
    }
    set_cursor_shape(CURSOR_HIDDEN);
    if (st.list_changed) save_snapshot();
}

void word_list_editor_reset() { word_list_editor_steps = WordListEditorSteps{}; }
