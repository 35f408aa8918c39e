// Owner of the call steps table and of the line's own counters. Every request goes through
// voice_request; every unexpected status ends the program through fatal_exit with the flags of
// its phase. Call-progress outcomes are messages, and F10 leaves every wait: the line then goes
// back on hook and to idle.
#include "telephony/call_progress.h"

#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "state/lists.h"
#include "telephony/call_steps.h"
#include "telephony/dial_number.h"
#include "telephony/driver.h"
#include "telephony/fatal_exit.h"
#include "state/line_state.h"
#include "telephony/captions.h"
#include "telephony/realtime_text.h"
#include "telephony/speech.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/timer.h"

using namespace sonakern;

CallSteps call_steps;

namespace {

constexpr uint16_t BASE_MASK_IDLE = 0x0001;
constexpr uint16_t BASE_MASK_CALL = 0x8101;
constexpr uint16_t BASE_MASK_OFF_HOOK = 0x4000;
constexpr uint16_t BASE_MASK_RING = 0x8005;
constexpr uint16_t CALL_WORD = 0x0110;

// Consecutive failures to give the line its mask back after speech.
int restore_failures = 0;

int f10_pressed() { return drop_keys_until(SCAN_F10); }

// Gives the keyboard and the test console their turn between two requests that sleep in the
// driver.
void let_keys_in() { platform::idle_wait(0); }

// How long "Calling <number> ..." stands at least before a ring's notice replaces it.
constexpr int32_t CALLING_NOTICE_HUNDREDTHS = 200;

// The pause before a request the driver answered with "again" goes out once more.
constexpr int64_t RETRY_PAUSE_MS = 10;

VoiceBlock base_block(std::initializer_list<uint16_t> words = {}) {
    VoiceBlock b;
    b.id = voice_ids.connection;
    b.set_words(words);
    return b;
}

VoiceBlock device_block(uint16_t device, std::initializer_list<uint16_t> words = {}) {
    VoiceBlock b;
    b.id = device;
    b.set_words(words);
    return b;
}

uint16_t enable(uint16_t device, uint16_t mask) {
    VoiceBlock b = device == voice_ids.base ? base_block({mask}) : device_block(device, {mask});
    return voice_request(REQ_ENABLE, device, b);
}

bool ok_or_replaced(uint16_t status) { return status == ST_OK || status == ST_ABANDON; }

void register_handler(uint16_t device, uint16_t mask, uint16_t handler, int flags) {
    VoiceBlock b = device == voice_ids.base ? base_block({mask, 2, handler, 0})
                                            : device_block(device, {mask, 2, handler, 0});
    if (!ok_or_replaced(voice_request(REQ_HANDLER, device, b)))
        fatal_exit(flags, SONA_HARDWARE_FAILURE);
}

// Starts the interval timer for a timed wait; a timer bit left from before must not end it.
void start_timed_wait(int32_t hundredths) {
    clear_event(EV_TIMER);
    start_timer(hundredths);
}

// Sleeps until the running interval timer expires, then stops it.
void let_timer_expire() {
    while (!(event_flags & EV_TIMER)) {
        poll_timer();
        if (!(event_flags & EV_TIMER)) platform::console().wait(timer_wait_ms());
    }
    stop_timer_event();
}

}  // namespace

// Sleeps whether or not keys are waiting (the idle wait would return at once for any key); the
// F10 check that follows each retry sees the keys.
void pause_before_retry() { platform::console().wait(RETRY_PAUSE_MS); }

void stop_timer_event() {
    timer_running = 0;
    clear_event(EV_TIMER);
}

void load_line_function(uint16_t device, uint16_t function, int flags) {
    for (;;) {
        VoiceBlock b = device_block(device, {1, function});
        const uint16_t status = voice_request(REQ_LOAD, voice_ids.base, b);
        if (status == ST_OK) return;
        if (status == ST_UNLOAD_FIRST) {
            VoiceBlock u = device_block(device);
            voice_request(REQ_UNLOAD, voice_ids.base, u);
            continue;
        }
        fatal_exit(flags, status == ST_NO_MEMORY ? SONA_NO_MEMORY : SONA_HARDWARE_FAILURE);
    }
}

