// The line behind the card and its call progress: off and on hook, dialling segment by segment,
// the detections and their results, and what the party at the other end does. The party is a
// far-end phone, a demo party, or a call on the SIP line; the line treats them alike.
#include <algorithm>

#include "sonakern/daemon/daemon_impl.h"
#include "sonakern/media/media.h"

namespace sonakern {

namespace {

constexpr int64_t OFF_HOOK_MS = 200;
constexpr int64_t DIAL_PAUSE_MS = 2000;   // a "," or ";" inside one dial string
constexpr int64_t FIRST_RING_MS = 1000;
constexpr int64_t ANSWER_DETECT_MS = 7500;
constexpr size_t MAX_KEYS = 255;  // keys waiting to be read, as many as the program's ring holds

}  // namespace

void Daemon::Impl::take_off_hook() {
    if (call.off_hook) return;
    call.off_hook = true;
    call.end_reason = END_NO_REASON;
    call.off_hook_done_at = now_ms() + OFF_HOOK_MS;
    if (call.phase == Phase::ringing_in && call.party) {
        call.phase = Phase::connected;
        call.ring_at = -1;
        call_connected();
        call.party->connected();
    } else {
        call.phase = Phase::dial_tone;
        call.party = nullptr;
    }
}

void Daemon::Impl::call_connected() {
    ++call.serial;
    captions_begin();
}

void Daemon::Impl::go_on_hook() {
    stop_speech(true);
    captions_end();
    far_voice_stop();
    Party* p = call.party;
    // A far end that went quiet is told too: its line may still hold the call.
    bool tell = p && (call.phase == Phase::connected || call.phase == Phase::ringing_out || call.phase == Phase::far_gone);
    call.off_hook = false;
    call.off_hook_done_at = -1;
    call.dial_done_at = -1;
    call.dial_queue.clear();
    call.detecting = false;
    call.ring_at = -1;
    call.ring_unreported = false;
    call.phase = Phase::idle;
    call.party = nullptr;
    call.far_talking = false;
    call.talk_end_at = -1;
    far_text.waiting.clear();
    far_text.allowance_at = -1;
    tty_reset();
    if (tell) p->hung_up();
    card.held_keys.clear();
    call.demo.reset();
}

// The time a part of a dial string takes in the dialling mode set.
int64_t Daemon::Impl::dial_time(const std::string& keys) const {
    int64_t ms = 0;
    for (char ch : keys) {
        if (card.settings[0] == 1 && ch >= '0' && ch <= '9') {
            int pulses = ch == '0' ? 10 : ch - '0';
            ms += pulses * 100 + card.settings[3];
        } else {
            ms += card.settings[1] + card.settings[2];
        }
    }
    return ms;
}

uint16_t Daemon::Impl::dial(const std::string& text, uint16_t& refused) {
    if (card.line_function != FN_CALL_PROGRESS || !call.off_hook) return ST_FAILURE;
    if (call.dial_done_at >= 0) return ST_AGAIN;
    if (is_sip_address(text)) {
        // Outside input that becomes a request-URI and a destination: read strictly, whole.
        std::string uri, why;
        if (!sip || call.phase != Phase::dial_tone) {
            log("a SIP address dialled on a line that cannot call it");
            refused = DIAL_NOT_SIP_LINE;
            return ST_BAD_ADDRESS;
        }
        if (!sip_address_uri(text, uri, &why)) {
            log("a dialled SIP address refused: it " + why);
            refused = DIAL_BAD_ADDRESS;
            return ST_BAD_ADDRESS;
        }
        call.dialling = uri;
        call.dial_queue.clear();
        call.dial_done_at = now_ms() + card.settings[1] + card.settings[2];
        return ST_OK;
    }
    std::vector<std::string> parts = dial_parts(text);
    call.dialling = parts.front();
    call.dial_queue.assign(parts.begin() + 1, parts.end());
    call.dial_done_at = now_ms() + dial_time(without_plus(call.dialling));
    return ST_OK;
}

// A part of the dial string has been dialled: the next one follows after its pause, and
// the request is done after the last.
void Daemon::Impl::dial_done() {
    call.dial_done_at = -1;
    std::string seg = std::move(call.dialling);
    call.dialling.clear();
    if (!call.dial_queue.empty()) {
        call.dialling = std::move(call.dial_queue.front());
        call.dial_queue.pop_front();
        call.dial_done_at = now_ms() + DIAL_PAUSE_MS + dial_time(without_plus(call.dialling));
    } else {
        card.line_flags |= READ_LINE_DIAL_DONE;
    }
    if (is_sip_address(seg)) {
        if (call.phase == Phase::dial_tone) place_call(seg);
        return;
    }
    // Only a SIP line calls a number with its leading "+"; every other use has the keys.
    const std::string keys = without_plus(seg);
    if (keys.empty()) return;
    if (call.phase == Phase::connected || call.phase == Phase::ringing_out) {
        if (call.party) call.party->digits(keys);
        return;
    }
    if (call.phase != Phase::dial_tone && call.phase != Phase::ld_tone) return;
    if (seg != keys) {
        place_call(sip ? seg : keys);
    } else if (seg.size() == 1) {
        call.phase = Phase::dial_tone;  // an outside line
    } else if (seg.size() >= 5 && seg.size() <= 7 && seg.compare(0, 2, "10") == 0) {
        call.phase = Phase::ld_tone;  // a long-distance service
    } else {
        place_call(seg);
    }
}

void Daemon::Impl::place_call(const std::string& number) {
    call.called_number = number;
    call.caller_number.clear();
    call.caller_name.clear();
    Party* p = nullptr;
    if (sip) {
        p = sip->call(number);
    } else {
        if (opt.demo_parties) call.demo = make_demo_party(number, *this);
        p = call.demo.get();
        if (!p) p = free_phone_party();
    }
    if (!p) {
        call.phase = Phase::dead;
        return;
    }
    call.party = p;
    call.phase = Phase::ringing_out;
    call.ring_at = now_ms() + FIRST_RING_MS;
    p->offered(number);
}

uint16_t Daemon::Impl::detect(uint16_t p1) {
    if (card.line_function != FN_CALL_PROGRESS) return ST_FAILURE;
    call.detecting = true;
    int64_t now = now_ms();
    int64_t span = std::max<int64_t>(p1, 10) * 10;
    if (call.phase == Phase::ringing_out) span = ANSWER_DETECT_MS;
    if (call.phase == Phase::connected) span = 100;
    if (call.dial_done_at >= 0) span = std::max(span, call.dial_done_at - now + span);
    call.detect_end = now + span;
    if (call.ring_unreported && call.phase == Phase::ringing_out) {
        call.ring_unreported = false;
        detection_result(RESULT_RINGING);
    }
    return ST_OK;
}

uint16_t Daemon::Impl::phase_result() const {
    switch (call.phase) {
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
    if (!call.detecting) return;
    call.detecting = false;
    call.detect_end = -1;
    card.line_result = result;
    card.line_flags |= READ_LINE_RESULT;
}

// LineControl: what the other party does.
void Daemon::Impl::party_answer() {
    if (call.phase != Phase::ringing_out) return;
    call.phase = Phase::connected;
    call.ring_at = -1;
    call_connected();
    detection_result(RESULT_ANSWERED);
    if (call.party) call.party->connected();
}

void Daemon::Impl::party_busy() {
    if (call.phase != Phase::ringing_out) return;
    call.phase = Phase::busy;
    call.ring_at = -1;
    detection_result(RESULT_BUSY);
}

void Daemon::Impl::party_circuits_busy() {
    if (call.phase != Phase::ringing_out) return;
    call.phase = Phase::circuits_busy;
    call.ring_at = -1;
    detection_result(RESULT_CIRCUITS_BUSY);
}

void Daemon::Impl::party_keys(const std::string& keys) {
    if (call.phase != Phase::connected) return;
    for (char ch : keys) {
        int code = key_code_of(ch);
        if (!code) continue;
        if (card.line_function == FN_LINE_EVENTS) {
            if (card.enable_line & LINE_KEY) {
                if (card.line_keys.size() >= MAX_KEYS) continue;  // a flood: the program's ring is full
                card.line_keys.push_back(static_cast<uint16_t>(code));
                raise(LINE_ID, LINE_KEY);
            } else if (card.held_keys.size() < MAX_KEYS) {
                // The key's tone outlasts the moment its energy is detected: a program that
                // enables keys while it still sounds hears the key too.
                card.held_keys.push_back({static_cast<uint16_t>(code), now_ms()});
            }
            raise(LINE_ID, LINE_ACTIVITY);
        }
    }
}

void Daemon::Impl::party_talk(bool talking) {
    if (!talking) call.talk_end_at = -1;
    if (call.phase != Phase::connected || talking == call.far_talking) {
        // A voice already on is still activity; one that never started has no end to report.
        if (talking && call.phase == Phase::connected && card.line_function == FN_LINE_EVENTS)
            raise(LINE_ID, LINE_ACTIVITY);
        if (call.phase != Phase::connected) call.far_talking = false;
        return;
    }
    call.far_talking = talking;
    if (card.line_function != FN_LINE_EVENTS) return;
    if (talking) raise(LINE_ID, LINE_ACTIVITY);
    raise(LINE_ID, talking ? LINE_VOICE : LINE_VOICE | LINE_VOICE_END);
}

// A far-end phone's TALK with words: its voice lasts about as long as saying them.
void Daemon::Impl::party_talk_for(int64_t ms) {
    if (call.phase != Phase::connected) return;
    party_talk(true);
    const int64_t end = now_ms() + ms;
    if (end > call.talk_end_at) call.talk_end_at = end;
}

void Daemon::Impl::party_hang_up(bool certain, uint16_t reason) {
    if (call.phase == Phase::connected) {
        call.end_reason = certain ? reason : uint16_t(END_NO_REASON);
        far_voice_stop();
        party_talk(false);
        captions_end();
        call.phase = Phase::far_gone;
        // A phone put down or gone, a BYE, the far end's audio gone past the time-out: the line
        // is sure of those.
        raise(LINE_ID, certain ? LINE_HANG_UP | LINE_HANG_UP_CERTAIN : LINE_HANG_UP);
    } else if (call.phase == Phase::ringing_out) {
        call.phase = Phase::dead;
        call.ring_at = -1;
    } else if (call.phase == Phase::ringing_in) {
        call.phase = Phase::idle;
        call.ring_at = -1;
        call.party = nullptr;
    }
}

void Daemon::Impl::deliver_held_keys() {
    const int64_t now = now_ms();
    while (!card.held_keys.empty()) {
        const auto [code, at] = card.held_keys.front();
        card.held_keys.pop_front();
        if (now - at > KEY_HOLD_MS || card.line_keys.size() >= MAX_KEYS) continue;
        card.line_keys.push_back(code);
        raise(LINE_ID, LINE_KEY);
    }
}

// A phone rings the program.
bool Daemon::Impl::party_calls(Party* caller, const std::string& number, const std::string& name) {
    if (call.off_hook || call.phase != Phase::idle) return false;
    call.phase = Phase::ringing_in;
    call.party = caller;
    call.caller_number = caller_text(number, CALLER_NUMBER_MAX);
    call.caller_name = caller_text(name, CALLER_NAME_MAX);
    call.ring_at = now_ms();
    return true;
}

// Request 39: the caller's number and name, their lengths in words 0 and 1, the text after them.
void Daemon::Impl::reply_caller(Conn& c, uint16_t tag) {
    ReplyMsg r;
    r.status = ST_OK;
    r.id = LINE_ID;
    r.word_count = 2;
    r.words[0] = static_cast<uint16_t>(call.caller_number.size());
    r.words[1] = static_cast<uint16_t>(call.caller_name.size());
    r.text = call.caller_number + call.caller_name;
    send(c, encode_reply(tag, r));
}

void Daemon::Impl::party_gone(Party* p) {
    if (call.party != p) return;
    party_hang_up();
    call.party = nullptr;
}

}  // namespace sonakern
