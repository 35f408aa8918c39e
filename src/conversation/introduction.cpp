// Owner of the introduction's position (script, step, variant) and its control flags. The
// introduction runs inside the conversation loop: it is started once and continued on every
// telephone event until it finishes, and then the free conversation begins or the call ends
// with a goodbye.
#include "conversation/introduction.h"

#include <cstring>
#include <vector>

#include "conversation/captioned_call.h"
#include "conversation/conversation_screen.h"
#include "conversation/spelling.h"
#include "conversation/text_call.h"
#include "conversation/tty_call.h"
#include "conversation/transcript.h"
#include "lists/emergency_call_screen.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "state/lists.h"
#include "telephony/call_progress.h"
#include "telephony/captions.h"
#include "telephony/driver.h"
#include "state/line_state.h"
#include "telephony/realtime_text.h"
#include "telephony/speech.h"
#include "ui/keys.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/timer.h"

namespace {

// Where the introduction stands: the script, its step, and the plain (0) or fuller (1) words.
int16_t script = 0;
int16_t step = 0;
int16_t variant = 0;
// The passes of an emergency call spoken so far.
int16_t emergency_passes = 0;

using Sentences = std::vector<const char*>;

constexpr int ANSWER_WAIT = 500;   // the hearing party's time to answer
constexpr int FOLLOW_WAIT = 300;   // the wait for a 1 or 2 after a star, or a # after a 0

// Script 0: the closing and general words.
const Sentences CLOSING = {"Please remember, I must type the words the computer will say. ",
                           "You will hear a clicking sound while I type. ",
                           "If you need help at any time, tell me. ", "We can start to talk now. "};
const Sentences APOLOGY = {"I am sorry. ", "I can not talk now. ", "Good bye. "};
const Sentences SKIPPED = {"OK. ", "We can start to talk now. "};

constexpr const char* THIS_IS = "This is (1). ";
constexpr const char* WITH_HELP =
    "You and I are talking, with the help of an OXU Personal Computer, because I have a (3). ";
constexpr const char* NOT_CALLED = "If you are not (2), press the star button, and then the 2 button. ";

// Script 1: a call answered by hand.
const Sentences ANSWERED = {THIS_IS, WITH_HELP, "Talking to me is easy. ",
                            "I will explain how, if you press the star button on your telephone. ",
                            "If you don't press the star button, I will repeat what I have said. "};
const Sentences ANSWERED_FULLER = {
    THIS_IS, WITH_HELP, "Talking to me is easy. ",
    "I will explain how, if you press the star button, which is usually found in the lower left "
    "corner of your telephone. ",
    "If you do not press the star button, I will repeat what I have said. "};

// Script 2: a dialled call, by step.
constexpr const char* PRESS_BUTTONS =
    "To talk to me, you will have to press the buttons on your touch-tone telephone. ";
constexpr const char* TRYING = "I am trying to reach (2). ";
const Sentences DIALLED = {THIS_IS, WITH_HELP, PRESS_BUTTONS, TRYING,
                           "If you are (2), please press the star button, and then the 1 button. ",
                           NOT_CALLED};
const Sentences DIALLED_FULLER = {
    THIS_IS, WITH_HELP, PRESS_BUTTONS, TRYING, "Are you (2)? ",
    "If the answer is yes, please press the star button, which is usually found in the lower left "
    "corner of the telephone key pad , and then press the 1 button. ",
    NOT_CALLED};
const Sentences MAY_I_SPEAK = {"If I may speak to (2), press the star button, and then the 1 button. ",
                               "If not, press the star button, and then the 2 button. "};
const Sentences CALL_THEM = {"Please call (2) to the telephone. ", "I will wait. "};
const Sentences HOLDING = {THIS_IS, "I am holding for (2). ",
                           "Please press the star button, and we can talk. "};
const Sentences LEAVE_MESSAGE = {"I would like to leave a message for (2). ",
                                 "If I may do this, press the star button, and then the 1 button. ",
                                 "If not, press the star button, and then the 2 button. "};
const Sentences TYPING_MESSAGE = {"Please wait while I type the message. "};
const Sentences THANK_YOU = {"Thank you very much. ", "Good bye. "};
const Sentences NOTHING = {};

// Script 3: an automatic call.
const Sentences LEAVE_NUMBER = {
    "Please leave your phone number, at the sound of the tone.",
    "To leave your number, press the buttons on your telephone, just as though you were calling "
    "your own number. "};

// Script 4: an emergency call.
const Sentences EMERGENCY_WHO = {"I have a (3). ", "I am talking with the help of my computer. ",
                                 THIS_IS, "I am at (4). ", "My telephone number is (5). "};

// Script 5: how to answer on the keypad.
const Sentences INSTRUCTIONS = {
    "To talk to me, spell your words, by pressing the buttons on your telephone. ",
    "Use the star button to put spaces between your words, just as you would use the space bar on "
    "a typewriter. ",
    "Press the star button two times at the end of a sentence, or a question. ",
    "If you understand how to talk to me, press the star button now. ",
    "If you don't press the star button, I will repeat what I have said. "};
const Sentences INSTRUCTIONS_FULLER = {
    "You must spell the words you want to say because I can not hear your voice. ",
    "To spell the word, dog, press, D, which is the three button, then press, O, which is the six "
    "button, and then, G, which is the four button. ",
    "After each word, press the star button. ",
    "The star button is usually found, in the lower left corner of the telephone key pad. ",
    "The star button makes a space, just as the space bar on a typewriter would. ",
    "Press the star button, two times, to end your sentences or questions, just as a period or a "
    "question mark would. ",
    "If you understand, press the star button now. ",
    "If you don't press the star button, I will repeat what I have said. "};

// Scripts 6 and 7: a user who can hear.
constexpr const char* SPEECH_ONLY =
    "You and I are talking, with the help of an OXU Personal Computer, because I have a speech "
    "impairment. ";
constexpr const char* YOU_MAY_SPEAK =
    "The words that I type are spoken to you by my computer, but you may speak to me in your "
    "normal voice, because I can hear you. ";
const Sentences HEARING_DIALLED = {THIS_IS, SPEECH_ONLY, YOU_MAY_SPEAK, TRYING,
                                   "May I please speak to (2)? "};
const Sentences HEARING_ANSWERED = {THIS_IS, SPEECH_ONLY, YOU_MAY_SPEAK,
                                    "Go ahead, when you are ready. "};

constexpr int MAX_SENTENCES = 8;

// The control flags; all are cleared when the introduction ends.
bool end_after_speech = false;
bool end_call_after = false;
bool star_pending = false;
bool zero_pending = false;
bool speak_again = false;
bool closing_words = false;
// The timer the end of the speech starts: a delivered message gives its own.
int32_t after_speech_wait = ANSWER_WAIT;
// The step being spoken may be hung up on.
bool may_hang_up_now = true;

const Sentences& step_sentences() {
    const bool fuller = variant == 1;
    switch (script) {
        case 0: return step == 0 ? CLOSING : step == 1 ? APOLOGY : SKIPPED;
        case 1: return fuller ? ANSWERED_FULLER : ANSWERED;
        case 2:
            switch (step) {
                case 0: return fuller ? DIALLED_FULLER : DIALLED;
                case 1: return MAY_I_SPEAK;
                case 2: return fuller ? HOLDING : CALL_THEM;
                case 3: return LEAVE_MESSAGE;
                case 4: return TYPING_MESSAGE;
                default: return fuller ? NOTHING : THANK_YOU;
            }
        case 3: return LEAVE_NUMBER;
        case 4: return EMERGENCY_WHO;
        case 5: return fuller ? INSTRUCTIONS_FULLER : INSTRUCTIONS;
        case 6: return HEARING_DIALLED;
        default: return HEARING_ANSWERED;
    }
}

// The one message text of script 3 step 1 and script 4 step 1.
const char* message_of_step() {
    if (script == 3 && step == 1) return auto_answer_message;
    if (script == 4 && step == 1) return emergency_calls[(call_state >> 4) & 0x0F].message;
    return nullptr;
}

const UserRecord& user() { return users[user_now >= 0 && user_now <= USER_COUNT ? user_now : 0]; }

bool hears_not_speaks() { return user().hearing == 'N' && user().speech == 'Y'; }

void set_position(int new_script, int new_step, int new_variant) {
    script = static_cast<int16_t>(new_script);
    step = static_cast<int16_t>(new_step);
    variant = static_cast<int16_t>(new_variant);
}

void end_after() {
    end_after_speech = true;
    end_call_after = true;
}

void stop_timer() { timer_running = 0; }

void restart_timer(int32_t hundredths) {
    clear_event(EV_TIMER);
    start_timer(hundredths);
}

// Sleeps for a second of the timer.
void wait_one_second() {
    restart_timer(100);
    while (!(event_flags & EV_TIMER)) {
        poll_timer();
        if (!(event_flags & EV_TIMER)) platform::console().wait(timer_wait_ms());
    }
    clear_event(EV_TIMER);
    stop_timer();
}

int16_t previous_key_index(int16_t index) {
    return static_cast<int16_t>(index == 0 ? KEY_RING_SIZE - 1 : index - 1);
}

int unread_keys() {
    return (key_write_index - key_read_index + KEY_RING_SIZE) % KEY_RING_SIZE;
}

void skip_keys() { key_read_index = key_write_index; }

// Speaks a text of the program's as it stands, and shows what was reached of it.
int speak_as_is(const char* text) {
    set_cursor_shape(CURSOR_HIDDEN);
    const int result = speak_text(text, 'p');
    transcribe_spoken(spoken_index);
    if (event_flags & EV_SPEECH_PROGRESS) {
        clear_event(EV_SPEECH_PROGRESS);
        transcribe_spoken(spoken_index);
    }
    return result;
}

void answer_no_answer(Call& call);

void answer_yes(Call& call) {
    if (script != 2) return;
    switch (step) {
        case 0: set_position(5, 0, 0); break;
        case 1: set_position(2, 2, 0); break;
        case 2: set_position(2, 0, 0); break;
        case 3:
            set_position(2, 4, 0);
            show_fkey(6, "Speak Text  ", true);
            refresh_screen();
            call.message_delivery = 1;
            break;
        default: answer_no_answer(call); break;
    }
}

void answer_other(Call& call) {
    if (script == 2 && step == 2 && variant == 1)
        answer_yes(call);
    else
        answer_no_answer(call);
}

void answer_no(Call& call) {
    if (script != 2) return;
    switch (step) {
        case 0: set_position(2, 1, 0); break;
        case 1:
            if (ask_yes_no("", "Do you want to leave a message")) {
                set_position(2, 3, 0);
            } else {
                set_position(2, 5, 0);
                end_after();
            }
            break;
        case 3:
            set_position(2, 5, 0);
            end_after();
            break;
        default: answer_other(call); break;
    }
}

void answer_star(Call& call) {
    if (script == 1) {
        set_position(5, 0, 0);
    } else if (script == 5) {
        set_position(0, 0, 0);
        end_after_speech = true;
    } else if (script == 2 && step == 4 && call.message_delivery > 1) {
        set_position(2, 5, 0);
        call.message_delivery = 0;
        end_after();
    } else {
        answer_other(call);
    }
}

void answer_no_answer(Call& call) {
    if (call.message_delivery <= 1) {
        variant = 1;
    } else if (call.message_delivery <= 3) {
        deliver_message(call);
    } else {
        set_position(2, 5, 0);
        call.message_delivery = 0;
        end_after();
    }
}

// 0 then #: the closing words "OK. We can start to talk now." and the free conversation.
// Inside a sentence they are spoken once the sentence loop turns (speak_again).
void skip_to_free_conversation(Call& call, bool inside_sentence) {
    set_position(0, 2, 0);
    end_call_after = false;
    call.call_ending = false;
    call.message_delivery = 0;
    if (inside_sentence)
        speak_again = true;
    else
        speak_step(call);
    zero_pending = false;
    end_after_speech = true;
}

// The caller talks: their captioned words answer a script that waits for keys as 0 then #
// does, and the script is not repeated at them. True when the introduction was ended so.
bool caller_talked(Call& call, bool inside_sentence) {
    if (!call.caption_heard) return false;
    call.caption_heard = false;
    if ((call.call_type != CALL_ANSWERED && call.call_type != CALL_DIALLED) || end_after_speech || call.hangup_requested)
        return false;
    skip_keys();
    stop_timer();
    star_pending = false;
    skip_to_free_conversation(call, inside_sentence);
    return true;
}

// The far end's real-time text and captions, shown as they come.
void show_far_words(Call& call) {
    if (event_flags & EV_TEXT) show_far_text(call);
    if (event_flags & EV_CAPTION) show_captions(call);
}

// The last key received. Inside a sentence the next step is not spoken at once: speak_again
// has the step spoken again, and "#" leaves the timer running.
void act_on_key(Call& call, bool inside_sentence) {
    const uint16_t code = key_ring[key_write_index];
    const auto then_speak = [&] {
        if (inside_sentence)
            speak_again = true;
        else
            speak_step(call);
    };
    switch (code) {
        case 1:
        case 2:
            stop_timer();
            star_pending = false;
            if (code == 1)
                answer_yes(call);
            else
                answer_no(call);
            skip_keys();
            then_speak();
            break;
        case 10:
            restart_timer(FOLLOW_WAIT);
            clear_event(EV_ACTIVITY);
            skip_keys();
            star_pending = false;
            zero_pending = true;
            break;
        case 12:
            if (key_ring[previous_key_index(key_write_index)] == 10 && unread_keys() > 1)
                zero_pending = true;
            skip_keys();
            if (!inside_sentence) stop_timer();
            if (zero_pending) {
                skip_to_free_conversation(call, inside_sentence);
            } else {
                answer_other(call);
                then_speak();
            }
            break;
        case 11:
            skip_keys();
            restart_timer(FOLLOW_WAIT);
            clear_event(EV_ACTIVITY);
            star_pending = true;
            break;
        default:
            answer_other(call);
            then_speak();
            break;
    }
}

// The far end made itself heard while a sentence was spoken: the words it cut off never appear.
void far_end_heard() {
    clear_event(EV_ACTIVITY);
    transcribe_spoken(spoken_index);
    pass_unshown_words();
    wait_speech_idle();
    // A stopped text reports no end: keys are enabled again here, not at the next text's end.
    restore_line_events();
    new_paragraph();
}

// The sentences of the step; false when the step was cut short (hang-up asked, the far end).
bool speak_sentences(Call& call) {
    const char* message = message_of_step();
    const Sentences& list = step_sentences();
    const bool may_hang_up = !(script == 3 || (script == 2 && step == 5) || (script == 0 && step != 0));
    may_hang_up_now = may_hang_up;
    new_paragraph();
    const size_t count = message ? 1 : list.size();
    for (size_t n = 0; n < count && n < MAX_SENTENCES; ++n) {
        // The user's own message texts are spoken as they were typed: only the script's
        // sentences carry substitutions, so a "(" in a message loses nothing.
        const int result = message ? speak_as_is(message) : speak_sentence(list[n]);
        if (may_hang_up) {
            const int key = peek_key();
            if (key >= 0 && key_scan(key) == SCAN_ALT_F10) {
                drop_keys_until(SCAN_ALT_F10);
                if (!end_call_after && !call.hangup_requested) {
                    call.hangup_requested = true;
                    return false;
                }
            }
        }
        // Given up while it waited for room: the other end is gone, or a key leaves the call.
        if (result == SPEECH_GIVEN_UP) return false;
        if (result != SPEECH_CUT_OFF) continue;
        clear_event(EV_SPEECH_DONE);
        far_end_heard();
        if (closing_words) {
            skip_keys();
            set_event(EV_SPEECH_DONE);
            return false;
        }
        // The far end cut the sentence off by talking.
        if (caller_talked(call, true)) return false;
        if (event_flags & EV_KEY) {
            clear_event(EV_KEY);
            act_on_key(call, true);
            return false;
        }
        restart_timer(FOLLOW_WAIT);
        star_pending = true;
        return false;
    }
    return true;
}

void goodbye(Call& call) {
    const bool silent = (script == 0 && step != 0) || script == 3 || (script == 2 && step == 5) ||
                        script == 4 || script == 6 || script == 7;
    // What is queued behind the sentence now playing is not said; the goodbye follows it.
    drop_waiting_speech();
    show_message("Hanging up.", ATTR_PLAIN);
    refresh_screen();
    if (silent) {
        set_event(EV_SPEECH_DONE);
    } else {
        set_position(0, 1, variant);
        speak_step(call);
    }
    call.hangup_requested = false;
    end_after();
}

void emergency_pass(Call& call) {
    set_position(4, 0, 0);
    set_voice(VOICE_EMERGENCY_SLOW);
    speak_step(call);
    set_voice(VOICE_EMERGENCY_FAST);
    if (call.hangup_requested) {
        emergency_passes = 0;
    } else {
        step = 1;
        ++emergency_passes;
        speak_step(call);
    }
}

void set_call_type(Call& call) {
    const uint8_t state = call_state;
    if (state & INCOMING)
        call.call_type = static_cast<int16_t>(state & AUTO_ANSWER ? CALL_AUTOMATIC : CALL_ANSWERED);
    else
        call.call_type = static_cast<int16_t>(state & EMERGENCY ? CALL_EMERGENCY : CALL_DIALLED);
}

bool f4_waiting() {
    const int key = peek_key();
    return key >= 0 && key_scan(key) == SCAN_F4;
}

// Sleeps until the line has played everything handed to it, drawing each word as it is played;
// false when F4 is pressed or the other end goes first.
bool wait_request_heard(Call& call) {
    for (;;) {
        if (f4_waiting() || line_attention == HANG_UP_CERTAIN) return false;
        if (event_flags & EV_SPEECH_PROGRESS) {
            clear_event(EV_SPEECH_PROGRESS);
            transcribe_spoken(spoken_index);
        }
        // The caller's real-time text and captioned words show while the request plays.
        show_far_words(call);
        if (event_flags & EV_SPEECH_DONE) {
            clear_event(EV_SPEECH_DONE);
            restore_line_events();
            transcribe_spoken(spoken_index);
            return true;
        }
        if (event_flags & (EV_SPEECH_PROGRESS | EV_FAR_WORDS)) continue;
        platform::console().wait(-1);
        check_voice_driver();
    }
}

void begin_script(Call& call) {
    switch (call.call_type) {
        case CALL_AUTOMATIC:
            if (f4_waiting()) {
                intro_in_progress = false;
                skip_keys();
                return;
            }
            set_position(3, 1, 0);
            speak_step(call);
            step = 0;
            end_after_speech = true;
            if (!f4_waiting()) speak_step(call);
            // The tone follows the end of the request as the caller hears it.
            if (!wait_request_heard(call)) {
                // F4 (or the caller gone): the script stops where it is, and no tone is sent.
                stop_speech_now();
                end_after_speech = false;
                intro_in_progress = false;
                skip_keys();
                return;
            }
            // Keys from here on are the caller's number: a caller keys "at the sound of the
            // tone", and some before it ends.
            skip_keys();
            wait_one_second();
            clear_event(EV_ACTIVITY);
            line_tone(1200, 1200, 100, 0);
            wait_one_second();
            set_event(EV_SPEECH_DONE);
            return;
        case CALL_EMERGENCY:
            emergency_pass(call);
            clear_event(EV_ACTIVITY | EV_KEY);
            return;
        default:
            if (hears_not_speaks()) {
                set_position(call.call_type == CALL_DIALLED ? 6 : 7, 0, 0);
                speak_step(call);
                end_after_speech = true;
            } else {
                set_position(call.call_type, 0, 0);
                speak_step(call);
            }
    }
}

void end_introduction(Call& call) {
    end_after_speech = false;
    // The far end's text and captions that came with the end wait to be shown.
    event_flags &= EV_FAR_WORDS;
    call.caption_heard = false;
    clear_area(22, 22, 0, 79);
    refresh_screen();
    stop_timer();
    closing_words = false;
    intro_in_progress = false;
    star_pending = zero_pending = speak_again = false;
    after_speech_wait = ANSWER_WAIT;
    if (end_call_after) {
        end_call_after = false;
        emergency_passes = 0;
        call.call_ending = true;
        return;
    }
    if (call.call_type != CALL_AUTOMATIC) {
        skip_keys();
        return;
    }
    // The caller's first keys of an automatic call are read as a number: a "#" goes in front of
    // the keys that came since the request was heard, and they are read now.
    if (unread_keys() < KEY_RING_SIZE - 1) {
        key_ring[key_read_index] = KEY_CODE_HASH;
        key_read_index = previous_key_index(key_read_index);
    }
    if (unread_keys() > 1) set_event(EV_KEY);
}

// The rows of the event table that the introduction takes its own way (conversation/line_events.h).

Then far_end_interrupted_step(Call& call) {
    clear_event(EV_ACTIVITY);
    if (call.call_type == CALL_AUTOMATIC || call.call_type == CALL_EMERGENCY) return Then::end_turn;
    drop_unplayed_words();
    wait_speech_idle();
    restart_timer(timer_running ? FOLLOW_WAIT : ANSWER_WAIT);
    star_pending = true;
    return Then::end_turn;
}

Then far_words_during_step(Call& call) {
    show_far_words(call);
    return tty_ends_introduction(call) ? Then::leave : Then::end_turn;
}

Then step_spoken(Call& call) {
    clear_event(EV_SPEECH_DONE);
    restore_line_events();
    if (end_after_speech) {
        end_introduction(call);
        return Then::leave;
    }
    if (!timer_running && !(script == 2 && step == 4 && call.message_delivery == 1)) {
        restart_timer(after_speech_wait);
        after_speech_wait = ANSWER_WAIT;
    }
    return Then::end_turn;
}

Then key_answers(Call& call) {
    clear_event(EV_KEY);
    if (call.call_type == CALL_AUTOMATIC || call.call_type == CALL_EMERGENCY) return Then::end_turn;
    act_on_key(call, false);
    return Then::end_turn;
}

Then answer_time_up(Call& call) {
    clear_event(EV_TIMER);
    stop_timer();
    if (call.call_type == CALL_EMERGENCY) {
        emergency_pass(call);
        if (!call.hangup_requested && emergency_passes >= 3) {
            // The call stays open once the third pass is spoken: the call taker may
            // ask, and only the user or the far end ends it.
            end_after_speech = true;
            emergency_passes = 0;
        }
    } else {
        if (star_pending) {
            star_pending = false;
            answer_star(call);
        } else if (zero_pending) {
            zero_pending = false;
            answer_other(call);
        } else {
            answer_no_answer(call);
        }
        speak_step(call);
    }
    return Then::end_turn;
}

Then wait_for_the_line(Call&) {
    // Waiting for the end of the speech: asleep until the driver or the timer wakes us.
    platform::console().wait(timer_running ? timer_wait_ms() : -1);
    check_voice_driver();
    return Then::end_turn;
}

const EventTable& introduction_events() {
    static const EventTable table = conversation_events().overridden({
        {LineEvent::far_end_heard, EV_ACTIVITY, 5, far_end_interrupted_step},
        {LineEvent::far_words, EV_FAR_WORDS, 10, far_words_during_step},
        {LineEvent::introduction, 0, 15, nullptr},
        {LineEvent::speech_done, EV_SPEECH_DONE, 45, step_spoken},
        {LineEvent::far_keys, EV_KEY, 50, key_answers},
        {LineEvent::silence, EV_TIMER, 60, answer_time_up},
        {LineEvent::other, 0, 99, wait_for_the_line},
    });
    return table;
}

}  // namespace

