// The list screen shared by the list editors: drawing, the inner loop, the chosen number (or the
// typed key) and the pending action, the pages of a long list, the remove question and the
// removal notice.
#include "lists/list_screen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "lists/form_screen.h"
#include "state/line_state.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/timer.h"

namespace {

constexpr const char* BLANK_LABEL = "            ";

bool available(const ListAction& action, const ListState& state) {
    return (!action.available || action.available()) &&
           (!action.available_now || action.available_now(state));
}
bool text_key(const ListScreen& s) { return s.find_entry != nullptr; }
bool paged(const ListScreen& s) { return s.draw_page != nullptr; }

// Nothing stands on the message line (a refusal or notice shown by the last action stays).
bool message_line_empty() {
    for (int c = 0; c < 80; ++c)
        if (cell_char(22, c) != ' ') return false;
    return true;
}

char digit_of(int number) { return number ? static_cast<char>('0' + number) : ' '; }

// A number is chosen, or a key typed.
bool has_choice(const ListScreen& s, const ListState& st) {
    return text_key(s) ? !is_blank(st.key) : st.chosen != 0;
}

// The page shown, with the mark of the entry saved last when it is on it, and the paging keys.
void draw_list_page(const ListScreen& s, ListState& st) {
    st.last_page = s.draw_page(st.page);
    if (st.landed >= 0 && s.page_of(st.landed) == st.page) s.mark(st.landed, ListMark::landed);
    const bool up = st.page > 0, down = st.page < st.last_page;
    show_fkey(7, up ? "Page Up     " : BLANK_LABEL, up);
    show_fkey(8, down ? "Page Down   " : BLANK_LABEL, down);
}

void draw_list_screen(const ListScreen& s, ListState& st) {
    clear_area(0, 24, 0, 79);
    show_fkey(1, "Help        ", true);
    show_fkey(3, "Return      ", true);
    for (int i = 0; i < s.action_count; ++i)
        if (available(s.actions[i], st)) show_fkey(s.actions[i].key, s.actions[i].label, true);
    show_heading(s.title);
    show_status_line();
    if (paged(s)) {
        draw_list_page(s, st);
    } else {
        s.draw_list();
    }
    put_text(s.field_row, s.prompt_column, ATTR_HEADING, s.prompt);
    if (text_key(s)) {
        st.form.set_field(0, s.field_row, s.field_column, s.field_width, st.key);
    } else {
        const char field[2] = {digit_of(st.chosen), 0};
        st.form.set_field(0, s.field_row, s.field_column, 1, field);
    }
    st.form.count = 1;
    st.form.current = 0;
    st.form.cursor = 0;
    st.form.insert = 0;
    st.form.attribute = ATTR_EDIT;
    if (s.start_message) {
        uint8_t attribute = ATTR_PLAIN;
        if (const char* message = s.start_message(attribute)) show_message(message, attribute);
    }
    flush_keys();
    set_cursor(s.field_row, s.field_column);
}

// The labels of the actions whose availability follows the screen's state.
void draw_state_keys(const ListScreen& s, const ListState& st) {
    for (int i = 0; i < s.action_count; ++i) {
        const ListAction& a = s.actions[i];
        if (!a.available_now) continue;
        if (available(a, st)) {
            show_fkey(a.key, a.label, true);
        } else {
            const std::string blank(std::strlen(a.label), ' ');
            show_fkey(a.key, blank.c_str(), false);
        }
    }
}

void draw_instruction(const ListScreen& s, const ListState& st) {
    const int row = s.instruction_row;
    clear_area(row, row, 0, 79);
    put_text(s.field_row, s.prompt_column, ATTR_HEADING, s.prompt);
    draw_state_keys(s, st);
    if (st.pending >= 0) {
        put_text(row, s.ask_column, ATTR_PLAIN, s.ask_sentence);
        put_text(row, s.word_column, ATTR_PLAIN, s.actions[st.pending].word);
    } else if (text_key(s) ? st.entered : st.chosen != 0) {
        put_text(row, 3, ATTR_PLAIN, "Press the desired function key.");
    } else {
        put_text(row, 3, ATTR_PLAIN, s.choose_sentence);
    }
}

// Runs the pending action once there is something to run it on: the chosen number, or the entry
// the typed key names (-1 when it names none).
void run_pending(const ListScreen& s, ListState& st) {
    if (st.pending < 0 || !has_choice(s, st)) return;
    const int number = text_key(s) ? s.find_entry(st.key) : st.chosen;
    s.actions[st.pending].run(s, st, number);
}

// The number field was typed into: a digit chooses, a blank forgets, anything else is refused.
void take_number(const ListScreen& s, ListState& st) {
    char& c = st.form.fields[0].text[0];
    if (c == ' ') {
        st.chosen = 0;
    } else if (c >= '1' && c <= '9' && (!s.valid_number || s.valid_number(c - '0'))) {
        st.chosen = c - '0';
    } else {
        c = digit_of(st.chosen);
    }
    run_pending(s, st);
}

// The mark of the entry saved last goes once the key is typed into.
void forget_landed(const ListScreen& s, ListState& st) {
    if (st.landed < 0) return;
    if (s.page_of(st.landed) == st.page) s.mark(st.landed, ListMark::none);
    st.landed = -1;
}

// The key field was left or typed into: only Enter confirms a key, and only a key that is there.
void take_key(const ListScreen& s, ListState& st, FormResult result) {
    if (result == FORM_CHANGED || result == FORM_CLEARED) {
        st.entered = false;
        if (paged(s)) forget_landed(s, st);
        return;
    }
    if (result != FORM_NEXT || st.form.last_scan != SCAN_ENTER) {
        st.form.cursor = st.form.saved_cursor;
        return;
    }
    if (is_blank(st.key)) return;
    st.entered = true;
    run_pending(s, st);
}

void turn_page(const ListScreen& s, ListState& st, int step) {
    const int page = std::clamp(st.page + step, 0, st.last_page);
    if (page == st.page) return;
    st.page = page;
    draw_list_page(s, st);
}

void action_key(const ListScreen& s, ListState& st, int key) {
    for (int i = 0; i < s.action_count; ++i) {
        if (s.actions[i].key != key || !available(s.actions[i], st)) continue;
        if (s.actions[i].at_once) {
            s.actions[i].run(s, st, st.chosen);
            return;
        }
        st.pending = i;
        run_pending(s, st);
        return;
    }
}

void list_pass(const ListScreen& s, ListState& st) {
    draw_instruction(s, st);
    if (st.removed) {
        announce(s.announce_code);
        st.removed = false;
    } else if (s.each_pass && message_line_empty()) {
        s.each_pass();
    }
    Form& form = st.form;
    form.changed = 0;
    const FormResult result = form.last_result = edit_form(form);
    if (text_key(s)) std::memcpy(st.key, form.fields[0].text, sizeof st.key);
    switch (result) {
        case FORM_NEXT:
        case FORM_PREV:
        case FORM_CHANGED:
        case FORM_CLEARED:
            if (text_key(s)) {
                take_key(s, st, result);
            } else {
                take_number(s, st);
            }
            break;
        case FORM_F1:
            show_help_keeping_form(s.help_topic);
            st.redraw = true;
            break;
        case FORM_F3:
            if (!has_choice(s, st) || ask_yes_no(ASK_RETURN, "")) st.leave = true;
            st.redraw = true;
            break;
        case FORM_PGUP:
        case FORM_PGDN:
            if (paged(s)) turn_page(s, st, result == FORM_PGUP ? -1 : 1);
            break;
        case FORM_LINE_EVENT:
            st.redraw = true;
            event_flags = 0;
            if (s.line_event_stops_timer) {
                timer_running = 0;
                line_attention = 0;
            }
            break;
        case FORM_ATTENTION: line_attention = 0; break;
        default:
            if (paged(s) && (result == FORM_F7 || result == FORM_F8)) {
                turn_page(s, st, result == FORM_F7 ? -1 : 1);
            } else if (result >= FORM_F1 && result <= FORM_F10) {
                action_key(s, st, result - FORM_F1 + 1);
            }
            break;
    }
}

}  // namespace

