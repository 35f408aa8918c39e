// The prepared-message chooser of a call. It is a modal step inside the conversation loop: while
// it waits only the keyboard and the interval timer count; telephone events stay in the event
// word for the conversation to handle when the step returns.
#include "conversation/prepared_message_chooser.h"

#include <cstring>

#include "conversation/conversation_screen.h"
#include "conversation/transcript.h"
#include "lists/prepared_message_editor.h"
#include "platform/console.h"
#include "store/disk.h"
#include "state/lists.h"
#include "telephony/call_progress.h"
#include "state/line_state.h"
#include "ui/disk_error_dialog.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/timer.h"

namespace {

constexpr int CHOOSER_TIME = 1500;  // 15 seconds, not restarted by keys
constexpr int FIELD_ROW = 19;
constexpr int FIELD_COLUMN = 50;

void stop_timer() { timer_running = 0; }

void draw_chooser() {
    draw_prepared_message_list(3);
    clear_area(16, 20, 0, 79);
    clear_area(22, 24, 0, 79);
    put_text(FIELD_ROW, 29, ATTR_HEADING, "Prepared Msg Number [ ]");
    set_cursor(FIELD_ROW, FIELD_COLUMN);
    show_fkey(3, "Return      ", true);
}

void draw_instruction(int chosen) {
    clear_area(17, 17, 0, 79);
    if (chosen) {
        show_fkey(6, "Speak Message", true);
        put_text(17, 25, ATTR_PLAIN, "Press F6 to speak the message.");
    } else {
        show_fkey(6, "             ", false);
        put_text(17, 11, ATTR_PLAIN,
                 "Type the number of the Prepared Message that you want spoken.");
    }
    refresh_screen();
}

// Sleeps until a key is waiting or the timer has run out; true for the time-out.
bool wait_key_or_timeout() {
    while (peek_key() < 0) {
        poll_timer();
        if (event_flags & EV_TIMER) return true;
        platform::idle_wait(timer_wait_ms());
    }
    return false;
}

void speak_own_message(int number) {
    char text[sizeof prepared_messages[0].text];
    std::memcpy(text, prepared_messages[number - 1].text, sizeof text);
    text[sizeof text - 1] = 0;
    trim_trailing(text);
    if (prepared_message_steps.speak_text) prepared_message_steps.speak_text(text, 'm');
}

}  // namespace

int choose_prepared_message() {
    start_timer(CHOOSER_TIME);
    draw_chooser();
    int chosen = 0;
    for (;;) {
        draw_instruction(chosen);
        if (wait_key_or_timeout()) {
            stop_timer();
            clear_event(EV_TIMER);
            return 0;
        }
        const int key = read_key();
        const int c = key_char(key);
        if (c >= '1' && c <= '9') {
            if (prepared_message_choosable(c - '0')) chosen = c - '0';
            const char shown[2] = {chosen ? static_cast<char>('0' + chosen) : ' ', 0};
            put_text(FIELD_ROW, FIELD_COLUMN, ATTR_EDIT, shown);
        } else if (key_scan(key) == SCAN_F3) {
            stop_timer();
            return 0;
        } else if (key_scan(key) == SCAN_F6 && chosen) {
            stop_timer();
            return chosen;
        }
    }
}

void prepared_message_step() {
    Call& call = conversation_call();
    const int number = choose_prepared_message();
    draw_conversation_screen();
    redraw_transcript();
    show_other_area(call);
    if (number) {
        call.last_message[0] = 0;
        paragraph_at_once();
        if (number >= HELP_MESSAGE_FIRST) {
            while (show_help_message(number - HELP_MESSAGE_FIRST, true)) disk_error_dialog();
        } else {
            speak_own_message(number);
        }
    }
    if (event_flags & EV_SPEECH_DONE) {
        clear_event(EV_SPEECH_DONE);
        restore_line_events();
    }
}
