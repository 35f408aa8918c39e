// Owner of the field table and the editor state: the form editor, the stack of forms put aside
// while another screen runs over them, and the wait for a function key on screens without fields.
#include "ui/form.h"

#include <cstring>

#include "platform/console.h"
#include "telephony/line_state.h"
#include "ui/keys.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/timer.h"

FormField form_fields[FORM_MAX_FIELDS];
int16_t form_count = 0;
int16_t form_current = 0;
int16_t form_cursor = 0;
int16_t form_saved_cursor = 0;
int16_t form_last_scan = 0;
int16_t form_changed = 0;
int16_t form_insert = 0;
uint8_t form_attribute = ATTR_EDIT;
int16_t form_last_result = 0;
void (*incoming_call_handler)() = nullptr;

namespace {

// A form put aside while another screen runs over it. Forms nest: a ring interrupts a form, and
// the call answered from it opens a list that puts the call's form aside again.
struct SavedForm {
    FormField fields[FORM_MAX_FIELDS];
    int16_t cursor, saved_cursor, current, count, last_scan, changed, insert, last_result;
    uint8_t attribute;
};
SavedForm saved_forms[FORM_SAVE_DEPTH];
// Forms saved and not yet restored; above FORM_SAVE_DEPTH the deeper ones are not kept.
int saved_depth = 0;

// Scan codes the editor acts on.
enum Scan {
    S_ESC = 1, S_BACKSPACE = 14, S_TAB = 15, S_ENTER = 28, S_HOME = 71, S_UP = 72, S_PGUP = 73,
    S_LEFT = 75, S_RIGHT = 77, S_END = 79, S_DOWN = 80, S_PGDN = 81, S_INS = 82, S_DEL = 83,
    S_ALT_F10 = 113
};

FormField& entry(int i) { return form_fields[i]; }

int first_line(int i) {
    while (i > 0 && entry(i - 1).continues) --i;
    return i;
}

int last_line(int i) {
    while (i < form_count - 1 && entry(i).continues) ++i;
    return i;
}

bool ends_in_two_spaces(const FormField& f) {
    return f.width >= 2 && f.text[f.width - 1] == ' ' && f.text[f.width - 2] == ' ';
}

void draw_entry(int i) {
    FormField& f = entry(i);
    put_text(f.row, f.column, form_attribute, f.text);
}

// The line at which a push to the right stops: the first line from `from` on whose last two
// characters are spaces, or the field's last line.
int push_limit(int from) {
    const int last = last_line(from);
    for (int i = from; i < last; ++i)
        if (ends_in_two_spaces(entry(i))) return i;
    return last;
}

// Inserts ch at position pos of line `line`, shifting the text right up to the line `limit`;
// each line's last character moves to the start of the next; the last one of `limit` is lost.
void insert_at(int line, int pos, char ch, int limit) {
    char carry = ch;
    for (int i = line; i <= limit; ++i) {
        FormField& f = entry(i);
        const int start = i == line ? pos : 0;
        const char out = f.text[f.width - 1];
        std::memmove(f.text + start + 1, f.text + start, f.width - 1 - start);
        f.text[start] = carry;
        carry = out;
        draw_entry(i);
    }
}

// After a character is typed: a word that reaches the end of a line moves to the start of the
// next line of the field; the cursor follows a word taken from under it.
void word_wrap(int typed_line, int typed_pos) {
    const int last = last_line(form_current);
    for (int line = form_current; line < last; ++line) {
        FormField& f = entry(line);
        if (f.text[f.width - 1] == ' ') continue;
        int start = f.width - 1;
        while (start > 0 && f.text[start - 1] != ' ') --start;
        const int length = f.width - start;
        for (int k = 0; k < length; ++k) insert_at(line, start, ' ', push_limit(line));
        if (line == typed_line && typed_pos == f.width - 1) {
            form_current = static_cast<int16_t>(line + 1);
            form_cursor = static_cast<int16_t>(length - 1);
        }
    }
}

// The entry after a field start going backwards: Shift+Tab and Up leave it so that subtracting
// one lands on the first line of the previous field.
void position_before_previous_field() {
    int prev = first_line(form_current) - 1;
    if (prev < 0) prev = form_count - 1;
    prev = first_line(prev);
    form_current = static_cast<int16_t>(prev + 1 >= form_count ? 0 : prev + 1);
}

FormResult first_change() {
    if (form_changed) return 0;
    form_changed = 1;
    return FORM_CHANGED;
}

// A typed character; returns a result, or 0 to go on editing.
FormResult type_character(char ch) {
    form_attribute = ATTR_EDIT;
    if (form_count == 0) {
        form_changed = 0;
        return 0;
    }
    FormField& f = entry(form_current);
    if (!f.continues && form_cursor >= f.width) {
        form_cursor = f.width;
        return 0;
    }
    const int line = form_current, pos = form_cursor;
    if (form_insert) {
        insert_at(line, pos, ch, push_limit(line));
    } else {
        f.text[pos] = ch;
    }
    word_wrap(line, pos);
    draw_entry(line);  // the cursor may be about to leave this line
    FormField& now = entry(form_current);
    ++form_cursor;
    if (form_cursor >= now.width) {
        if (now.continues) {
            form_current = static_cast<int16_t>(form_current + 1 >= form_count ? 0 : form_current + 1);
            form_cursor = 0;
        } else if (now.width >= 2) {
            form_cursor = now.width;
        } else {
            form_cursor = 0;
            form_saved_cursor = 0;
            draw_entry(form_current);
            refresh_screen();
            return FORM_NEXT;
        }
    }
    return first_change();
}

void backspace() {
    form_attribute = ATTR_EDIT;
    FormField& f = entry(form_current);
    if (form_cursor > 0) --form_cursor;
    if (form_cursor >= f.width) return;
    std::memmove(f.text + form_cursor, f.text + form_cursor + 1, f.width - form_cursor - 1);
    f.text[f.width - 1] = ' ';
}

void delete_character() {
    form_attribute = ATTR_EDIT;
    FormField& f = entry(form_current);
    if (form_cursor >= f.width) return;
    const int last = last_line(form_current);
    std::memmove(f.text + form_cursor, f.text + form_cursor + 1, f.width - form_cursor - 1);
    for (int i = form_current; i <= last; ++i) {
        FormField& line = entry(i);
        if (i > form_current) std::memmove(line.text, line.text + 1, line.width - 1);
        line.text[line.width - 1] = i < last ? entry(i + 1).text[0] : ' ';
        draw_entry(i);
    }
}

void go_end() {
    const int first = first_line(form_current);
    for (int i = last_line(form_current); i >= first; --i) {
        FormField& f = entry(i);
        int n = f.width;
        while (n > 0 && f.text[n - 1] == ' ') --n;
        if (n > 0) {
            form_current = static_cast<int16_t>(i);
            form_cursor = static_cast<int16_t>(n >= f.width ? f.width - 1 : n);
            return;
        }
    }
    form_current = static_cast<int16_t>(first);
    form_cursor = 0;
}

// A key other than a typed character; returns a result, or 0 to go on editing.
FormResult edit_key(int key) {
    const int scan = key_scan(key);
    if (scan >= 59 && scan <= 68) return static_cast<FormResult>(scan - 48);
    if (scan == S_PGUP) return FORM_PGUP;
    if (scan == S_PGDN) return FORM_PGDN;
    if (scan == S_ALT_F10) return FORM_ALT_F10;
    if (form_count == 0) return 0;
    FormField& f = entry(form_current);
    switch (scan) {
        case S_ENTER:
            form_saved_cursor = form_cursor;
            form_cursor = 0;
            return FORM_NEXT;
        case S_TAB:
            form_saved_cursor = form_cursor;
            if (key_char(key) == 9) {
                form_current = static_cast<int16_t>(last_line(form_current));
                form_cursor = 0;
                return FORM_NEXT;
            }
            if (form_current != first_line(form_current) || form_cursor != 0) {
                form_current = static_cast<int16_t>(first_line(form_current));
                form_cursor = 0;
                return 0;
            }
            position_before_previous_field();
            return FORM_PREV;
        case S_UP:
            form_saved_cursor = form_cursor;
            if (form_current > 0 && entry(form_current - 1).continues) {
                const int pos = f.column + form_cursor - entry(form_current - 1).column;
                if (pos >= 0) {
                    --form_current;
                    form_cursor = static_cast<int16_t>(pos);
                }
                return 0;
            }
            form_cursor = 0;
            form_last_scan = S_TAB;
            position_before_previous_field();
            return FORM_PREV;
        case S_DOWN:
            form_saved_cursor = form_cursor;
            if (f.continues && form_current < form_count - 1) {
                const int pos = f.column + form_cursor - entry(form_current + 1).column;
                if (pos >= 0) {
                    ++form_current;
                    form_cursor = static_cast<int16_t>(pos);
                }
                return 0;
            }
            form_cursor = 0;
            form_last_scan = S_TAB;
            return FORM_NEXT;
        case S_LEFT:
            if (form_cursor > 0) {
                --form_cursor;
            } else if (form_current > 0 && entry(form_current - 1).continues) {
                --form_current;
                form_cursor = static_cast<int16_t>(entry(form_current).width - 1);
            }
            return 0;
        case S_RIGHT:
            if (form_cursor < f.width - 1) {
                ++form_cursor;
            } else if (form_cursor == f.width - 1 && f.continues && form_current < form_count - 1) {
                ++form_current;
                form_cursor = 0;
            }
            return 0;
        case S_HOME:
            form_current = static_cast<int16_t>(first_line(form_current));
            form_cursor = 0;
            return 0;
        case S_END:
            go_end();
            return 0;
        case S_BACKSPACE:
            backspace();
            return first_change();
        case S_DEL:
            delete_character();
            return first_change();
        case S_ESC: {
            form_cursor = 0;
            form_attribute = ATTR_EDIT;
            form_current = static_cast<int16_t>(first_line(form_current));
            for (int i = form_current; i <= last_line(form_current); ++i) {
                std::memset(entry(i).text, ' ', entry(i).width);
                draw_entry(i);
            }
            form_changed = 1;
            return FORM_CLEARED;
        }
        case S_INS:
            form_insert = !form_insert;
            set_cursor_shape(form_insert ? CURSOR_BLOCK : CURSOR_UNDERLINE);
            return 0;
        default: return 0;
    }
}

// Sleeps until a key, an event or (with the timer running) its expiry.
void wait_for_input(bool with_attention) {
    while (peek_key() < 0 && event_flags == 0 && !(with_attention && line_attention)) {
        if (timer_running) {
            poll_timer();
            if (event_flags) break;
        }
        platform::idle_wait(timer_wait_ms());
    }
}

// A telephone event seen while waiting: 0 when there is none.
FormResult telephone_event() {
    const uint16_t flags = event_flags;
    if (flags & ~EV_RING) return FORM_LINE_EVENT;
    if (flags & EV_RING) {
        if (!(call_state & RING_SCREEN)) {
            save_form();
            run_incoming_call();
            restore_form();
        }
        return FORM_LINE_EVENT;
    }
    return 0;
}

}  // namespace