void start_voice() {
    if (!voice_driver_present()) connect_voice_driver(default_socket_path());
    platform::set_wait_check(check_voice_driver);
    VoiceBlock open;
    open.status = ST_PRESET;
    voice_request(REQ_OPEN, OPEN_DEVICE, open);
    if (open.status == ST_PRESET) fatal_exit(0, SONA_NOT_INSTALLED);
    if (open.status != ST_OK) fatal_exit(0, SONA_HARDWARE_FAILURE);
    voice_ids.connection = open.words[0];
    voice_ids.base = open.words[1];
    voice_ids.line = open.words[2];
    voice_ids.speech = open.words[3];
    // Here the ring changes name. The driver raises BASE_RING on its base device
    // (sonakern/protocol.h; BASE_MASK_RING is that bit as the program asks for it); this
    // registration makes it HANDLER_RING, the entry of the program's handler table
    // (telephony/driver.h), whose ring_handler() in telephony/handlers.cpp sets EV_RING among
    // the line's events (state/line_state.h), the name every screen waits on.
    register_handler(voice_ids.base, BASE_MASK_RING, HANDLER_RING, EXIT_START_UP);
    VoiceBlock configure = base_block({0x3111, 0x0105});
    if (voice_request(REQ_CONFIGURE, voice_ids.base, configure) != ST_OK)
        fatal_exit(EXIT_START_UP, SONA_HARDWARE_FAILURE);
    init_speech();
}

void set_dial_mode(char method) {
    VoiceBlock settings = device_block(voice_ids.line);
    voice_request(REQ_READ_SETTINGS, voice_ids.line, settings);
    settings.words[0] = method == 'P' ? 1 : 0;
    if (settings.word_count < 1) settings.word_count = 1;
    settings.status = ST_PRESET;
    voice_request(REQ_WRITE_SETTINGS, voice_ids.line, settings);
}

void prepare_line() {
    if (enable(voice_ids.base, BASE_MASK_CALL) != ST_OK) fatal_exit(EXIT_LINE, SONA_HARDWARE_FAILURE);
    load_line_function(voice_ids.line, FN_CALL_PROGRESS, EXIT_LINE);
    set_dial_mode(phone_settings[PHONE_DIAL_METHOD]);
    VoiceBlock prepare = base_block({1, 16});
    if (voice_request(REQ_PREPARE_CALL, voice_ids.base, prepare) != ST_OK)
        fatal_exit(EXIT_LINE, SONA_HARDWARE_FAILURE);
    if (enable(voice_ids.line, LINE_MASK_KEYS) != ST_OK) fatal_exit(EXIT_LINE, SONA_HARDWARE_FAILURE);
}

void init_line_events() {
    load_line_function(voice_ids.line, FN_LINE_EVENTS, EXIT_CALL);
    register_handler(voice_ids.line, LINE_KEY, HANDLER_KEY, EXIT_CALL);
    register_handler(voice_ids.line, LINE_HANG_UP, HANDLER_HANG_UP, EXIT_CALL);
    register_handler(voice_ids.line, LINE_ACTIVITY, HANDLER_ACTIVITY, EXIT_CALL);
    // The far end's voice: a driver that does not know the bit never raises it.
    far_end_talking = false;
    VoiceBlock voice = device_block(voice_ids.line, {LINE_VOICE, 2, HANDLER_VOICE, 0});
    voice_request(REQ_HANDLER, voice_ids.line, voice);
    register_text_handler();
    register_caption_handler();
    enable(voice_ids.line, LINE_MASK_SPEECH);
}

void restore_line_events() {
    if (ok_or_replaced(enable(voice_ids.line, LINE_MASK_KEYS))) {
        restore_failures = 0;
    } else if (++restore_failures == 1) {
        init_line_events();
    } else {
        fatal_exit(EXIT_CALL, SONA_HARDWARE_FAILURE);
    }
    speaking = 0;
    speech_ended();
}

