// The form editor working on the Form its screen hands it, and the wait for a function key on
// screens without fields.
#include "ui/form.h"

#include <cstring>

#include "platform/console.h"
#include "state/line_state.h"
#include "ui/keys.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/timer.h"

void (*incoming_call_handler)() = nullptr;

namespace {

// Scan codes the editor acts on.
enum Scan {
    S_ESC = 1, S_BACKSPACE = 14, S_TAB = 15, S_ENTER = 28, S_HOME = 71, S_UP = 72, S_PGUP = 73,
    S_LEFT = 75, S_RIGHT = 77, S_END = 79, S_DOWN = 80, S_PGDN = 81, S_INS = 82, S_DEL = 83,
    S_ALT_F10 = 113
};

int first_line(const Form& form, int i) {
    while (i > 0 && form.fields[i - 1].continues) --i;
    return i;
}

int last_line(const Form& form, int i) {
    while (i < form.count - 1 && form.fields[i].continues) ++i;
    return i;
}

bool ends_in_two_spaces(const FormField& f) {
    return f.width >= 2 && f.text[f.width - 1] == ' ' && f.text[f.width - 2] == ' ';
}

void draw_entry(const Form& form, int i) {
    const FormField& f = form.fields[i];
    put_text(f.row, f.column, form.attribute, f.text);
}

// The line at which a push to the right stops: the first line from `from` on whose last two
// characters are spaces, or the field's last line.
int push_limit(const Form& form, int from) {
    const int last = last_line(form, from);
    for (int i = from; i < last; ++i)
        if (ends_in_two_spaces(form.fields[i])) return i;
    return last;
}

// Inserts ch at position pos of line `line`, shifting the text right up to the line `limit`;
// each line's last character moves to the start of the next; the last one of `limit` is lost.
void insert_at(Form& form, int line, int pos, char ch, int limit) {
    char carry = ch;
    for (int i = line; i <= limit; ++i) {
        FormField& f = form.fields[i];
        const int start = i == line ? pos : 0;
        const char out = f.text[f.width - 1];
        std::memmove(f.text + start + 1, f.text + start, f.width - 1 - start);
        f.text[start] = carry;
        carry = out;
        draw_entry(form, i);
    }
}

// After a character is typed: a word that reaches the end of a line moves to the start of the
// next line of the field; the cursor follows a word taken from under it.
void word_wrap(Form& form, int typed_line, int typed_pos) {
    const int last = last_line(form, form.current);
    for (int line = form.current; line < last; ++line) {
        FormField& f = form.fields[line];
        if (f.text[f.width - 1] == ' ') continue;
        int start = f.width - 1;
        while (start > 0 && f.text[start - 1] != ' ') --start;
        const int length = f.width - start;
        for (int k = 0; k < length; ++k) insert_at(form, line, start, ' ', push_limit(form, line));
        if (line == typed_line && typed_pos == f.width - 1) {
            form.current = static_cast<int16_t>(line + 1);
            form.cursor = static_cast<int16_t>(length - 1);
        }
    }
}

// The entry after a field start going backwards: Shift+Tab and Up leave it so that subtracting
// one lands on the first line of the previous field.
void position_before_previous_field(Form& form) {
    int prev = first_line(form, form.current) - 1;
    if (prev < 0) prev = form.count - 1;
    prev = first_line(form, prev);
    form.current = static_cast<int16_t>(prev + 1 >= form.count ? 0 : prev + 1);
}

FormResult first_change(Form& form) {
    if (form.changed) return 0;
    form.changed = 1;
    return FORM_CHANGED;
}

// A typed character; returns a result, or 0 to go on editing.
FormResult type_character(Form& form, char ch) {
    form.attribute = ATTR_EDIT;
    if (form.count == 0) {
        form.changed = 0;
        return 0;
    }
    FormField& f = form.fields[form.current];
    if (!f.continues && form.cursor >= f.width) {
        form.cursor = f.width;
        return 0;
    }
    const int line = form.current, pos = form.cursor;
    if (form.insert) {
        insert_at(form, line, pos, ch, push_limit(form, line));
    } else {
        f.text[pos] = ch;
    }
    word_wrap(form, line, pos);
    draw_entry(form, line);  // the cursor may be about to leave this line
    FormField& now = form.fields[form.current];
    ++form.cursor;
    if (form.cursor >= now.width) {
        if (now.continues) {
            form.current = static_cast<int16_t>(form.current + 1 >= form.count ? 0 : form.current + 1);
            form.cursor = 0;
        } else if (now.width >= 2) {
            form.cursor = now.width;
        } else {
            form.cursor = 0;
            form.saved_cursor = 0;
            draw_entry(form, form.current);
            refresh_screen();
            return FORM_NEXT;
        }
    }
    return first_change(form);
}

void backspace(Form& form) {
    form.attribute = ATTR_EDIT;
    FormField& f = form.fields[form.current];
    if (form.cursor > 0) --form.cursor;
    if (form.cursor >= f.width) return;
    std::memmove(f.text + form.cursor, f.text + form.cursor + 1, f.width - form.cursor - 1);
    f.text[f.width - 1] = ' ';
}

void delete_character(Form& form) {
    form.attribute = ATTR_EDIT;
    FormField& f = form.fields[form.current];
    if (form.cursor >= f.width) return;
    const int last = last_line(form, form.current);
    std::memmove(f.text + form.cursor, f.text + form.cursor + 1, f.width - form.cursor - 1);
    for (int i = form.current; i <= last; ++i) {
        FormField& line = form.fields[i];
        if (i > form.current) std::memmove(line.text, line.text + 1, line.width - 1);
        line.text[line.width - 1] = i < last ? form.fields[i + 1].text[0] : ' ';
        draw_entry(form, i);
    }
}

void go_end(Form& form) {
    const int first = first_line(form, form.current);
    for (int i = last_line(form, form.current); i >= first; --i) {
        FormField& f = form.fields[i];
        int n = f.width;
        while (n > 0 && f.text[n - 1] == ' ') --n;
        if (n > 0) {
            form.current = static_cast<int16_t>(i);
            form.cursor = static_cast<int16_t>(n >= f.width ? f.width - 1 : n);
            return;
        }
    }
    form.current = static_cast<int16_t>(first);
    form.cursor = 0;
}

// A key other than a typed character; returns a result, or 0 to go on editing.
FormResult edit_key(Form& form, int key) {
    const int scan = key_scan(key);
    if (scan >= 59 && scan <= 68) return static_cast<FormResult>(scan - 48);
    if (scan == S_PGUP) return FORM_PGUP;
    if (scan == S_PGDN) return FORM_PGDN;
    if (scan == S_ALT_F10) return FORM_ALT_F10;
    if (form.count == 0) return 0;
    FormField& f = form.fields[form.current];
    switch (scan) {
        case S_ENTER:
            form.saved_cursor = form.cursor;
            form.cursor = 0;
            return FORM_NEXT;
        case S_TAB:
            form.saved_cursor = form.cursor;
            if (key_char(key) == 9) {
                form.current = static_cast<int16_t>(last_line(form, form.current));
                form.cursor = 0;
                return FORM_NEXT;
            }
            if (form.current != first_line(form, form.current) || form.cursor != 0) {
                form.current = static_cast<int16_t>(first_line(form, form.current));
                form.cursor = 0;
                return 0;
            }
            position_before_previous_field(form);
            return FORM_PREV;
        case S_UP:
            form.saved_cursor = form.cursor;
            if (form.current > 0 && form.fields[form.current - 1].continues) {
                const int pos = f.column + form.cursor - form.fields[form.current - 1].column;
                if (pos >= 0) {
                    --form.current;
                    form.cursor = static_cast<int16_t>(pos);
                }
                return 0;
            }
            form.cursor = 0;
            form.last_scan = S_TAB;
            position_before_previous_field(form);
            return FORM_PREV;
        case S_DOWN:
            form.saved_cursor = form.cursor;
            if (f.continues && form.current < form.count - 1) {
                const int pos = f.column + form.cursor - form.fields[form.current + 1].column;
                if (pos >= 0) {
                    ++form.current;
                    form.cursor = static_cast<int16_t>(pos);
                }
                return 0;
            }
            form.cursor = 0;
            form.last_scan = S_TAB;
            return FORM_NEXT;
        case S_LEFT:
            if (form.cursor > 0) {
                --form.cursor;
            } else if (form.current > 0 && form.fields[form.current - 1].continues) {
                --form.current;
                form.cursor = static_cast<int16_t>(form.fields[form.current].width - 1);
            }
            return 0;
        case S_RIGHT:
            if (form.cursor < f.width - 1) {
                ++form.cursor;
            } else if (form.cursor == f.width - 1 && f.continues && form.current < form.count - 1) {
                ++form.current;
                form.cursor = 0;
            }
            return 0;
        case S_HOME:
            form.current = static_cast<int16_t>(first_line(form, form.current));
            form.cursor = 0;
            return 0;
        case S_END:
            go_end(form);
            return 0;
        case S_BACKSPACE:
            backspace(form);
            return first_change(form);
        case S_DEL:
            delete_character(form);
            return first_change(form);
        case S_ESC: {
            form.cursor = 0;
            form.attribute = ATTR_EDIT;
            form.current = static_cast<int16_t>(first_line(form, form.current));
            for (int i = form.current; i <= last_line(form, form.current); ++i) {
                std::memset(form.fields[i].text, ' ', form.fields[i].width);
                draw_entry(form, i);
            }
            form.changed = 1;
            return FORM_CLEARED;
        }
        case S_INS:
            form.insert = !form.insert;
            set_cursor_shape(form.insert ? CURSOR_BLOCK : CURSOR_UNDERLINE);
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
        // The screens of the call have forms of their own: the one below stays as it was.
        if (!(call_state & RING_SCREEN)) run_incoming_call();
        return FORM_LINE_EVENT;
    }
    return 0;
}

}  // namespace