std::string substitute(const char* sentence) {
    std::string out;
    for (size_t i = 0; sentence[i] != 0; ++i) {
        if (sentence[i] != '(' || sentence[i + 1] == 0) {
            out.push_back(sentence[i]);
            continue;
        }
        const char which = sentence[i + 1];
        if (sentence[i + 2] == 0) {
            out.push_back(sentence[i]);
            continue;
        }
        switch (which) {
            case '1': out += trimmed(user().name); break;
            case '2': out += trimmed(last_call_name); break;
            case '3':
                // As the emergency call screen shows it: an answer other than N counts as yes.
                if (const std::string words = impairment_words(user()); !words.empty())
                    out += words + "impairment";
                break;
            case '4': out += trimmed(owner_address); break;
            case '5': out += trimmed(owner_phone); break;
            default: break;
        }
        i += 2;
    }
    return out;
}

int speak_sentence(const char* sentence) { return speak_as_is(substitute(sentence).c_str()); }

void speak_step(Call& call) {
    if (closing_words) {
        set_event(EV_SPEECH_DONE);
        return;
    }
    if (call.message_delivery >= 2 && call.message_delivery <= 4) return;
    speak_again = true;
    while (speak_again) {
        speak_again = false;
        if (script == 0 && step != 0) closing_words = true;
        speak_sentences(call);
        if (closing_words) break;
    }
}