int go_off_hook() {
    if (enable(voice_ids.base, BASE_MASK_OFF_HOOK) != ST_OK) fatal_exit(EXIT_CALL, SONA_HARDWARE_FAILURE);
    if ((event_flags & EV_RING) && !(call_state & INCOMING)) return -1;
    VoiceBlock take = base_block({1});
    if (voice_request(REQ_OFF_HOOK, voice_ids.base, take) != ST_OK)
        fatal_exit(EXIT_LINE, SONA_HARDWARE_FAILURE);
    // From here the line is ours: whatever happens next, hang_up puts it back.
    off_hook = 1;
    VoiceBlock event = base_block();
    auto read_event = [&] {
        event.status = ST_PRESET;
        if (voice_request(REQ_READ_EVENT, voice_ids.base, event) != ST_OK)
            fatal_exit(EXIT_CALL, SONA_HARDWARE_FAILURE);
    };
    auto abandon = [] {
        hang_up();
        return -1;
    };
    event.words[0] = 0;
    event.words[3] = 0;
    do {
        if (f10_pressed()) return abandon();
        read_event();
    } while (!(event.words[0] & BASE_OFF_HOOK_DONE));
    for (;;) {
        if (f10_pressed()) return abandon();
        if (event.words[3] & LINE_STATE_OFF_HOOK) return 1;
        let_keys_in();
        read_event();
    }
}

uint16_t hang_up() {
    if (!off_hook) return 0;
    VoiceBlock put_down = base_block({1});
    if (voice_request(REQ_ON_HOOK, voice_ids.base, put_down) != ST_OK)
        fatal_exit(EXIT_LINE, SONA_HARDWARE_FAILURE);
    off_hook = 0;
    // Going on hook stops the speech, and the captions: the call has ended.
    speech_stopped();
    stop_captions();
    // An older driver's reply carries no words: the block keeps the one it was sent with.
    return put_down.word_count >= 2 ? put_down.words[1] : 0;
}

void hang_up_for_exit() {
    if (!off_hook) return;
    VoiceBlock put_down = base_block({1});
    voice_request(REQ_ON_HOOK, voice_ids.base, put_down);
    off_hook = 0;
}

void close_driver() {
    if (!voice_driver_present()) return;
    VoiceBlock close = base_block();
    voice_request(REQ_CLOSE, voice_ids.base, close);
}

void line_idle() {
    if (!ok_or_replaced(enable(voice_ids.base, BASE_MASK_IDLE)))
        fatal_exit(EXIT_LINE, SONA_HARDWARE_FAILURE);
}

int detect_progress(uint16_t p1, uint16_t p2, uint16_t p3, uint16_t p4) {
    // The detection on the line is the one request whose id word is 0.
    VoiceBlock detect = device_block(0, {p1, p2, p3, p4});
    for (;;) {
        if (f10_pressed()) return PROGRESS_ABANDONED;
        detect.status = ST_AGAIN;
        const uint16_t status = voice_request(REQ_DETECT, voice_ids.line, detect);
        if (status == ST_OK) break;
        if (status != ST_AGAIN) fatal_exit(EXIT_CALL, SONA_HARDWARE_FAILURE);
        pause_before_retry();
    }
    VoiceBlock event = device_block(voice_ids.line);
    for (;;) {
        if (f10_pressed()) return PROGRESS_ABANDONED;
        event.status = ST_PRESET;
        if (voice_request(REQ_READ_EVENT, voice_ids.line, event) != ST_OK)
            fatal_exit(EXIT_CALL, SONA_HARDWARE_FAILURE);
        if (event.words[0] & READ_LINE_RESULT) return event.words[2];
        let_keys_in();
    }
}

