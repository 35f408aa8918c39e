// The conversation screen: the user's typing lines, the other party's words, and the call's
// events handled one per turn until the call ends. Owner of the conversation state. The same
// loop runs every kind of call: a normal call (dialled, answered by hand, joined), an automatic
// call and an emergency call, the last two without typing lines.
#include "conversation/conversation_screen.h"

#include <cstring>
#include <string>

#include "conversation/captioned_call.h"
#include "conversation/caller_line.h"
#include "conversation/conversation_help.h"
#include "conversation/call_notices.h"
#include "conversation/introduction.h"
#include "conversation/save_conversation_dialog.h"
#include "conversation/spelling.h"
#include "conversation/text_call.h"
#include "conversation/transcript.h"
#include "platform/console.h"
#include "store/disk.h"
#include "telephony/call_progress.h"
#include "state/line_state.h"
#include "telephony/speech.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/timer.h"

ConversationHooks conversation_hooks;

namespace {

// The call of the conversation in progress (one at a time).
Call the_call;

// Auto-answer calls: 5-second periods without a key.
int16_t silence_count = 0;

// The user's two typing lines (none on an automatic or emergency call), kept for the call.
Form typing;

constexpr const char* HUNG_UP_NOTICE = "The other person may have Hung Up.";
constexpr const char* NOT_SPOKEN_NOTICE = "Not spoken: press F6 to say the rest.";
constexpr const char* ENDED_BY_FAR_END = "The call was ended by the other phone.";
// The other phone ended the call: the user is told so before anything is asked, with the
// reason when the line knows it.
bool ended_by_far_end = false;
uint16_t end_reason = 0;

const char* far_end_notice_text() {
    switch (end_reason) {
        case CALL_END_FAR_HEARD_NOTHING: return "The call was ended by the other phone: no sound reached it.";
        case CALL_END_NOTHING_HEARD: return "The call was ended: no sound came from the other phone.";
        case CALL_END_HELD_TOO_LONG: return "The call was ended: the other phone held it too long.";
        case CALL_END_LINE_LOST: return "The call was ended: the line to the other phone was lost.";
        default: return ENDED_BY_FAR_END;
    }
}
constexpr const char* BLANK_LABEL = "            ";
constexpr int SILENCE_PERIOD = 500;
constexpr int SILENT_PERIODS_TO_END = 12;
constexpr int LAST_NOTICE_PAUSE = 350;
constexpr int TYPING_WIDTH_1 = 75;
constexpr int TYPING_WIDTH_2 = 80;

// Labels are 12 characters wide.
void label(int key, const char* text, bool shown) {
    if (!shown) {
        show_fkey(key, BLANK_LABEL, false);
        return;
    }
    char padded[13];
    pad_copy(padded, text, 12);
    show_fkey(key, padded, true);
}

bool typing_blank() { return is_blank(typing.fields[0].text) && is_blank(typing.fields[1].text); }

void empty_typing_lines() {
    typing.set_field(0, 19, 5, TYPING_WIDTH_1, "", true);
    typing.set_field(1, 20, 0, TYPING_WIDTH_2, "");
}

void set_up_typing(bool with_lines) {
    empty_typing_lines();
    typing.count = static_cast<int16_t>(with_lines ? 2 : 0);
    typing.current = 0;
    typing.cursor = 0;
    typing.insert = 0;
    set_cursor_shape(CURSOR_HIDDEN);
}

void label_f6_go_ahead() { show_fkey(6, LABEL_GO_AHEAD, true); }

void speech_done_check() {
    if (event_flags & EV_SPEECH_DONE) {
        clear_event(EV_SPEECH_DONE);
        restore_line_events();
    }
}

// A message-line text drawn as show_message draws it, but without emptying the keyboard: the
// user goes on typing while it stands.
void draw_notice(const char* text, uint8_t attribute) {
    clear_area(22, 22, 0, 79);
    const int length = static_cast<int>(std::strlen(text));
    const int start = 40 - length / 2;
    put_text(22, start, attribute, text);
    put_char(22, start - 2, attribute + ATTR_BLINK, '*');
    put_char(22, start + length + 1, attribute + ATTR_BLINK, '*');
    refresh_screen();
}

bool hangup_notice_shown() {
    const int start = 40 - static_cast<int>(std::strlen(HUNG_UP_NOTICE)) / 2;
    for (int i = 0; HUNG_UP_NOTICE[i] != 0; ++i)
        if (cell_char(22, start + i) != static_cast<uint8_t>(HUNG_UP_NOTICE[i])) return false;
    return true;
}

void clear_hangup_notice(Call& call) {
    call.hangup_notice = false;
    clear_area(22, 22, 0, 79);
    refresh_screen();
}

void restart_silence_timer() {
    clear_event(EV_TIMER);
    start_timer(SILENCE_PERIOD);
}

void speak_typed_text(Call& call) {
    if (!normal_call() || (intro_in_progress && call.message_delivery == 0)) return;
    if (typing_blank()) {
        if (!intro_in_progress) {
            speak_text(" (Go Ahead).  ", 'm');
            paragraph_at_once();
        }
    } else {
        call.something_said = true;
        char line1[TYPING_WIDTH_1 + 1], line2[TYPING_WIDTH_2 + 1];
        std::memcpy(line1, typing.fields[0].text, TYPING_WIDTH_1);
        line1[TYPING_WIDTH_1] = 0;
        std::memcpy(line2, typing.fields[1].text, TYPING_WIDTH_2);
        line2[TYPING_WIDTH_2] = 0;
        std::snprintf(call.last_message, sizeof call.last_message, "%s%s", line1, line2);
        empty_typing_lines();
        // The cursor and the far end's line start again before the speech: keys typed while it
        // plays begin the next line, on the screen and on the far end's.
        typing.current = 0;
        typing.cursor = 0;
        end_sent_line(typing);
        if (call.message_delivery == 1)
            deliver_message(call);
        else
            speak_text(call.last_message, 'm');
        if (!intro_in_progress) label_f6_go_ahead();
    }
    speech_done_check();
}

void auto_answer_off(Call& call) {
    call_state &= static_cast<uint8_t>(~AUTO_ANSWER);
    set_up_typing(true);
    intro_in_progress = true;
    draw_conversation_screen();
    redraw_transcript();
    run_introduction(call, 1);
}

// After its three passes an emergency call stays open as a conversation: the typing lines come
// up and the other party's keys are spelled.
void keep_emergency_call_open(Call& call) {
    call.emergency_open = true;
    set_up_typing(true);
    draw_conversation_screen();
    redraw_transcript();
    show_other_area(call);
    refresh_screen();
}

void page(int32_t to) {
    show_transcript_from(to);
    redraw_transcript();
}

// The words of the user's text that the far end cut off before the line played them go back
// into the typing lines, in front of anything typed since, so that the user sees what was not
// heard and F6 sends it again, and the message line says so. The transcript keeps only what was
// spoken, and Say Again repeats only that.
void give_back_unspoken_words(Call& call) {
    if (user_text_first == 0 || last_kind != 'm' || !normal_call()) return;
    const int16_t spoken = spoken_index;
    bool in_text = false;
    for (int16_t slot = user_text_first; slot != word_write; slot = next_slot(slot))
        in_text |= slot == spoken;
    if (!in_text && !speaking) return;
    std::string heard, unspoken;
    bool after = !in_text;
    for (int16_t slot = user_text_first; slot != word_write; slot = next_slot(slot)) {
        (after ? unspoken : heard) += word_ring[slot] + (unheard_word(slot) ? 1 : 0);
        if (slot == spoken) after = true;
    }
    forget_user_text();
    while (!unspoken.empty() && unspoken.back() == ' ') unspoken.pop_back();
    if (unspoken.empty()) return;
    // Say Again repeats what the other person heard; the rest is for F6.
    while (!heard.empty() && heard.back() == ' ') heard.pop_back();
    std::snprintf(call.last_message, sizeof call.last_message, "%s", heard.c_str());
    char typed[TYPING_WIDTH_1 + TYPING_WIDTH_2 + 1];
    std::memcpy(typed, typing.fields[0].text, TYPING_WIDTH_1);
    std::memcpy(typed + TYPING_WIDTH_1, typing.fields[1].text, TYPING_WIDTH_2);
    typed[TYPING_WIDTH_1 + TYPING_WIDTH_2] = 0;
    std::string all = unspoken;
    std::string rest = typed;
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    if (!rest.empty()) all += " " + rest;
    if (all.size() > TYPING_WIDTH_1 + TYPING_WIDTH_2) all.resize(TYPING_WIDTH_1 + TYPING_WIDTH_2);
    typing.set_field(0, 19, 5, TYPING_WIDTH_1, all.substr(0, TYPING_WIDTH_1).c_str(), true);
    typing.set_field(1, 20, 0, TYPING_WIDTH_2, all.size() > TYPING_WIDTH_1 ? all.substr(TYPING_WIDTH_1).c_str() : "");
    typing.current = all.size() >= TYPING_WIDTH_1 ? 1 : 0;
    typing.cursor = static_cast<int16_t>(all.size() >= TYPING_WIDTH_1 ? all.size() - TYPING_WIDTH_1 : all.size());
    show_message(NOT_SPOKEN_NOTICE, ATTR_EDIT);
    refresh_screen();
}

void far_text_event(Call& call) {
    const bool typed = (event_flags & EV_TEXT) && show_far_text(call);
    const bool captioned = (event_flags & EV_CAPTION) && show_captions(call);
    if (!typed && !captioned) return;
    if (call.hangup_notice) clear_hangup_notice(call);
    if (auto_answer_call()) {
        restart_silence_timer();
        silence_count = 0;
    }
}

// The rows of the free conversation's event table (conversation/line_events.h).

Then far_words_shown(Call& call) {
    far_text_event(call);
    tty_ends_introduction(call);
    // Captioned words end the introduction's wait for an answer: it runs to see them.
    if (!(event_flags & static_cast<uint16_t>(~EV_FAR_WORDS)) && !(intro_in_progress && call.caption_heard))
        return Then::end_turn;
    return Then::next_row;
}

Then introduction_turn(Call& call) {
    if (!intro_in_progress) return Then::next_row;
    if ((event_flags & EV_KEY) && call.hangup_notice) clear_hangup_notice(call);
    run_introduction(call, 0);
    if (!intro_in_progress && auto_answer_call()) restart_silence_timer();
    if (!intro_in_progress && !call.call_ending && emergency_call()) keep_emergency_call_open(call);
    return Then::end_turn;
}

Then speech_done(Call&) {
    speech_done_check();
    return Then::end_turn;
}

Then silence_period(Call& call) {
    clear_event(EV_TIMER);
    if (auto_answer_call()) {
        if (++silence_count < SILENT_PERIODS_TO_END) {
            start_timer(SILENCE_PERIOD);
        } else {
            call.call_ending = true;
            timer_running = 0;
        }
    }
    return Then::end_turn;
}

Then words_played(Call&) {
    // Words reported as played were heard before any key now waiting: they go into the
    // transcript first, or showing them would move the word just keyed there from the
    // other party's line, ahead of what was said before it.
    clear_event(EV_SPEECH_PROGRESS);
    transcribe_spoken(spoken_index);
    return Then::end_turn;
}

Then second_ring(Call&) {
    // A second call is not taken during a conversation.
    clear_event(EV_RING);
    return Then::end_turn;
}

Then far_keys_spelled(Call& call) {
    clear_event(EV_KEY);
    if (call.hangup_notice) clear_hangup_notice(call);
    call.something_said = true;
    process_keys(call, key_write_index);
    if (auto_answer_call()) {
        restart_silence_timer();
        silence_count = 0;
    }
    show_other_area(call);
    return Then::end_turn;
}

Then far_end_heard(Call& call) {
    clear_event(EV_ACTIVITY);
    transcribe_spoken(spoken_index);
    give_back_unspoken_words(call);
    pass_unshown_words();
    wait_speech_idle();
    // A stopped text reports no end: keys are enabled again here.
    restore_line_events();
    paragraph_at_once();
    return Then::end_turn;
}

Then other_bits_dropped(Call&) {
    event_flags = 0;
    return Then::end_turn;
}

// One telephone event of the free conversation.
void line_event(Call& call) { conversation_events().take(call); }

void line_event_of_the_call() { line_event(the_call); }

enum class Turn { go_on, leave_at_once };

Turn act_on(Call& call, FormResult r) {
    const bool normal = normal_call();
    switch (r) {
        case FORM_NEXT:
            if (typing.last_scan == SCAN_ENTER || typing.last_scan == SCAN_TAB)
                ++typing.current;
            else
                typing.cursor = typing.saved_cursor;
            break;
        case FORM_PREV:
            if (typing.last_scan == SCAN_TAB)
                --typing.current;
            else
                typing.cursor = typing.saved_cursor;
            break;
        case FORM_CHANGED:
            if (normal) line_tone(1300, 0, 1, 2);
            break;
        case FORM_CLEARED: break;
        case FORM_F1:
            // Not during the introduction, which may put a question to the user.
            if (normal && !intro_in_progress) conversation_help(call, line_event_of_the_call);
            break;
        case FORM_F2:
            if (intro_in_progress || !normal) break;
            if (call.last_message[0] != 0) {
                paragraph_at_once();
                speak_text(call.last_message, 'm');
            }
            speech_done_check();
            break;
        case FORM_F3:
            if (emergency_call() && !call.emergency_open) return Turn::leave_at_once;
            if (normal) set_voice(VOICE_SOFTER);
            break;
        case FORM_F4:
            if (emergency_call() && !call.emergency_open) return Turn::leave_at_once;
            if (auto_answer_call())
                auto_answer_off(call);
            else
                set_voice(VOICE_LOUDER);
            break;
        case FORM_F5:
            if (call.emergency_open) {
                repeat_emergency_message(call);
                break;
            }
            if (intro_in_progress || !normal || !conversation_hooks.prepared_message_step) break;
            if (conversation_hooks.prepared_message_available &&
                !conversation_hooks.prepared_message_available())
                break;
            conversation_hooks.prepared_message_step();
            break;
        case FORM_F6: speak_typed_text(call); break;
        case FORM_F7:
        case FORM_PGUP:
            if (transcript_active && normal && view_bottom >= 12)
                page(view_bottom - 10 < 11 ? 11 : view_bottom - 10);
            break;
        case FORM_F8:
        case FORM_PGDN:
            if (transcript_active && normal)
                page(view_bottom + 10 > line_count - 1 ? line_count - 1 : view_bottom + 10);
            break;
        case FORM_F9:
            if (transcript_active && normal && view_bottom != line_count - 1) page(line_count - 1);
            break;
        case FORM_ALT_F10:
            if (auto_answer_call()) break;
            if (intro_in_progress) {
                call.hangup_requested = true;
                run_introduction(call, 0);
            } else {
                call.call_ending = true;
            }
            break;
        case FORM_ATTENTION:
            if (line_attention == HANG_UP_CERTAIN) {
                // The other end is gone: the call ends as the user's hang-up ends it, with no
                // goodbye spoken to nobody.
                line_attention = 0;
                end_reason = hang_up();
                if (intro_in_progress) abandon_introduction(call);
                call.hangup_requested = false;
                call.call_ending = true;
                ended_by_far_end = true;
                break;
            }
            if (!emergency_call() || call.emergency_open) call.hangup_notice = true;
            line_attention = 0;
            break;
        case FORM_LINE_EVENT: line_event(call); break;
        default: break;
    }
    return Turn::go_on;
}

}  // namespace

