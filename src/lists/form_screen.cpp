// The form screen shared by the list editors and the owner information: draw, edit, check, save.
#include "lists/form_screen.h"

#include <cctype>
#include <cstring>
#include <string>

#include "shell/main_menu.h"
#include "telephony/line_state.h"
#include "ui/form.h"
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

void draw_form(const FormScreen& form, int entry, bool add) {
    clear_area(0, 24, 0, 79);
    show_fkey(1, "Help        ", true);
    show_heading(add ? form.add_title : form.change_title);
    show_status_line();
    form_changed = 0;
    form.draw(entry, add);
}

void show_form_keys(const FormScreen& form, const FormState& st, bool add) {
    const char* save_label = form.save_label ? form.save_label
                             : add           ? "Save        "
                                             : "Save Changes";
    if (form.save_always) {
        show_fkey(10, save_label, true);
        show_fkey(3, "Return      ", true);
    } else if (st.changed) {
        show_fkey(10, save_label, true);
        show_fkey(3, "Don't Save  ", true);
    } else {
        show_fkey(10, BLANK_LABEL, false);
        show_fkey(3, "Return      ", true);
    }
    if (form.extra_key.key) {
        if (st.changed) {
            show_fkey(form.extra_key.key, form.extra_key.label, true);
        } else {
            const std::string blank(std::strlen(form.extra_key.label), ' ');
            show_fkey(form.extra_key.key, blank.c_str(), false);
        }
    }
}

// A field left with Enter, Tab or another key: the one-letter check of the field that was left
// (`left`: where the editor stood when it was called; after a move backwards form_current names
// the entry before it), then the move.
void leave_field(const FormScreen& form, FormState& st, FormResult result, int left) {
    int step = result;
    for (int i = 0; i < form.letter_count; ++i) {
        if (form.letters[i].entry != left) continue;
        char& c = form_fields[left].text[0];
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c != 0 && std::strchr(form.letters[i].allowed, c)) {
            st.last_letter[i] = c;
        } else {
            c = st.last_letter[i];
            step = 0;
        }
    }
    const bool moved = form_last_scan == SCAN_ENTER || form_last_scan == SCAN_TAB;
    if (moved && step != 0) {
        form_current = static_cast<int16_t>(form_current + step);
    } else {
        // Refused, or left with another key: the cursor stays in the field that was left.
        if (step == 0) form_current = static_cast<int16_t>(left);
        form_cursor = form_saved_cursor;
        if (!moved && form.other_keys_change) st.changed = true;
    }
}

// Whether the form's fields hold what fill puts there (trailing blanks aside).
bool holds_stored_entry(const FormScreen& form, int entry) {
    FormField fields[FORM_MAX_FIELDS];
    std::memcpy(fields, form_fields, sizeof fields);
    const int16_t count = form_count, current = form_current, cursor = form_cursor;
    form.fill(entry);
    auto text = [](const FormField& f) {
        std::string t(f.text, strnlen(f.text, f.width));
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    };
    bool same = form_count == count;
    for (int i = 0; same && i < count; ++i) same = text(form_fields[i]) == text(fields[i]);
    std::memcpy(form_fields, fields, sizeof fields);
    form_count = count;
    form_current = current;
    form_cursor = cursor;
    return same;
}

// Whether leaving now would lose something the user typed.
bool has_unsaved_edit(const FormScreen& form, const FormState& st, int entry) {
    if (!st.changed && !st.unsaved) return false;
    return !form.asks_only_when_different || !holds_stored_entry(form, entry);
}