namespace {

// Shows a progress message once; repeating the same one would only flush the keys again.
void show_progress(const char* text, uint8_t attribute, const char*& shown) {
    if (shown == text) return;
    show_message(text, attribute);
    refresh_screen();
    shown = text;
}

// Sends one dial segment and waits the 2 seconds of its pacing and the end of its dialling. A
// SIP address goes whole, as it is: its own colons are the address's.
int dial_segment(const std::string& segment) {
    show_message(MSG_DIALING, ATTR_PLAIN);
    refresh_screen();
    start_timed_wait(200);
    VoiceBlock dial = device_block(voice_ids.line);
    dial.text = is_sip_number(segment.c_str()) ? segment : segment + ":";
    for (;;) {
        if (f10_pressed()) {
            stop_timer_event();
            return -1;
        }
        dial.status = ST_AGAIN;
        const uint16_t status = voice_request(REQ_DIAL, voice_ids.line, dial);
        if (status == ST_OK) break;
        if (status == ST_ABANDON) {
            stop_timer_event();
            return -1;
        }
        if (status == ST_BAD_ADDRESS) {
            // Said like a busy number: it stands until the user hangs up.
            stop_timer_event();
            show_message(dial.words[0] == DIAL_NOT_SIP_LINE ? MSG_NOT_A_SIP_LINE : MSG_BAD_SIP_ADDRESS,
                         ATTR_ERROR);
            refresh_screen();
            while (!f10_pressed()) platform::idle_wait(-1);
            return -1;
        }
        if (status != ST_AGAIN) fatal_exit(EXIT_CALL, SONA_HARDWARE_FAILURE);
        pause_before_retry();
    }
    let_timer_expire();
    bool abandoned = false;
    VoiceBlock event = device_block(voice_ids.line);
    for (;;) {
        if (f10_pressed()) abandoned = true;
        event.status = ST_PRESET;
        if (voice_request(REQ_READ_EVENT, voice_ids.line, event) != ST_OK)
            fatal_exit(EXIT_CALL, SONA_HARDWARE_FAILURE);
        if (event.words[0] & READ_LINE_DIAL_DONE) break;
        let_keys_in();
    }
    return abandoned ? -1 : 0;
}

// The pause of "," or ";": waits for the tone, and at least the 2 seconds of the timer.
int tone_wait(int awaited, const char* notice) {
    show_message(notice, ATTR_PLAIN);
    refresh_screen();
    const char* shown = notice;
    start_timed_wait(200);
    for (;;) {
        const int result = detect_progress(70, 70, 1, 1);
        if (result == awaited) break;
        if (result == PROGRESS_BUSY) {
            show_message(MSG_BUSY, ATTR_EDIT);
            refresh_screen();
            stop_timer_event();
            return -1;
        }
        if (result == PROGRESS_CIRCUITS_BUSY) show_progress(MSG_CIRCUITS_BUSY, ATTR_EDIT, shown);
        if (result == PROGRESS_ABANDONED) {
            stop_timer_event();
            return -1;
        }
    }
    let_timer_expire();
    show_message(" ", ATTR_EDIT);
    refresh_screen();
    return 0;
}

}  // namespace

std::string calling_notice(const char* number) {
    std::string shown;
    for (const char* p = number; *p && shown.size() < 60; ++p)
        if (*p >= 32 && *p <= 126) shown.push_back(*p);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    return "Calling " + shown + " ...";
}

int dial_number(const char* number) {
    if (is_sip_number(number)) return dial_segment(sip_number_text(number));
    const std::string digits = std::string(number) + ":";
    std::string segment;
    for (char c : digits) {
        if (f10_pressed()) return -1;
        if (c != ',' && c != ';' && c != ':') {
            segment.push_back(c);
            continue;
        }
        if (!segment.empty()) {
            if (dial_segment(segment) != 0) return -1;
            segment.clear();
        }
        if (c == ',' && tone_wait(PROGRESS_DIAL_TONE, MSG_WAIT_DIAL_TONE) != 0) return -1;
        if (c == ';' && tone_wait(PROGRESS_LONG_DISTANCE_TONE, MSG_WAIT_COMPUTER_TONE) != 0)
            return -1;
        if (c == ':') break;
    }
    return 0;
}

void end_call_attempt(bool abandoned) {
    if (abandoned) {
        VoiceBlock end = base_block({CALL_WORD});
        voice_request(REQ_END_CALL, voice_ids.base, end);
        if (call_steps.close_transcript) call_steps.close_transcript();
    }
    hang_up();
    if (call_steps.delete_transcript) call_steps.delete_transcript();
    line_idle();
    flush_keys();
    clear_event(EV_RING);
}