void far_text_event() { far_text_event(the_call); }

int keep_conversation_alive() {
    Call& call = the_call;
    if (line_attention == HANG_UP_CERTAIN) return 1;
    for (int key; (key = peek_key()) >= 0;) {
        const int scan = key_scan(key);
        if (scan == SCAN_ALT_F10) {
            if (auto_answer_call()) {
                read_key();
                continue;
            }
            // A script that may not be hung up keeps the key for its end.
            return intro_in_progress && !intro_may_hang_up() ? 0 : 1;
        }
        if (emergency_call() && (scan == SCAN_F3 || scan == SCAN_F4)) return 1;
        if (auto_answer_call() && scan == SCAN_F4) return 1;
        // Function keys wait for the conversation loop; typing is echoed at once.
        const bool function_key = (scan >= SCAN_F1 && scan <= SCAN_F10) || scan == SCAN_PGUP ||
                                  scan == SCAN_PGDN;
        if (!normal_call() || typing.count == 0 || function_key) return 0;
        read_key();
        const FormResult r = form_key(typing, key, false);
        if (r == FORM_NEXT || r == FORM_PREV || r == FORM_CHANGED || r == FORM_CLEARED) act_on(call, r);
        // On a text call the far end reads each key as it is typed, the wait or not.
        send_typing_changes(typing);
    }
    return 0;
}