void set_field(int i, int row, int column, int width, const char* text, bool continues) {
    FormField& f = entry(i);
    pad_copy(f.text, text, width);
    f.row = static_cast<int16_t>(row);
    f.column = static_cast<int16_t>(column);
    f.width = static_cast<int16_t>(width);
    f.continues = continues ? 1 : 0;
}

FormResult edit_form() {
    if (form_current >= form_count) form_current = 0;
    if (form_current < 0) form_current = static_cast<int16_t>(form_count - 1);
    for (int i = 0; i < form_count; ++i) {
        FormField& f = entry(i);
        pad_to(f.text, f.width);
        draw_entry(i);
    }
    if (form_cursor < 0) form_cursor = 0;
    set_cursor_shape(form_count == 0 ? CURSOR_HIDDEN : form_insert ? CURSOR_BLOCK : CURSOR_UNDERLINE);
    if (yes_no_interrupted) return form_last_result;
    show_pending_notice();
    refresh_screen();
    for (;;) {
        if (form_count > 0) {
            FormField& f = entry(form_current);
            if (f.width == 1) form_cursor = 0;
            if (form_cursor > f.width) form_cursor = f.width;
            // Only a field's last line has a place after its last character; on a line that
            // continues, the cursor goes to the next line instead (Up or Down can bring it here
            // from a longer line).
            if (f.continues && form_cursor >= f.width) form_cursor = static_cast<int16_t>(f.width - 1);
            set_cursor(f.row, f.column + form_cursor);
        }
        wait_for_input(true);
        if (line_attention) return FORM_ATTENTION;
        if (FormResult r = telephone_event()) return r;
        if (const FormResult r = form_key(read_key(), true)) return r;
    }
}

