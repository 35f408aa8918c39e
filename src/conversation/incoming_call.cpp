// The incoming-call screen: the alert frame, the user list box, the answering user's number, and
// the wait for F10, F2 or the second ring with auto answer on, ended when the rings stop. An
// answered call runs the conversation through the call steps; the User Now chosen here answers
// this call only.
#include "conversation/incoming_call.h"

#include "conversation/call_records.h"
#include "conversation/caller_line.h"

#include <cstdint>

#include "lists/user_list_editor.h"
#include "state/lists.h"
#include "telephony/call_progress.h"
#include "telephony/call_steps.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/timer.h"

namespace {

// Hundredths of a second after the last ring at which the caller has given up.
constexpr int32_t RING_GONE = 700;
constexpr int LIST_TOP = 6;
constexpr int FIELD_ROW = 18;
constexpr int FIELD_COLUMN = 51;
// F2's label is longer than the shared ones; its blank covers all of it.
constexpr const char* F2_LABEL = "Auto Answer ON";
constexpr const char* F2_BLANK = "              ";
// The line events the screen acts on; every other bit is cleared so that the editor waits again.
constexpr uint16_t SCREEN_EVENTS = EV_RING | EV_TIMER;

bool auto_answer_on() { return call_state & AUTO_ANSWER; }

void set_call_bits(uint8_t bits) { call_state.fetch_or(bits); }
void clear_call_bits(uint8_t bits) { call_state.fetch_and(static_cast<uint8_t>(~bits)); }

// F2 is offered while auto answer is off, there is a message to speak and room to keep one.
bool auto_answer_offered() {
    return !auto_answer_on() && !is_blank(auto_answer_message) &&
           unread_message_count < MAX_MESSAGES;
}

void show_user_number(Form& form) {
    const char digit[2] = {static_cast<char>(user_now >= 1 && user_now <= 9 ? '0' + user_now : ' '),
                           0};
    form.set_field(0, FIELD_ROW, FIELD_COLUMN, 1, digit);
    form.cursor = 0;
}

void draw_screen() {
    clear_area(0, 24, 0, 79);
    show_heading("INCOMING CALL");
    show_status_line();
    draw_alert_frame();
    draw_user_list_box(LIST_TOP);
    show_fkey(10, "Answer Phone", true);
    put_text(FIELD_ROW, 27, ATTR_HEADING, "Answer as User Number: [ ]");
    show_caller_line();
}

// A number typed into the field: a user with a name answers; anything else puts the User Now
// back into the field.
void choose_user(Form& form) {
    const char c = form.fields[0].text[0];
    const int n = c >= '1' && c <= '9' ? c - '0' : 0;
    if (n >= 1 && !user_entry_empty(n)) {
        user_now = static_cast<int16_t>(n);
        show_status_line();
    } else {
        show_user_number(form);
    }
    draw_user_list_box(LIST_TOP);
}

void run_step(void (*step)()) {
    if (step) step();
}

void answer() {
    clear_alert_frame();
    clear_event(EV_RING | EV_TIMER);
    timer_running = 0;
    run_step(call_steps.open_transcript);
    run_step(call_steps.run_conversation);
    run_step(call_steps.delete_transcript);
    line_idle();
    flush_keys();
    if (call_state & AUTO_ANSWER_SUSPENDED) {
        clear_call_bits(AUTO_ANSWER_SUSPENDED);
        set_call_bits(AUTO_ANSWER);
    }
}

}  // namespace

void incoming_call() {
    const int16_t user_before = user_now;
    if (!has_user_now()) {
        clear_event(EV_RING);
        return;
    }
    set_call_bits(INCOMING);
    clear_call_bits(EMERGENCY_NUMBER_MASK);
    learn_caller();
    incoming_call_rang();
    draw_screen();
    Form form;  // the answering user's number
    show_user_number(form);
    form.count = 1;
    form.current = 0;
    form.changed = 0;
    form.insert = 0;
    set_call_bits(RING_SCREEN);
    clear_event(EV_RING);
    start_timer(RING_GONE);
    int rings = 1;
    bool answer_now = false;
    for (;;) {
        show_fkey(2, auto_answer_offered() ? F2_LABEL : F2_BLANK, auto_answer_offered());
        form.last_result = edit_form(form);
        bool given_up = false;
        switch (form.last_result) {
            case FORM_LINE_EVENT:
                if (event_flags & EV_RING) {
                    clear_event(EV_RING);
                    start_timer(RING_GONE);
                    ++rings;
                }
                if (event_flags & EV_TIMER) {
                    clear_event(EV_TIMER);
                    timer_running = 0;
                    given_up = true;
                }
                clear_event(static_cast<uint16_t>(~SCREEN_EVENTS));
                break;
            case FORM_NEXT:
            case FORM_PREV:
            case FORM_CHANGED:
            case FORM_CLEARED: choose_user(form); break;
            case FORM_F2:
                if (auto_answer_offered()) {
                    set_call_bits(AUTO_ANSWER);
                    clear_call_bits(AUTO_ANSWER_SUSPENDED);
                    answer_now = true;
                }
                break;
            case FORM_F10:
                if (auto_answer_on()) {
                    clear_call_bits(AUTO_ANSWER);
                    set_call_bits(AUTO_ANSWER_SUSPENDED);
                }
                answer_now = true;
                break;
            case FORM_ATTENTION: line_attention = 0; break;
            default: break;
        }
        if (given_up) {
            note_missed_call();
            incoming_call_ended(false);
            break;
        }
        if (rings > 2) rings = 2;
        if (answer_now || (rings == 2 && auto_answer_on())) {
            answer();
            incoming_call_ended(true);
            break;
        }
    }
    user_now = user_before;
    event_flags = 0;
    timer_running = 0;
    clear_call_bits(RING_SCREEN);
}