namespace {

// Everything a conversation leaves behind, so that the next one starts clean.
void reset_for_next_conversation() {
    ended_by_far_end = false;
    end_reason = 0;
    timer_running = 0;
    line_attention = 0;
    restart_speech_output();
    spoken_index = 0;
    clear_transcript();
    key_read_index = 0;
    key_write_index = 0;
    event_flags = 0;
    far_end_interrupted = false;
    flush_keys();
}

void start_conversation(Call& call) {
    // What an earlier conversation left (one left at once with F3 or F4 skips the reset at its
    // end) must not reach this one.
    reset_for_next_conversation();
    call = Call{};
    silence_count = 0;
    start_spelling(call);
    typing.attribute = ATTR_CAPTION;
    clear_transcript_disk_full();
    intro_in_progress = true;
    set_up_typing(normal_call());
}

void wait_for_enter() {
    for (;;) {
        const int key = read_key();
        if (key_scan(key) == SCAN_ENTER) return;
    }
}

void wait_timer_expiry() {
    while (timer_running && !(event_flags & EV_TIMER)) {
        poll_timer();
        if (!(event_flags & EV_TIMER)) platform::console().wait(timer_wait_ms());
    }
    clear_event(EV_TIMER);
    timer_running = 0;
}

void end_conversation(Call& call) {
    clear_area(23, 24, 0, 79);
    refresh_screen();
    hang_up();
    end_captioned_call(call);
    if (!call.spelled_overflow.empty() || !is_blank(call.spelled_line.c_str())) {
        if (!call.spelled_overflow.empty()) add_other_line(call.spelled_overflow.c_str());
        if (!is_blank(call.spelled_line.c_str())) add_other_line(call.spelled_line.c_str());
        call.spelled_overflow.clear();
        call.spelled_line.clear();
        show_other_area(call);
    }
    if (call.key_word[0] != 0) {
        add_other_line(call.key_word);
        std::memset(call.key_word, 0, sizeof call.key_word);
        show_other_area(call);
    }
    finish_line();
    close_transcript();
    show_transcript_from(line_count - 1);
    const bool automatic = auto_answer_call();
    if (!automatic) count_conversations();
    const bool offered = call.something_said && transcript_active && transcript_opened && !transcript_disk_full;
    const bool list_full = !automatic && conversation_count >= MAX_CONVERSATIONS;
    // Nobody watches an automatic call; everyone else learns why the call is over. The save
    // question does not wait for it: the notice stands above the question, read together.
    const bool far_end_notice = ended_by_far_end && !automatic;
    if (far_end_notice && !(offered && !list_full)) {
        show_message(far_end_notice_text(), ATTR_EDIT);
        refresh_screen();
        pause_2_5_seconds();
    }
    int interrupted = 0;
    if (offered) {
        if (list_full) {
            show_message("Conversation list is FULL.  CAN NOT save this conversation.", ATTR_ERROR);
            call.end_notice = EndNotice::list_full;
        } else {
            interrupted = save_conversation_dialog(call, far_end_notice ? far_end_notice_text() : nullptr);
        }
    } else if (transcript_disk_full) {
        if (automatic) {
            const char message[] = "DISK FULL - CAN NOT save this message.  Press Enter (\x11\xc4\xc4\xd9) "
                                   "to continue.";
            show_message(message, ATTR_ERROR);
            call_state &= static_cast<uint8_t>(~AUTO_ANSWER);
            flush_keys();
            wait_for_enter();
        } else if (call.something_said) {
            show_message("DISK FULL - Conversation cannot be saved.", ATTR_ERROR);
            call.end_notice = EndNotice::disk_full;
        }
    }
    if (call.end_notice == EndNotice::saved) {
        if (conversation_count > 17) {
            if (conversation_count >= MAX_CONVERSATIONS)
                show_message("Conversation list is FULL.  Consider removing old conversations.",
                             ATTR_ERROR);
            else
                show_message("Conversation list is almost full.  Consider removing old conversations.",
                             ATTR_EDIT);
        } else {
            announce('C');
        }
    }
    if (!(interrupted && call.end_notice == EndNotice::none)) {
        if (call.end_notice == EndNotice::none) show_message("Please Wait", ATTR_WAIT);
        clear_event(EV_TIMER);
        start_timer(LAST_NOTICE_PAUSE);
        wait_timer_expiry();
    }
    reset_for_next_conversation();
}

}  // namespace

