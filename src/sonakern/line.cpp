// The line behind the card and its call progress: off and on hook, dialling segment by segment,
// the detections and their results, and what the party at the other end does. The party is a
// far-end phone, a demo party, or a call on the SIP line; the line treats them alike.
#include <algorithm>

#include "sonakern/daemon_impl.h"
#include "sonakern/dialing.h"
#include "sonakern/sip_config.h"

namespace sonakern {

void Daemon::Impl::take_off_hook() {
    if (off_hook) return;
    off_hook = true;
    end_reason = END_NO_REASON;
    off_hook_done_at = now_ms() + OFF_HOOK_MS;
    if (phase == Phase::ringing_in && party) {
        phase = Phase::connected;
        ring_at = -1;
        call_connected();
        party->connected();
    } else {
        phase = Phase::dial_tone;
        party = nullptr;
    }
}

void Daemon::Impl::call_connected() {
    ++call_serial;
    captions_begin();
}

void Daemon::Impl::go_on_hook() {
    stop_speech(true);
    captions_end();
    far_voice_stop();
    Party* p = party;
    // A far end that went quiet is told too: its line may still hold the call.
    bool tell = p && (phase == Phase::connected || phase == Phase::ringing_out || phase == Phase::far_gone);
    off_hook = false;
    off_hook_done_at = -1;
    dial_done_at = -1;
    dial_queue.clear();
    detecting = false;
    ring_at = -1;
    ring_unreported = false;
    phase = Phase::idle;
    party = nullptr;
    far_talking = false;
    talk_end_at = -1;
    line_text.clear();
    text_allowance_at = -1;
    tty_reset();
    if (tell) p->hung_up();
    held_keys.clear();
    demo.reset();
}

// The time a part of a dial string takes in the dialling mode set.
int64_t Daemon::Impl::dial_time(const std::string& keys) const {
    int64_t ms = 0;
    for (char ch : keys) {
        if (settings[0] == 1 && ch >= '0' && ch <= '9') {
            int pulses = ch == '0' ? 10 : ch - '0';
            ms += pulses * 100 + settings[3];
        } else {
            ms += settings[1] + settings[2];
        }
    }
    return ms;
}

uint16_t Daemon::Impl::dial(const std::string& text, uint16_t& refused) {
    if (line_function != FN_CALL_PROGRESS || !off_hook) return ST_FAILURE;
    if (dial_done_at >= 0) return ST_AGAIN;
    if (is_sip_address(text)) {
        // Outside input that becomes a request-URI and a destination: read strictly, whole.
        std::string uri, why;
        if (!sip || phase != Phase::dial_tone) {
            log("a SIP address dialled on a line that cannot call it");
            refused = DIAL_NOT_SIP_LINE;
            return ST_BAD_ADDRESS;
        }
        if (!sip_address_uri(text, uri, &why)) {
            log("a dialled SIP address refused: it " + why);
            refused = DIAL_BAD_ADDRESS;
            return ST_BAD_ADDRESS;
        }
        dialling = uri;
        dial_queue.clear();
        dial_done_at = now_ms() + settings[1] + settings[2];
        return ST_OK;
    }
    std::vector<std::string> parts = dial_parts(text);
    dialling = parts.front();
    dial_queue.assign(parts.begin() + 1, parts.end());
    dial_done_at = now_ms() + dial_time(without_plus(dialling));
    return ST_OK;
}

// A part of the dial string has been dialled: the next one follows after its pause, and
// the request is done after the last.
void Daemon::Impl::dial_done() {
    dial_done_at = -1;
    std::string seg = std::move(dialling);
    dialling.clear();
    if (!dial_queue.empty()) {
        dialling = std::move(dial_queue.front());
        dial_queue.pop_front();
        dial_done_at = now_ms() + DIAL_PAUSE_MS + dial_time(without_plus(dialling));
    } else {
        line_flags |= READ_LINE_DIAL_DONE;
    }
    if (is_sip_address(seg)) {
        if (phase == Phase::dial_tone) place_call(seg);
        return;
    }
    // Only a SIP line calls a number with its leading "+"; every other use has the keys.
    const std::string keys = without_plus(seg);
    if (keys.empty()) return;
    if (phase == Phase::connected || phase == Phase::ringing_out) {
        if (party) party->digits(keys);
        return;
    }
    if (phase != Phase::dial_tone && phase != Phase::ld_tone) return;
    if (seg != keys) {
        place_call(sip ? seg : keys);
    } else if (seg.size() == 1) {
        phase = Phase::dial_tone;  // an outside line
    } else if (seg.size() >= 5 && seg.size() <= 7 && seg.compare(0, 2, "10") == 0) {
        phase = Phase::ld_tone;  // a long-distance service
    } else {
        place_call(seg);
    }
}

void Daemon::Impl::place_call(const std::string& number) {
    called_number = number;
    caller_number.clear();
    caller_name.clear();
    Party* p = nullptr;
    if (sip) {
        p = sip->call(number);
    } else {
        if (opt.demo_parties) demo = make_demo_party(number, *this);
        p = demo.get();
        if (!p) p = free_phone_party();
    }
    if (!p) {
        phase = Phase::dead;
        return;
    }
    party = p;
    phase = Phase::ringing_out;
    ring_at = now_ms() + FIRST_RING_MS;
    p->offered(number);
}

uint16_t Daemon::Impl::detect(uint16_t p1) {
    if (line_function != FN_CALL_PROGRESS) return ST_FAILURE;
    detecting = true;
    int64_t now = now_ms();
    int64_t span = std::max<int64_t>(p1, 10) * 10;
    if (phase == Phase::ringing_out) span = ANSWER_DETECT_MS;
    if (phase == Phase::connected) span = 100;
    if (dial_done_at >= 0) span = std::max(span, dial_done_at - now + span);
    detect_end = now + span;
    if (ring_unreported && phase == Phase::ringing_out) {
        ring_unreported = false;
        detection_result(RESULT_RINGING);
    }
    return ST_OK;
}

uint16_t Daemon::Impl::phase_result() const {
    switch (phase) {
    case Phase::dial_tone: return RESULT_DIAL_TONE;
    case Phase::ld_tone: return RESULT_LONG_DISTANCE_TONE;
    case Phase::busy: return RESULT_BUSY;
    case Phase::circuits_busy: return RESULT_CIRCUITS_BUSY;
    case Phase::connected: return RESULT_ANSWERED;
    case Phase::ringing_out: return RESULT_RINGING;
    default: return RESULT_NOTHING;
    }
}

void Daemon::Impl::detection_result(uint16_t result) {
    if (!detecting) return;
    detecting = false;
    detect_end = -1;
    line_result = result;
    line_flags |= READ_LINE_RESULT;
}

// LineControl: what the other party does.
void Daemon::Impl::party_answer() {
    if (phase != Phase::ringing_out) return;
    phase = Phase::connected;
    ring_at = -1;
    call_connected();
    detection_result(RESULT_ANSWERED);
    if (party) party->connected();
}

void Daemon::Impl::party_busy() {
    if (phase != Phase::ringing_out) return;
    phase = Phase::busy;
    ring_at = -1;
    detection_result(RESULT_BUSY);
}

void Daemon::Impl::party_circuits_busy() {
    if (phase != Phase::ringing_out) return;
    phase = Phase::circuits_busy;
    ring_at = -1;
    detection_result(RESULT_CIRCUITS_BUSY);
}

void Daemon::Impl::party_keys(const std::string& keys) {
    if (phase != Phase::connected) return;
    for (char ch : keys) {
        int code = key_code_of(ch);
        if (!code) continue;
        if (line_function == FN_LINE_EVENTS) {
            if (enable_line & LINE_KEY) {
                if (line_keys.size() >= MAX_KEYS) continue;  // a flood: the program's ring is full
                line_keys.push_back(static_cast<uint16_t>(code));
                raise(LINE_ID, LINE_KEY);
            } else if (held_keys.size() < MAX_KEYS) {
                // The key's tone outlasts the moment its energy is detected: a program that
                // enables keys while it still sounds hears the key too.
                held_keys.push_back({static_cast<uint16_t>(code), now_ms()});
            }
            raise(LINE_ID, LINE_ACTIVITY);
        }
    }
}

void Daemon::Impl::party_talk(bool talking) {
    if (!talking) talk_end_at = -1;
    if (phase != Phase::connected || talking == far_talking) {
        // A voice already on is still activity; one that never started has no end to report.
        if (talking && phase == Phase::connected && line_function == FN_LINE_EVENTS)
            raise(LINE_ID, LINE_ACTIVITY);
        if (phase != Phase::connected) far_talking = false;
        return;
    }
    far_talking = talking;
    if (line_function != FN_LINE_EVENTS) return;
    if (talking) raise(LINE_ID, LINE_ACTIVITY);
    raise(LINE_ID, talking ? LINE_VOICE : LINE_VOICE | LINE_VOICE_END);
}

// A far-end phone's TALK with words: its voice lasts about as long as saying them.
void Daemon::Impl::party_talk_for(int64_t ms) {
    if (phase != Phase::connected) return;
    party_talk(true);
    const int64_t end = now_ms() + ms;
    if (end > talk_end_at) talk_end_at = end;
}

void Daemon::Impl::party_hang_up(bool certain, uint16_t reason) {
    if (phase == Phase::connected) {
        end_reason = certain ? reason : uint16_t(END_NO_REASON);
        far_voice_stop();
        party_talk(false);
        captions_end();
        phase = Phase::far_gone;
        // A phone put down or gone, a BYE, the far end's audio gone past the time-out: the line
        // is sure of those.
        raise(LINE_ID, certain ? LINE_HANG_UP | LINE_HANG_UP_CERTAIN : LINE_HANG_UP);
    } else if (phase == Phase::ringing_out) {
        phase = Phase::dead;
        ring_at = -1;
    } else if (phase == Phase::ringing_in) {
        phase = Phase::idle;
        ring_at = -1;
        party = nullptr;
    }
}

void Daemon::Impl::deliver_held_keys() {
    const int64_t now = now_ms();
    while (!held_keys.empty()) {
        const auto [code, at] = held_keys.front();
        held_keys.pop_front();
        if (now - at > KEY_HOLD_MS || line_keys.size() >= MAX_KEYS) continue;
        line_keys.push_back(code);
        raise(LINE_ID, LINE_KEY);
    }
}

// A phone rings the program.
bool Daemon::Impl::party_calls(Party* caller, const std::string& number, const std::string& name) {
    if (off_hook || phase != Phase::idle) return false;
    phase = Phase::ringing_in;
    party = caller;
    caller_number = caller_text(number, CALLER_NUMBER_MAX);
    caller_name = caller_text(name, CALLER_NAME_MAX);
    ring_at = now_ms();
    return true;
}

// Request 39: the caller's number and name, their lengths in words 0 and 1, the text after them.
void Daemon::Impl::reply_caller(Conn& c, uint16_t tag) {
    ReplyMsg r;
    r.status = ST_OK;
    r.id = LINE_ID;
    r.word_count = 2;
    r.words[0] = static_cast<uint16_t>(caller_number.size());
    r.words[1] = static_cast<uint16_t>(caller_name.size());
    r.text = caller_number + caller_name;
    send(c, encode_reply(tag, r));
}

void Daemon::Impl::party_gone(Party* p) {
    if (party != p) return;
    party_hang_up();
    party = nullptr;
}

}  // namespace sonakern