void save(const FormScreen& form, FormState& st, int entry) {
    if (!st.changed && !form.save_always) return;
    st.changed = false;
    form_changed = 0;
    form_cursor = 0;
    const int failing = form.check(entry);
    if (failing >= 0) {
        form_current = static_cast<int16_t>(failing);
        st.unsaved = true;
        if (failing == form.keep_changed_field) st.changed = true;
        return;
    }
    if (form.store_step) {
        switch (form.store_step(entry)) {
            case StoreOutcome::stay: st.redraw = true; return;
            case StoreOutcome::leave_form: st.end = FormEnd::saved; break;
            case StoreOutcome::leave_screen: st.end = FormEnd::leave_screen; break;
        }
        st.saved = true;
        st.leave = true;
        return;
    }
    form.store(entry);
    if (form.save_clears_keys) clear_area(23, 24, 0, 79);
    clear_rows(form.save_clear_first, form.save_clear_last);
    form.write();
    st.end = FormEnd::saved;
    st.saved = true;
    st.leave = true;
}

void act(const FormScreen& form, FormState& st, int entry, FormResult result, int left) {
    if (form.own_result && form.own_result(result, st)) return;
    switch (result) {
        case FORM_CHANGED:
        case FORM_CLEARED: st.changed = true; break;
        case FORM_NEXT:
        case FORM_PREV: leave_field(form, st, result, left); break;
        case FORM_F1:
            show_help_keeping_form(form.help_topic);
            st.redraw = true;
            break;
        case FORM_F3:
            clear_rows(form.leave_clear_first, form.leave_clear_last);
            if (!has_unsaved_edit(form, st, entry) || ask_yes_no(form.leave_question, ""))
                st.leave = true;
            st.redraw = true;
            break;
        case FORM_F10: save(form, st, entry); break;
        case FORM_LINE_EVENT:
            st.redraw = true;
            event_flags = 0;
            break;
        case FORM_ATTENTION: line_attention = 0; break;
        default:
            if (form.extra_key.key && result == FORM_F1 + form.extra_key.key - 1 && st.changed) {
                form.extra_key.run(entry);
                st.changed = false;
                form_changed = 0;
            }
            break;
    }
}

}  // namespace

char letter_value(const LetterField& field) {
    const char c = form_fields[field.entry].text[0];
    return c != 0 && std::strchr(field.allowed, c) ? c : field.allowed[0];
}

void show_help_keeping_form(int topic) {
    if (!menu_functions.show_help) return;
    FormField fields[FORM_MAX_FIELDS];
    std::memcpy(fields, form_fields, sizeof fields);
    const int16_t count = form_count, current = form_current, cursor = form_cursor;
    menu_functions.show_help(topic);
    std::memcpy(form_fields, fields, sizeof fields);
    form_count = count;
    form_current = current;
    form_cursor = cursor;
}

bool run_form_screen(const FormScreen& form, int entry, bool add, const char* key) {
    return run_entry_form(form, entry, add, key) != FormEnd::left;
}

FormEnd run_entry_form(const FormScreen& form, int entry, bool add, const char* key) {
    FormState st;
    consume_enter();
    form_attribute = ATTR_CAPTION;
    form_cursor = 0;
    form_insert = 0;
    form.fill(entry);
    if (add && key && form.key_field >= 0) {
        FormField& f = form_fields[form.key_field];
        pad_copy(f.text, key, f.width);
    }
    if (add && form.add_start_field >= 0) form_current = static_cast<int16_t>(form.add_start_field);
    for (int i = 0; i < form.letter_count; ++i)
        st.last_letter[i] = form_fields[form.letters[i].entry].text[0];
    while (!st.leave) {
        draw_form(form, entry, add);
        st.redraw = false;
        while (!st.leave && !st.redraw) {
            if (form.show_keys)
                form.show_keys(st);
            else
                show_form_keys(form, st, add);
            // The entry the editor starts on (it wraps form_current into the form first).
            const int left = form_current >= form_count ? 0 : form_current < 0 ? form_count - 1
                                                                                 : form_current;
            form_last_result = edit_form();
            act(form, st, entry, form_last_result, left);
        }
    }
    if (st.end == FormEnd::left && st.saved) return FormEnd::saved;
    return st.end;
}