bool auto_answer_call() {
    const uint8_t state = call_state;
    return (state & AUTO_ANSWER) && (state & INCOMING);
}

bool emergency_call() {
    const uint8_t state = call_state;
    return (state & EMERGENCY) && !(state & INCOMING);
}

bool normal_call() { return !auto_answer_call() && (!emergency_call() || the_call.emergency_open); }

Call& conversation_call() { return the_call; }

const EventTable& conversation_events() {
    static const EventTable table{
        {LineEvent::far_words, EV_FAR_WORDS, 10, far_words_shown},
        {LineEvent::introduction, 0, 15, introduction_turn},
        {LineEvent::speech_done, EV_SPEECH_DONE, 20, speech_done},
        {LineEvent::silence, EV_TIMER, 30, silence_period},
        {LineEvent::words_played, EV_SPEECH_PROGRESS, 40, words_played},
        {LineEvent::far_keys, EV_KEY, 50, far_keys_spelled},
        {LineEvent::far_end_heard, EV_ACTIVITY, 60, far_end_heard},
        {LineEvent::second_ring, EV_RING, 70, second_ring},
        {LineEvent::other, 0, 99, other_bits_dropped},
    };
    return table;
}

void set_conversation_keys() {
    Call& call = the_call;
    if (call.call_ending || call.hangup_requested) return;
    const bool normal = normal_call();
    const bool automatic = auto_answer_call();
    const bool newest = view_bottom == line_count - 1;
    if (automatic) {
        show_fkey(10, BLANK_LABEL, false);
    } else {
        show_fkey(10, BLANK_LABEL, false);
        show_fkey(FKEY_ALT_F10, "Hang Up     ", true);
    }
    label(1, "Help", normal && !intro_in_progress && conversation_hooks.help_step);
    label(2, "Say Again", normal && call.last_message[0] != 0 && !is_blank(call.last_message) && !intro_in_progress);
    label(3, "Softer", normal && attenuation <= 8);
    label(4, automatic ? "AutoAns Off" : "Louder", automatic || (normal && attenuation > 0));
    const bool f5 = normal && !intro_in_progress && conversation_hooks.prepared_message_step &&
                    (!conversation_hooks.prepared_message_available ||
                     conversation_hooks.prepared_message_available());
    label(5, call.emergency_open ? "Emergency" : "Get Message", call.emergency_open || f5);
    const bool f6 = normal && (!intro_in_progress || call.message_delivery == 1);
    // While a message is being left (script 2 step 4) F6 speaks it and has no go-ahead to say.
    const bool leaving_message = intro_in_progress && call.message_delivery == 1;
    label(6, typing_blank() && !leaving_message ? LABEL_GO_AHEAD : "Speak Text", f6);
    label(7, "Page Up", normal && transcript_active && view_bottom >= 12);
    label(8, "Page Down", normal && transcript_active && !newest);
    label(9, "Current Page", normal && transcript_active && !newest);
}

