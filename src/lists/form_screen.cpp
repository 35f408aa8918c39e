// The form screen shared by the list editors and the owner information: draw, edit, check, save.
#include "lists/form_screen.h"

#include <cctype>
#include <cstring>
#include <string>

#include "state/line_state.h"
#include "ui/form.h"
#include "ui/hooks.h"
#include "ui/keys.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace {

constexpr const char* BLANK_LABEL = "            ";

using FormState = FormScreenState;

void clear_rows(int first, int last) {
    if (first <= last) clear_area(first, last, 0, 79);
}

void draw_form(const FormScreen& screen, FormState& st, int entry, bool add) {
    clear_area(0, 24, 0, 79);
    show_fkey(1, "Help        ", true);
    show_heading(add ? screen.add_title : screen.change_title);
    show_status_line();
    st.form.changed = 0;
    screen.draw(st.form, entry, add);
}

void show_form_keys(const FormScreen& screen, const FormState& st, bool add) {
    const char* save_label = screen.save_label ? screen.save_label
                             : add           ? "Save        "
                                             : "Save Changes";
    if (screen.save_always) {
        show_fkey(10, save_label, true);
        show_fkey(3, "Return      ", true);
    } else if (st.changed) {
        show_fkey(10, save_label, true);
        show_fkey(3, "Don't Save  ", true);
    } else {
        show_fkey(10, BLANK_LABEL, false);
        show_fkey(3, "Return      ", true);
    }
    if (screen.extra_key.key) {
        if (st.changed) {
            show_fkey(screen.extra_key.key, screen.extra_key.label, true);
        } else {
            const std::string blank(std::strlen(screen.extra_key.label), ' ');
            show_fkey(screen.extra_key.key, blank.c_str(), false);
        }
    }
}

// A field left with Enter, Tab or another key: the one-letter check of the field that was left
// (`left`: where the editor stood when it was called; after a move backwards form.current names
// the entry before it), then the move.
void leave_field(const FormScreen& screen, FormState& st, FormResult result, int left) {
    Form& form = st.form;
    int step = result;
    for (int i = 0; i < screen.letter_count; ++i) {
        if (screen.letters[i].entry != left) continue;
        char& c = form.fields[left].text[0];
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c != 0 && std::strchr(screen.letters[i].allowed, c)) {
            st.last_letter[i] = c;
        } else {
            c = st.last_letter[i];
            step = 0;
        }
    }
    const bool moved = form.last_scan == SCAN_ENTER || form.last_scan == SCAN_TAB;
    if (moved && step != 0) {
        form.current = static_cast<int16_t>(form.current + step);
    } else {
        // Refused, or left with another key: the cursor stays in the field that was left.
        if (step == 0) form.current = static_cast<int16_t>(left);
        form.cursor = form.saved_cursor;
        if (!moved && screen.other_keys_change) st.changed = true;
    }
}

// Whether the form's fields hold what fill puts there (trailing blanks aside).
bool holds_stored_entry(const FormScreen& screen, const Form& form, int entry) {
    Form stored;
    screen.fill(stored, entry);
    auto text = [](const FormField& f) {
        std::string t(f.text, strnlen(f.text, f.width));
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    };
    bool same = stored.count == form.count;
    for (int i = 0; same && i < form.count; ++i)
        same = text(stored.fields[i]) == text(form.fields[i]);
    return same;
}

// Whether leaving now would lose something the user typed.
bool has_unsaved_edit(const FormScreen& screen, const FormState& st, int entry) {
    if (!st.changed && !st.unsaved) return false;
    return !screen.asks_only_when_different || !holds_stored_entry(screen, st.form, entry);
}