namespace {

int dial_and_follow(const char* number) {
    VoiceBlock begin = base_block({CALL_WORD});
    VoiceBlock end = base_block({CALL_WORD});
    if (event_flags & EV_RING) return 0;
    if (call_steps.open_transcript)
        call_steps.open_transcript();
    else
        prepare_line();
    show_fkey(10, "Hang Up     ", true);
    refresh_screen();
    if (go_off_hook() == -1) {
        end_call_attempt(true);
        return 0;
    }
    voice_request(REQ_BEGIN_CALL, voice_ids.base, begin);
    const char* shown = nullptr;
    for (;;) {
        const int result = detect_progress(70, 70, 1, 0);
        if (result == PROGRESS_ABANDONED) {
            end_call_attempt(true);
            return 0;
        }
        if (result == PROGRESS_DIAL_TONE) break;
        show_progress(MSG_NO_DIAL_TONE, ATTR_EDIT, shown);
    }
    if (dial_number(number) != 0) {
        end_call_attempt(true);
        return 0;
    }
    // Until the first ring or the answer the line says nothing: the message line says what is
    // going on, and keys typed meanwhile are kept. The first ring is often reported at once (it
    // came while the number was dialled): its notice waits until this one has been read.
    show_notice(calling_notice(number).c_str(), ATTR_PLAIN);
    start_timed_wait(CALLING_NOTICE_HUNDREDTHS);
    shown = nullptr;
    for (;;) {
        const int result = detect_progress(75, 70, 1, 1);
        const char* outcome = nullptr;
        if ((result == PROGRESS_NOTHING || result == PROGRESS_RINGING) && timer_running) {
            while (!(event_flags & EV_TIMER)) {
                if (f10_pressed()) {
                    stop_timer_event();
                    end_call_attempt(true);
                    return 0;
                }
                poll_timer();
                if (!(event_flags & EV_TIMER)) platform::console().wait(timer_wait_ms());
            }
        }
        stop_timer_event();
        switch (result) {
            case PROGRESS_NOTHING: show_progress(MSG_NOT_RINGING, ATTR_EDIT, shown); continue;
            case PROGRESS_RINGING: show_progress(MSG_RINGING, ATTR_PLAIN, shown); continue;
            case RESULT_ANSWERED:
            case RESULT_ANSWERED_VOICE:
            case RESULT_ANSWERED_MACHINE:
                call_state &= static_cast<uint8_t>(~INCOMING);
                voice_request(REQ_END_CALL, voice_ids.base, end);
                if (call_steps.run_conversation) call_steps.run_conversation();
                end_call_attempt(false);
                return 1;
            case PROGRESS_ABANDONED: end_call_attempt(true); return 0;
            case PROGRESS_BUSY: outcome = MSG_BUSY; break;
            case PROGRESS_CIRCUITS_BUSY: outcome = MSG_CIRCUITS_BUSY; break;
            case PROGRESS_DIAL_TONE: outcome = MSG_UNEXPECTED_DIAL_TONE; break;
            case PROGRESS_LONG_DISTANCE_TONE: outcome = MSG_UNEXPECTED_COMPUTER_TONE; break;
            default: continue;
        }
        show_message(outcome, ATTR_EDIT);
        refresh_screen();
        while (!f10_pressed()) platform::idle_wait(-1);
        end_call_attempt(true);
        return 0;
    }
}

}  // namespace

int place_call(const char* number) {
    const platform::DateTime started = platform::clock().now();
    const int result = dial_and_follow(number);
    if (call_steps.call_placed) call_steps.call_placed(number, started, result == 1);
    // An emergency call's marks last only as long as the call.
    if (call_state & EMERGENCY)
        call_state.fetch_and(static_cast<uint8_t>(~(EMERGENCY | EMERGENCY_NUMBER_MASK)));
    return result;
}

void line_tone(uint16_t f1, uint16_t f2, uint16_t duration, uint16_t mode) {
    if (speaking && duration == 1) return;
    VoiceBlock tone = device_block(voice_ids.line, {f1, f2, duration, mode, 0});
    voice_request(REQ_TONE, voice_ids.line, tone);
    speaking = 0;
}

void telephony_reset() {
    driver_reset();
    line_state_reset();
    speech_reset();
    realtime_text_reset();
    captions_reset();
    fatal_exit_reset();
    call_steps = CallSteps{};
    restore_failures = 0;
}