void Form::set_field(int i, int row, int column, int width, const char* text, bool continues) {
    FormField& f = fields[i];
    pad_copy(f.text, text, width);
    f.row = static_cast<int16_t>(row);
    f.column = static_cast<int16_t>(column);
    f.width = static_cast<int16_t>(width);
    f.continues = continues ? 1 : 0;
}

FormResult edit_form(Form& form) {
    if (form.current >= form.count) form.current = 0;
    if (form.current < 0) form.current = static_cast<int16_t>(form.count - 1);
    for (int i = 0; i < form.count; ++i) {
        FormField& f = form.fields[i];
        pad_to(f.text, f.width);
        draw_entry(form, i);
    }
    if (form.cursor < 0) form.cursor = 0;
    set_cursor_shape(form.count == 0 ? CURSOR_HIDDEN : form.insert ? CURSOR_BLOCK : CURSOR_UNDERLINE);
    if (yes_no_interrupted) return form.last_result;
    show_pending_notice();
    refresh_screen();
    for (;;) {
        if (form.count > 0) {
            FormField& f = form.fields[form.current];
            if (f.width == 1) form.cursor = 0;
            if (form.cursor > f.width) form.cursor = f.width;
            // Only a field's last line has a place after its last character; on a line that
            // continues, the cursor goes to the next line instead (Up or Down can bring it here
            // from a longer line).
            if (f.continues && form.cursor >= f.width) form.cursor = static_cast<int16_t>(f.width - 1);
            set_cursor(f.row, f.column + form.cursor);
        }
        wait_for_input(true);
        if (line_attention) return FORM_ATTENTION;
        if (FormResult r = telephone_event()) return r;
        if (const FormResult r = form_key(form, read_key(), true)) return r;
    }
}

FormResult form_key(Form& form, int key, bool clear_message) {
    form.last_scan = static_cast<int16_t>(key_scan(key));
    if (clear_message) clear_area(22, 22, 0, 79);
    const int ch = key_char(key);
    const FormResult r = ch >= 32 && ch <= 127 ? type_character(form, static_cast<char>(ch))
                                               : edit_key(form, key);
    if (form.count > 0) {
        FormField& f = form.fields[form.current];
        draw_entry(form, form.current);
        if (!r) set_cursor(f.row, f.column + (form.cursor > f.width ? f.width : form.cursor));
    }
    if (!r) refresh_screen();
    return r;
}

int wait_function_key() {
    set_cursor_shape(CURSOR_HIDDEN);
    for (;;) {
        wait_for_input(false);
        if (FormResult r = telephone_event()) return r;
        const int key = read_key();
        const int scan = key_scan(key);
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