FormResult form_key(int key, bool clear_message) {
    form_last_scan = static_cast<int16_t>(key_scan(key));
    if (clear_message) clear_area(22, 22, 0, 79);
    const int ch = key_char(key);
    const FormResult r = ch >= 32 && ch <= 127 ? type_character(static_cast<char>(ch)) : edit_key(key);
    if (form_count > 0) {
        FormField& f = entry(form_current);
        draw_entry(form_current);
        if (!r) set_cursor(f.row, f.column + (form_cursor > f.width ? f.width : form_cursor));
    }
    if (!r) refresh_screen();
    return r;
}

void save_form() {
    if (saved_depth < FORM_SAVE_DEPTH) {
        SavedForm& slot = saved_forms[saved_depth];
        std::memcpy(slot.fields, form_fields, sizeof form_fields);
        slot.cursor = form_cursor;
        slot.saved_cursor = form_saved_cursor;
        slot.current = form_current;
        slot.count = form_count;
        slot.last_scan = form_last_scan;
        slot.changed = form_changed;
        slot.insert = form_insert;
        slot.last_result = form_last_result;
        slot.attribute = form_attribute;
    }
    ++saved_depth;
}

void restore_form() {
    if (saved_depth == 0) return;
    --saved_depth;
    if (saved_depth >= FORM_SAVE_DEPTH) return;
    const SavedForm& slot = saved_forms[saved_depth];
    std::memcpy(form_fields, slot.fields, sizeof form_fields);
    form_cursor = slot.cursor;
    form_saved_cursor = slot.saved_cursor;
    form_current = slot.current;
    form_count = slot.count;
    form_last_scan = slot.last_scan;
    form_changed = slot.changed;
    form_insert = slot.insert;
    form_last_result = slot.last_result;
    form_attribute = slot.attribute;
}

int saved_form_depth() { return saved_depth; }

int wait_function_key() {
    set_cursor_shape(CURSOR_HIDDEN);
    for (;;) {
        wait_for_input(false);
        if (FormResult r = telephone_event()) return r;
        const int key = read_key();
        const int scan = key_scan(key);
        form_last_scan = static_cast<int16_t>(scan);
        if (scan >= 59 && scan <= 68) return scan - 58;
        if (scan == S_PGUP) return 17;
        if (scan == S_PGDN) return 18;
        if (scan == S_ALT_F10) return 30;
    }
}

void run_incoming_call() {
    if (incoming_call_handler) {
        incoming_call_handler();
    } else {
        clear_event(EV_RING);
    }
}

void form_reset() {
    std::memset(form_fields, 0, sizeof form_fields);
    form_count = form_current = form_cursor = form_saved_cursor = 0;
    form_last_scan = form_changed = form_insert = form_last_result = 0;
    form_attribute = ATTR_EDIT;
    std::memset(saved_forms, 0, sizeof saved_forms);
    saved_depth = 0;
}