void list_clear_choice(ListState& state) {
    state.chosen = 0;
    state.pending = state.standing;
    state.key[0] = 0;
    state.entered = false;
    FormField& field = state.form.fields[0];
    std::memset(field.text, ' ', static_cast<size_t>(std::max<int16_t>(field.width, 1)));
    state.form.cursor = 0;
}

void list_open_form(const ListScreen& screen, ListState& state, int number) {
    bool add = false;
    if (text_key(screen)) {
        add = number < 0;
        if (add) number = screen.free_entry();
        if (number < 0) {
            show_message(screen.full_refusal, ATTR_ERROR);
            list_clear_choice(state);
            return;
        }
    } else {
        add = screen.is_empty(number);
    }
    const FormScreen& form = *screen.form;
    const FormEnd end = run_entry_form(form, number, add, text_key(screen) ? state.key : nullptr);
    if (end == FormEnd::leave_screen) state.leave = true;
    if (end != FormEnd::left && paged(screen)) {
        state.landed = form.landed ? form.landed(number) : number;
        state.page = screen.page_of(state.landed);
    }
    list_clear_choice(state);
    state.redraw = true;
}

void list_remove(const ListScreen& screen, ListState& state, int number) {
    const char* refusal = nullptr;
    if (text_key(screen) && number < 0) {
        refusal = screen.not_found_refusal;
    } else if (screen.remove_refusal) {
        refusal = screen.remove_refusal(number);
    }
    if (refusal) {
        show_message(refusal, ATTR_ERROR);
        list_clear_choice(state);
        return;
    }
    if (screen.is_empty(number)) {
        state.removed = true;
        list_clear_choice(state);
        return;
    }
    clear_area(screen.instruction_row, screen.instruction_row, 0, 79);
    if (paged(screen)) {
        state.page = screen.page_of(number);
        draw_list_page(screen, state);
        screen.mark(number, ListMark::removing);
    }
    state.redraw = true;
    if (ask_yes_no(ASK_REMOVE_THIS, screen.entry_word)) {
        screen.blank(number);
        screen.write();
        state.removed = true;
        state.landed = -1;
    }
    state.form.cursor = 0;
    if (!yes_no_interrupted) list_clear_choice(state);
}

void run_list_screen(const ListScreen& screen) {
    ListState state;
    state.standing = screen.standing_action;
    state.pending = state.standing;
    while (!state.leave) {
        draw_list_screen(screen, state);
        state.redraw = false;
        while (!state.redraw && !state.leave) list_pass(screen, state);
    }
}