void draw_conversation_screen() {
    Call& call = the_call;
    clear_area(0, 24, 0, 79);
    show_heading(emergency_call() ? "EMERGENCY CALL" : auto_answer_call() ? "AUTO ANSWER CALL" : "CONVERSATION");
    show_status_line();
    show_text_call_status();
    show_captions_status();
    draw_box(2, 0, 14, 80, true, false, "");
    if (!emergency_call() || call.emergency_open) put_text(16, 0, ATTR_HEADING, "Other: ");
    if (normal_call()) {
        draw_box(18, 0, 4, 80, false, true, "");
        put_text(18, 2, ATTR_HEADING, " Type Text Here ");
        put_text(19, 0, ATTR_HEADING, "\xcd\xcd\xcd>");
    } else {
        draw_box(21, 0, 1, 80, false, true, "");
    }
    set_conversation_keys();
    set_cursor_shape(CURSOR_HIDDEN);
}

void run_conversation() {
    Call& call = the_call;
    // Another ring must not open the incoming-call screen inside the conversation.
    const bool ring_screen_was_up = call_state & RING_SCREEN;
    call_state |= RING_SCREEN;
    flush_keys();
    start_conversation(call);
    set_voice(VOICE_INITIAL);
    if ((call_state & INCOMING) && go_off_hook() == -1) {
        // The line was not taken: there is no call to hold, and no transcript to keep.
        intro_in_progress = false;
        close_transcript();
        reset_for_next_conversation();
        if (!ring_screen_was_up) call_state &= static_cast<uint8_t>(~RING_SCREEN);
        return;
    }
    put_caller_in_transcript();
    start_text_call(call);
    start_captioned_call(call);
    run_introduction(call, 1);
    if (auto_answer_call()) restart_silence_timer();
    bool left_at_once = false;
    while (!call.call_ending && !left_at_once) {
        speech_done_check();
        set_conversation_keys();
        typing.changed = 0;
        left_at_once = act_on(call, edit_form(typing)) == Turn::leave_at_once;
        if (left_at_once) break;
        send_typing_changes(typing);
        speech_done_check();
        if (call.hangup_notice && !call.call_ending) {
            if (auto_answer_call() || call.emergency_open)
                call.call_ending = true;
            else if (disk_error_code)
                disk_error_code = 0;
            else if (!hangup_notice_shown())
                draw_notice(HUNG_UP_NOTICE, ATTR_EDIT);
        }
    }
    intro_in_progress = false;
    // An emergency call left at once keeps nothing: its transcript is closed, and the call's end
    // removes it.
    if (left_at_once) close_transcript();
    else end_conversation(call);
    if (!ring_screen_was_up) call_state &= static_cast<uint8_t>(~RING_SCREEN);
}

void conversation_reset() {
    Call& call = the_call;
    call = Call{};
    ended_by_far_end = false;
    end_reason = 0;
    silence_count = 0;
    spelling_reset();
    transcript_reset();
    caller_line_reset();
    call_notices_reset();
    introduction_reset();
    text_call_reset();
    captioned_call_reset();
    typing = Form{};
}