void save(const FormScreen& screen, FormState& st, int entry) {
    if (!st.changed && !screen.save_always) return;
    Form& form = st.form;
    st.changed = false;
    form.changed = 0;
    form.cursor = 0;
    const int failing = screen.check(form, entry);
    if (failing >= 0) {
        form.current = static_cast<int16_t>(failing);
        st.unsaved = true;
        if (failing == screen.keep_changed_field) st.changed = true;
        return;
    }
    if (screen.store_step) {
        switch (screen.store_step(form, entry)) {
            case StoreOutcome::stay: st.redraw = true; return;
            case StoreOutcome::leave_form: st.end = FormEnd::saved; break;
            case StoreOutcome::leave_screen: st.end = FormEnd::leave_screen; break;
        }
        st.saved = true;
        st.leave = true;
        return;
    }
    screen.store(form, entry);
    if (screen.save_clears_keys) clear_area(23, 24, 0, 79);
    clear_rows(screen.save_clear_first, screen.save_clear_last);
    screen.write();
    st.end = FormEnd::saved;
    st.saved = true;
    st.leave = true;
}

void act(const FormScreen& screen, FormState& st, int entry, FormResult result, int left) {
    if (screen.own_result && screen.own_result(result, st)) return;
    switch (result) {
        case FORM_CHANGED:
        case FORM_CLEARED: st.changed = true; break;
        case FORM_NEXT:
        case FORM_PREV: leave_field(screen, st, result, left); break;
        case FORM_F1:
            show_help_keeping_form(screen.help_topic);
            st.redraw = true;
            break;
        case FORM_F3:
            clear_rows(screen.leave_clear_first, screen.leave_clear_last);
            if (!has_unsaved_edit(screen, st, entry) || ask_yes_no(screen.leave_question, ""))
                st.leave = true;
            st.redraw = true;
            break;
        case FORM_F10: save(screen, st, entry); break;
        case FORM_LINE_EVENT:
            st.redraw = true;
            event_flags = 0;
            break;
        case FORM_ATTENTION: line_attention = 0; break;
        default:
            if (screen.extra_key.key && result == FORM_F1 + screen.extra_key.key - 1 && st.changed) {
                screen.extra_key.run(st.form, entry);
                st.changed = false;
                st.form.changed = 0;
            }
            break;
    }
}

}  // namespace

char letter_value(const Form& form, const LetterField& field) {
    const char c = form.fields[field.entry].text[0];
    return c != 0 && std::strchr(field.allowed, c) ? c : field.allowed[0];
}

void show_help_keeping_form(int topic) {
    if (screen_hooks.show_help) screen_hooks.show_help(topic);
}

bool run_form_screen(const FormScreen& screen, int entry, bool add, const char* key) {
    return run_entry_form(screen, entry, add, key) != FormEnd::left;
}

FormEnd run_entry_form(const FormScreen& screen, int entry, bool add, const char* key) {
    FormState st;
    Form& form = st.form;
    consume_enter();
    form.attribute = ATTR_CAPTION;
    form.cursor = 0;
    form.insert = 0;
    screen.fill(form, entry);
    if (add && key && screen.key_field >= 0) {
        FormField& f = form.fields[screen.key_field];
        pad_copy(f.text, key, f.width);
    }
    if (add && screen.add_start_field >= 0) form.current = static_cast<int16_t>(screen.add_start_field);
    for (int i = 0; i < screen.letter_count; ++i)
        st.last_letter[i] = form.fields[screen.letters[i].entry].text[0];
    while (!st.leave) {
        draw_form(screen, st, entry, add);
        st.redraw = false;
        while (!st.leave && !st.redraw) {
            if (screen.show_keys)
                screen.show_keys(st);
            else
                show_form_keys(screen, st, add);
            // The entry the editor starts on (it wraps form.current into the form first).
            const int left = form.current >= form.count ? 0 : form.current < 0 ? form.count - 1
                                                                                 : form.current;
            form.last_result = edit_form(form);
            act(screen, st, entry, form.last_result, left);
        }
    }
    if (st.end == FormEnd::left && st.saved) return FormEnd::saved;
    return st.end;
}