void deliver_message(Call& call) {
    const std::string intro = "This is the message for " + trimmed(last_call_name) + ".  ";
    speak_text(intro.c_str(), 'p');
    speak_text(call.last_message, 'm');
    if (call.message_delivery < 3) {
        speak_text("If you understand the message, press the star button.  If you don't press the "
                   "star button, I will repeat the message. ",
                   'p');
        after_speech_wait = ANSWER_WAIT;
    } else {
        after_speech_wait = 5;
    }
    // The driver takes the texts while it plays: the answer's time counts from their end.
    stop_timer();
    ++call.message_delivery;
    show_fkey(6, "            ", false);
    refresh_screen();
}

std::string step_text(int text_script, int text_step) {
    const int16_t was_script = script, was_step = step, was_variant = variant;
    set_position(text_script, text_step, 0);
    std::string text;
    if (const char* message = message_of_step()) {
        text = trimmed(message);
    } else {
        for (const char* sentence : step_sentences()) {
            const std::string s = trimmed(substitute(sentence).c_str());
            if (s.empty()) continue;
            if (!text.empty()) text += ' ';
            text += s;
        }
    }
    set_position(was_script, was_step, was_variant);
    return text;
}

bool tty_ends_introduction(Call& call) {
    // The far end turned out a TTY and was typed the introduction's line (show_far_text): a
    // call the user answered or made goes on as a conversation in text. (An emergency call and
    // an automatic answer keep their course.)
    if (!intro_in_progress || !call.tty_greeted || (call.call_type != CALL_ANSWERED && call.call_type != CALL_DIALLED)) return false;
    stop_speech_now();
    end_introduction(call);
    return true;
}

