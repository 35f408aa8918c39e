// The request table of the driver interface: what each request does on each device, the
// functions, handlers and event masks, the event reads and the requests that wait on the daemon.
#include <algorithm>

#include "sonakern/daemon/daemon_impl.h"

namespace sonakern {

// The last program has gone: the line goes on hook and the card returns to its start.
void Daemon::Impl::reset_card() {
    stop_speech(true);
    if (call.off_hook) go_on_hook();
    card.reset();
}

void Daemon::Impl::Card::reset() {
    enable_base = enable_line = enable_speech = 0;
    line_function = speech_function = 0;
    speech_started = false;
    base_flags = line_flags = line_result = 0;
    line_keys.clear();
    held_keys.clear();
    speech_records.clear();
    settings[0] = 0;
}

namespace {

constexpr int64_t READ_WAIT_MS = 50;      // a read-event request with nothing to report waits
constexpr int64_t STATUS_WAIT_MS = 100;   // a speech-status request waits while speaking

using Impl = Daemon::Impl;

// One request as its handler sees it: who asked, the reply's tag, the request, the device it is
// on (BASE_ID for the connection's own id) and the id its reply carries.
struct Asked {
    Impl::Conn& c;
    uint16_t tag;
    const RequestMsg& r;
    uint16_t device;
    uint16_t id;
};

// A row of the request table: a request on a device, the words it needs at least (fewer are a
// bad request) and what it does. Each handler replies (or defers its reply) itself.
struct RequestRow {
    uint8_t request;
    uint16_t device;
    uint8_t min_words;
    void (*handle)(Impl& d, const Asked& a);
};

void reply_ok(Impl& d, const Asked& a) { d.reply(a.c, a.tag, ST_OK, a.id); }
void load(Impl& d, const Asked& a) { d.load(a.c, a.tag, a.r); }
void unload(Impl& d, const Asked& a) { d.unload(a.c, a.tag, a.r); }
void add_handler(Impl& d, const Asked& a) { d.reply(a.c, a.tag, d.add_handler(a.c, a.device, a.r), a.id); }
void read_event(Impl& d, const Asked& a) { d.read_event(a.c, a.tag, a.device, false); }

void close(Impl& d, const Asked& a) {
    d.reply(a.c, a.tag, ST_OK, a.id);
    d.close_conn(a.c);
}

void enable_base_events(Impl& d, const Asked& a) {
    d.card.enable_base = a.r.words[0];
    d.card.base_flags &= d.card.enable_base;
    reply_ok(d, a);
}

void go_off_hook(Impl& d, const Asked& a) {
    d.take_off_hook();
    reply_ok(d, a);
}

// The reply says why the far end's call ended, when the line knows.
void on_hook(Impl& d, const Asked& a) {
    const uint16_t why = d.call.off_hook && d.call.phase == Impl::Phase::far_gone ? d.call.end_reason
                                                                                : uint16_t(END_NO_REASON);
    if (d.call.off_hook) d.go_on_hook();
    d.reply(a.c, a.tag, ST_OK, a.id, {0, why});
}

void read_settings(Impl& d, const Asked& a) {
    d.reply(a.c, a.tag, ST_OK, a.id, {d.card.settings[0], d.card.settings[1], d.card.settings[2], d.card.settings[3]});
}

void write_settings(Impl& d, const Asked& a) {
    const RequestMsg& r = a.r;
    if (r.word_count < 1 || r.words[0] > 1) return d.reply(a.c, a.tag, ST_FAILURE, a.id);
    uint16_t s[4] = {r.words[0], d.card.settings[1], d.card.settings[2], d.card.settings[3]};
    for (size_t i = 1; i < 4 && i < r.word_count; ++i) s[i] = r.words[i];
    if (s[1] < 30 || s[1] > 500 || s[2] < 30 || s[2] > 500 || s[3] < 200 || s[3] > 3000)
        return d.reply(a.c, a.tag, ST_FAILURE, a.id);
    std::copy(s, s + 4, d.card.settings);
    reply_ok(d, a);
}

void enable_line_events(Impl& d, const Asked& a) {
    // Keys already taken stay until they are read; keys held while keys were off are delivered
    // once keys are on again.
    d.card.enable_line = a.r.words[0];
    reply_ok(d, a);
    if (d.card.enable_line & LINE_KEY) d.deliver_held_keys();
}

void tone(Impl& d, const Asked& a) {
    // A TTY call carries only the TTY's tones: a tone (the typing click) would garble them.
    if (d.call.party && d.call.phase == Impl::Phase::connected && !d.tty.line.is_tty())
        d.call.party->tone(a.r.words[0], a.r.words[1], a.r.words[2]);
    reply_ok(d, a);
}

// A SIP address refused says why in the reply's word.
void dial(Impl& d, const Asked& a) {
    uint16_t refused = 0;
    const uint16_t status = d.dial(a.r.text, refused);
    if (refused) return d.reply(a.c, a.tag, status, a.id, {refused});
    d.reply(a.c, a.tag, status, a.id);
}
void caller(Impl& d, const Asked& a) { d.reply_caller(a.c, a.tag); }
void detect(Impl& d, const Asked& a) { d.reply(a.c, a.tag, d.detect(a.r.words[0]), 0); }
void read_text(Impl& d, const Asked& a) { d.read_text(a.c, a.tag); }
void send_text(Impl& d, const Asked& a) { d.reply(a.c, a.tag, d.send_text(a.r), a.id); }
void read_caption(Impl& d, const Asked& a) { d.read_caption(a.c, a.tag); }

void speech_start(Impl& d, const Asked& a) {
    if (d.card.speech_function != FN_SPEECH) return d.reply(a.c, a.tag, ST_FAILURE, a.id);
    d.card.speech_started = true;
    reply_ok(d, a);
}

void enable_speech_events(Impl& d, const Asked& a) {
    d.card.enable_speech = a.r.words[0];
    reply_ok(d, a);
}

void speech_status(Impl& d, const Asked& a) {
    if (!d.speech.playback->active()) return reply_ok(d, a);
    d.clients.deferred.push_back({&a.c, a.tag, a.r.request, a.device, d.now_ms() + STATUS_WAIT_MS});
}

void speech_wait(Impl& d, const Asked& a) {
    if (!d.speech.playback->active()) return d.reply(a.c, a.tag, d.speech.last_stopped ? ST_ABANDON : ST_AGAIN, a.id);
    d.clients.deferred.push_back({&a.c, a.tag, a.r.request, a.device, -1});
}

void stop_speech(Impl& d, const Asked& a) {
    if (a.r.word_count >= 1 && a.r.words[0] == STOP_WAITING)
        return d.reply(a.c, a.tag, ST_OK, a.id, {d.stop_waiting_speech()});
    d.stop_speech(true);
    d.reply(a.c, a.tag, ST_OK, a.id, {0});
}

void speak(Impl& d, const Asked& a) { d.reply(a.c, a.tag, d.speak(a.r.text), a.id); }

// The request table of the driver interface. A request on a device that has no row here is a
// bad request; a device with no row at all is a bad device.
constexpr RequestRow REQUESTS[] = {
    {REQ_CLOSE, BASE_ID, 0, close},
    {REQ_HANDLER, BASE_ID, 1, add_handler},
    {REQ_ENABLE, BASE_ID, 1, enable_base_events},
    {REQ_READ_EVENT, BASE_ID, 0, read_event},
    {REQ_CONFIGURE, BASE_ID, 0, reply_ok},
    {REQ_LOAD, BASE_ID, 0, load},
    {REQ_UNLOAD, BASE_ID, 0, unload},
    {REQ_PREPARE_CALL, BASE_ID, 0, reply_ok},
    {REQ_BEGIN_CALL, BASE_ID, 0, reply_ok},
    {REQ_END_CALL, BASE_ID, 0, reply_ok},
    {REQ_OFF_HOOK, BASE_ID, 0, go_off_hook},
    {REQ_ON_HOOK, BASE_ID, 0, on_hook},

    {REQ_LOAD, LINE_ID, 0, load},
    {REQ_UNLOAD, LINE_ID, 0, unload},
    {REQ_READ_SETTINGS, LINE_ID, 0, read_settings},
    {REQ_WRITE_SETTINGS, LINE_ID, 0, write_settings},  // too few words: a failure, not a bad request
    {REQ_HANDLER, LINE_ID, 1, add_handler},
    {REQ_ENABLE, LINE_ID, 1, enable_line_events},
    {REQ_READ_EVENT, LINE_ID, 0, read_event},
    {REQ_TONE, LINE_ID, 0, tone},
    {REQ_DIAL, LINE_ID, 0, dial},
    {REQ_CALLER, LINE_ID, 0, caller},
    {REQ_DETECT, LINE_ID, 1, detect},
    {REQ_READ_TEXT, LINE_ID, 0, read_text},
    {REQ_SEND_TEXT, LINE_ID, 0, send_text},
    {REQ_READ_CAPTION, LINE_ID, 0, read_caption},

    {REQ_LOAD, SPEECH_ID, 0, load},
    {REQ_UNLOAD, SPEECH_ID, 0, unload},
    {REQ_SPEECH_START, SPEECH_ID, 0, speech_start},
    {REQ_HANDLER, SPEECH_ID, 1, add_handler},
    {REQ_ENABLE, SPEECH_ID, 1, enable_speech_events},
    {REQ_READ_EVENT, SPEECH_ID, 0, read_event},
    {REQ_SPEECH_STATUS, SPEECH_ID, 0, speech_status},
    {REQ_SPEECH_WAIT, SPEECH_ID, 0, speech_wait},
    {REQ_STOP_SPEECH, SPEECH_ID, 0, stop_speech},
    {REQ_SPEAK, SPEECH_ID, 0, speak},
};

}  // namespace

void Daemon::Impl::request(Conn& c, uint16_t tag, const RequestMsg& r) {
    // Opening comes before the table: it is asked of the open device, before anything else.
    if (r.request == REQ_OPEN) {
        if (r.device != OPEN_DEVICE) return reply(c, tag, ST_BAD_DEVICE, r.id);
        c.opened = true;
        return reply(c, tag, ST_OK, c.id, {c.id, BASE_ID, LINE_ID, SPEECH_ID});
    }
    if (!c.opened) return reply(c, tag, ST_NOT_OPEN, r.id);
    const uint16_t dev = r.device == c.id ? BASE_ID : r.device;
    const uint16_t id = dev == BASE_ID ? c.id : dev;
    bool known = false;
    for (const RequestRow& row : REQUESTS) {
        if (row.device != dev) continue;
        known = true;
        if (row.request != r.request) continue;
        if (r.word_count < row.min_words) break;
        return row.handle(*this, Asked{c, tag, r, dev, id});
    }
    reply(c, tag, known ? ST_BAD_REQUEST : ST_BAD_DEVICE, known ? id : r.id);
}

void Daemon::Impl::close_conn(Conn& c) {
    // Request 18: the connection stays, but it must open again; its handlers are gone.
    clients.handlers.erase(std::remove_if(clients.handlers.begin(), clients.handlers.end(),
                                  [&](const Handler& h) { return h.conn == &c; }),
                   clients.handlers.end());
    c.opened = false;
    bool others = false;
    for (auto& o : clients.conns) others |= (o.get() != &c && o->opened && !o->dead);
    if (!others) reset_card();
}

uint16_t Daemon::Impl::add_handler(Conn& c, uint16_t dev, const RequestMsg& r) {
    uint16_t mask = r.words[0];
    uint16_t off = r.word_count > 2 ? r.words[2] : 0;
    uint16_t seg = r.word_count > 3 ? r.words[3] : 0;
    for (auto& h : clients.handlers) {
        if (h.conn == &c && h.device == dev && h.mask == mask) {
            h.offset = off;
            h.segment = seg;
            return ST_ABANDON;
        }
    }
    clients.handlers.push_back({&c, dev, mask, off, seg});
    return ST_OK;
}

// The device a load or unload request is about.
uint16_t Daemon::Impl::target_device(const RequestMsg& r, uint16_t function) {
    if (r.device == LINE_ID || r.device == SPEECH_ID) return r.device;
    if (r.id == LINE_ID || r.id == SPEECH_ID) return r.id;
    if (function == FN_LINE_EVENTS || function == FN_CALL_PROGRESS) return LINE_ID;
    if (function == FN_SPEECH) return SPEECH_ID;
    return 0;
}

void Daemon::Impl::load(Conn& c, uint16_t tag, const RequestMsg& r) {
    if (r.word_count < 2) return reply(c, tag, ST_BAD_REQUEST, r.id);
    uint16_t fn = r.words[1];
    uint16_t dev = target_device(r, fn);
    bool fits = (dev == LINE_ID && (fn == FN_LINE_EVENTS || fn == FN_CALL_PROGRESS)) ||
                (dev == SPEECH_ID && fn == FN_SPEECH);
    if (!fits) return reply(c, tag, ST_FAILURE, dev);
    if (!offers(fn)) return reply(c, tag, ST_NO_MEMORY, dev);
    uint16_t& slot = dev == LINE_ID ? card.line_function : card.speech_function;
    if (slot != 0 && slot != fn) return reply(c, tag, ST_UNLOAD_FIRST, dev);
    slot = fn;
    reply(c, tag, ST_OK, dev);
}

void Daemon::Impl::unload(Conn& c, uint16_t tag, const RequestMsg& r) {
    uint16_t dev = target_device(r, r.word_count >= 2 ? r.words[1] : 0);
    if (dev == LINE_ID) {
        card.line_function = 0;
        call.dial_done_at = -1;
        call.dial_queue.clear();
        call.detecting = false;
        card.line_keys.clear();
    } else if (dev == SPEECH_ID) {
        stop_speech(true);
        card.speech_function = 0;
        card.speech_started = false;
    } else {
        return reply(c, tag, ST_FAILURE, r.id);
    }
    reply(c, tag, ST_OK, dev);
}

bool Daemon::Impl::Card::has_record(uint16_t dev) const {
    if (dev == BASE_ID) return base_flags != 0;
    if (dev == LINE_ID) return line_flags != 0 || !line_keys.empty();
    return !speech_records.empty();
}

void Daemon::Impl::read_event(Conn& c, uint16_t tag, uint16_t dev, bool expired) {
    if (!card.has_record(dev) && !expired) {
        clients.deferred.push_back({&c, tag, REQ_READ_EVENT, dev, now_ms() + READ_WAIT_MS});
        return;
    }
    uint16_t state = call.off_hook ? LINE_STATE_OFF_HOOK : 0;
    uint16_t id = dev == BASE_ID ? c.id : dev;
    if (dev == BASE_ID) {
        uint16_t f = card.base_flags;
        card.base_flags = 0;
        return reply(c, tag, ST_OK, id, {f, 0, 0, state});
    }
    if (dev == LINE_ID) {
        uint16_t f = card.line_flags, v = 0;
        card.line_flags = 0;
        if (!card.line_keys.empty()) {
            v = card.line_keys.front();
            card.line_keys.pop_front();
        }
        return reply(c, tag, ST_OK, id, {f, v, card.line_result, state});
    }
    std::pair<uint16_t, uint16_t> rec{0, 0};
    if (!card.speech_records.empty()) {
        rec = card.speech_records.front();
        card.speech_records.pop_front();
    }
    reply(c, tag, ST_OK, id, {rec.first, rec.second, 0, state});
}

// Requests waiting on the daemon are answered as soon as they can be.
void Daemon::Impl::service_deferred() {
    int64_t now = now_ms();
    for (size_t i = 0; i < clients.deferred.size();) {
        Deferred d = clients.deferred[i];
        bool expired = d.deadline >= 0 && now >= d.deadline;
        bool done = false;
        if (d.request == REQ_READ_EVENT) {
            if (card.has_record(d.device) || expired) {
                clients.deferred.erase(clients.deferred.begin() + static_cast<long>(i));
                read_event(*d.conn, d.tag, d.device, true);
                continue;
            }
        } else if (d.request == REQ_SPEECH_STATUS) {
            if (!speech.playback->active()) {
                reply(*d.conn, d.tag, ST_OK, SPEECH_ID);
                done = true;
            } else if (expired) {
                reply(*d.conn, d.tag, ST_AGAIN, SPEECH_ID);
                done = true;
            }
        } else if (d.request == REQ_SPEECH_WAIT) {
            if (!speech.playback->active()) {
                reply(*d.conn, d.tag, speech.last_stopped ? ST_ABANDON : ST_AGAIN, SPEECH_ID);
                done = true;
            }
        }
        if (done)
            clients.deferred.erase(clients.deferred.begin() + static_cast<long>(i));
        else
            ++i;
    }
}

}  // namespace sonakern
