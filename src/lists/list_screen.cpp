// The list screen shared by the list editors: drawing, the inner loop, the chosen number and the
// pending action, the remove question and the removal notice.
#include "lists/list_screen.h"

#include <cstring>
#include <string>

#include "lists/form_screen.h"
#include "telephony/line_state.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/timer.h"

namespace {

constexpr int INSTRUCTION_ROW = 17;
constexpr int PROMPT_ROW = 19;

bool available(const ListAction& action, const ListState& state) {
    return (!action.available || action.available()) &&
           (!action.available_now || action.available_now(state));
}

char digit_of(int number) { return number ? static_cast<char>('0' + number) : ' '; }

void draw_list_screen(const ListScreen& s, const ListState& st) {
    clear_area(0, 24, 0, 79);
    show_fkey(1, "Help        ", true);
    show_fkey(3, "Return      ", true);
    for (int i = 0; i < s.action_count; ++i)
        if (available(s.actions[i], st)) show_fkey(s.actions[i].key, s.actions[i].label, true);
    show_heading(s.title);
    show_status_line();
    s.draw_list();
    put_text(PROMPT_ROW, 0, ATTR_HEADING, s.prompt);
    const char field[2] = {digit_of(st.chosen), 0};
    set_field(0, PROMPT_ROW, s.field_column, 1, field);
    form_count = 1;
    form_current = 0;
    form_cursor = 0;
    form_insert = 0;
    form_attribute = ATTR_EDIT;
    if (s.start_message) {
        uint8_t attribute = ATTR_PLAIN;
        if (const char* message = s.start_message(attribute)) show_message(message, attribute);
    }
    flush_keys();
    set_cursor(PROMPT_ROW, s.field_column);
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
    clear_area(INSTRUCTION_ROW, INSTRUCTION_ROW, 0, 79);
    put_text(PROMPT_ROW, 0, ATTR_HEADING, s.prompt);
    draw_state_keys(s, st);
    if (st.pending >= 0) {
        put_text(INSTRUCTION_ROW, 3, ATTR_PLAIN, s.ask_sentence);
        put_text(INSTRUCTION_ROW, s.word_column, ATTR_PLAIN, s.actions[st.pending].word);
    } else if (st.chosen) {
        put_text(INSTRUCTION_ROW, 3, ATTR_PLAIN, "Press the desired function key.");
    } else {
        put_text(INSTRUCTION_ROW, 3, ATTR_PLAIN, s.choose_sentence);
    }
}

void run_pending(const ListScreen& s, ListState& st) {
    if (st.pending >= 0 && st.chosen) s.actions[st.pending].run(s, st, st.chosen);
}

// The number field was typed into: a digit chooses, a blank forgets, anything else is refused.
void take_number(const ListScreen& s, ListState& st) {
    char& c = form_fields[0].text[0];
    if (c == ' ') {
        st.chosen = 0;
    } else if (c >= '1' && c <= '9' && (!s.valid_number || s.valid_number(c - '0'))) {
        st.chosen = c - '0';
    } else {
        c = digit_of(st.chosen);
    }
    run_pending(s, st);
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
    } else if (s.each_pass) {
        s.each_pass();
    }
    form_changed = 0;
    form_last_result = edit_form();
    switch (form_last_result) {
        case FORM_NEXT:
        case FORM_PREV:
        case FORM_CHANGED:
        case FORM_CLEARED: take_number(s, st); break;
        case FORM_F1:
            show_help_keeping_form(s.help_topic);
            st.redraw = true;
            break;
        case FORM_F3:
            if (!st.chosen || ask_yes_no(ASK_RETURN, "")) st.leave = true;
            st.redraw = true;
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
            if (form_last_result >= FORM_F1 && form_last_result <= FORM_F10)
                action_key(s, st, form_last_result - FORM_F1 + 1);
            break;
    }
}

}  // namespace

void list_clear_choice(ListState& state) {
    state.chosen = 0;
    state.pending = state.standing;
    form_fields[0].text[0] = ' ';
}

void list_open_form(const ListScreen& screen, ListState& state, int number) {
    if (run_entry_form(*screen.form, number, screen.is_empty(number)) == FormEnd::leave_screen)
        state.leave = true;
    state.chosen = 0;
    state.pending = state.standing;
    state.redraw = true;
}

void list_remove(const ListScreen& screen, ListState& state, int number) {
    if (screen.remove_refusal) {
        if (const char* refusal = screen.remove_refusal(number)) {
            show_message(refusal, ATTR_ERROR);
            return;
        }
    }
    if (screen.is_empty(number)) {
        state.removed = true;
        list_clear_choice(state);
        return;
    }
    clear_area(INSTRUCTION_ROW, INSTRUCTION_ROW, 0, 79);
    state.redraw = true;
    if (ask_yes_no(ASK_REMOVE_THIS, screen.entry_word)) {
        screen.blank(number);
        screen.write();
        state.removed = true;
    }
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