void run_introduction(Call& call, int start) {
    if (start == 1) {
        // The far end's keys are listened for before the greeting is handed to the line: a
        // caller who keys during "Hello." is heard.
        init_line_events();
        // A TTY is typed to, not spoken to.
        set_call_type(call);
        if (greet_tty(call)) {
            draw_conversation_screen();
            end_introduction(call);
            return;
        }
        speak_text("Hello. ", 'p');
        if (call_has_text) speak_text(TEXT_CALL_NOTICE, 'p');
        if (call_has_captions) speak_text(CAPTIONS_NOTICE, 'p');
        draw_conversation_screen();
        refresh_screen();
        if (event_flags & EV_SPEECH_DONE) {
            clear_event(EV_SPEECH_DONE);
            restore_line_events();
        }
        transcribe_spoken(spoken_index);
    }
    // Room in the synthesiser's buffer is news only to the wait that asked for it.
    clear_event(EV_SPEECH_ROOM);
    if (call.hangup_requested) goodbye(call);
    set_call_type(call);
    if (start == 1 && !call.hangup_requested && !end_after_speech) {
        begin_script(call);
        if (!intro_in_progress) return;
    }
    for (;;) {
        // The other end is gone: the conversation loop ends the call.
        if (line_attention == HANG_UP_CERTAIN) return;
        if (caller_talked(call, false)) continue;
        const uint16_t flags = event_flags;
        if (flags == 0 && !call.hangup_requested && !end_after_speech) return;
        if (end_after_speech && timer_running) poll_timer();
        if (call.hangup_requested) {
            goodbye(call);
        } else if (introduction_events().take(call) == Then::leave) {
            return;
        }
    }
}

bool intro_may_hang_up() { return may_hang_up_now && !end_call_after; }

void abandon_introduction(Call& call) {
    introduction_reset();
    call.call_type = 0;
    intro_in_progress = false;
    clear_area(22, 22, 0, 79);
    refresh_screen();
}

void repeat_emergency_message(Call& call) {
    emergency_pass(call);
    emergency_passes = 0;
}

const int16_t& introduction_script() { return script; }
const int16_t& introduction_step() { return step; }
void place_introduction(int at_script, int at_step) { set_position(at_script, at_step, 0); }

void introduction_reset() {
    may_hang_up_now = true;
    conversation_call().call_type = 0;
    script = step = variant = emergency_passes = 0;
    end_after_speech = end_call_after = star_pending = zero_pending = speak_again = false;
    closing_words = false;
    after_speech_wait = ANSWER_WAIT;
}
