// The request table of the driver interface: what each request does on each device, the
// functions, handlers and event masks, the event reads and the requests that wait on the daemon.
#include <algorithm>

#include "sonakern/daemon_impl.h"

namespace sonakern {

// The last program has gone: the line goes on hook and the card returns to its start.
void Daemon::Impl::reset_card() {
    stop_speech(true);
    if (off_hook) go_on_hook();
    enable_base = enable_line = enable_speech = 0;
    line_function = speech_function = 0;
    speech_started = false;
    base_flags = line_flags = line_result = 0;
    line_keys.clear();
    held_keys.clear();
    speech_records.clear();
    settings[0] = 0;
}

void Daemon::Impl::request(Conn& c, uint16_t tag, const RequestMsg& r) {
    if (r.request == REQ_OPEN) {
        if (r.device != OPEN_DEVICE) return reply(c, tag, ST_BAD_DEVICE, r.id);
        c.opened = true;
        return reply(c, tag, ST_OK, c.id, {c.id, BASE_ID, LINE_ID, SPEECH_ID});
    }
    if (!c.opened) return reply(c, tag, ST_NOT_OPEN, r.id);
    uint16_t dev = r.device;
    if (dev == c.id) dev = BASE_ID;
    auto need = [&](size_t n) { return r.word_count >= n; };
    if (dev == BASE_ID) {
        switch (r.request) {
        case REQ_CLOSE:
            reply(c, tag, ST_OK, c.id);
            close_conn(c);
            return;
        case REQ_HANDLER:
            if (!need(1)) break;
            return reply(c, tag, add_handler(c, BASE_ID, r), c.id);
        case REQ_ENABLE:
            if (!need(1)) break;
            enable_base = r.words[0];
            base_flags &= enable_base;
            return reply(c, tag, ST_OK, c.id);
        case REQ_READ_EVENT: return read_event(c, tag, BASE_ID, false);
        case REQ_CONFIGURE:
            return reply(c, tag, ST_OK, c.id);
        case REQ_LOAD: return load(c, tag, r);
        case REQ_UNLOAD: return unload(c, tag, r);
        case REQ_PREPARE_CALL:
        case REQ_BEGIN_CALL:
        case REQ_END_CALL: return reply(c, tag, ST_OK, c.id);
        case REQ_OFF_HOOK:
            take_off_hook();
            return reply(c, tag, ST_OK, c.id);
        case REQ_ON_HOOK: {
            const uint16_t why = off_hook && phase == Phase::far_gone ? end_reason : uint16_t(END_NO_REASON);
            if (off_hook) go_on_hook();
            return reply(c, tag, ST_OK, c.id, {0, why});
        }
        default: break;
        }
        return reply(c, tag, ST_BAD_REQUEST, c.id);
    }
    if (dev == LINE_ID) {
        switch (r.request) {
        case REQ_LOAD: return load(c, tag, r);
        case REQ_UNLOAD: return unload(c, tag, r);
        case REQ_READ_SETTINGS:
            return reply(c, tag, ST_OK, LINE_ID, {settings[0], settings[1], settings[2], settings[3]});
        case REQ_WRITE_SETTINGS: {
            if (!need(1) || r.words[0] > 1) return reply(c, tag, ST_FAILURE, LINE_ID);
            uint16_t s[4] = {r.words[0], settings[1], settings[2], settings[3]};
            for (size_t i = 1; i < 4 && i < r.word_count; ++i) s[i] = r.words[i];
            if (s[1] < 30 || s[1] > 500 || s[2] < 30 || s[2] > 500 || s[3] < 200 || s[3] > 3000)
                return reply(c, tag, ST_FAILURE, LINE_ID);
            std::copy(s, s + 4, settings);
            return reply(c, tag, ST_OK, LINE_ID);
        }
        case REQ_HANDLER:
            if (!need(1)) break;
            return reply(c, tag, add_handler(c, LINE_ID, r), LINE_ID);
        case REQ_ENABLE:
            if (!need(1)) break;
        {
            // Keys already taken stay until they are read; keys held while keys were off are
            // delivered once keys are on again.
            enable_line = r.words[0];
            reply(c, tag, ST_OK, LINE_ID);
            if (enable_line & LINE_KEY) deliver_held_keys();
            return;
        }
        case REQ_READ_EVENT: return read_event(c, tag, LINE_ID, false);
        case REQ_TONE:
            // A TTY call carries only the TTY's tones: a tone (the typing click) would garble them.
            if (party && phase == Phase::connected && !tty.is_tty())
                party->tone(r.words[0], r.words[1], r.words[2]);
            return reply(c, tag, ST_OK, LINE_ID);
        case REQ_DIAL: {
            uint16_t refused = 0;
            const uint16_t status = dial(r.text, refused);
            if (refused) return reply(c, tag, status, LINE_ID, {refused});
            return reply(c, tag, status, LINE_ID);
        }
        case REQ_CALLER: return reply_caller(c, tag);
        case REQ_DETECT:
            if (!need(1)) break;
            return reply(c, tag, detect(r.words[0]), 0);
        case REQ_READ_TEXT: return read_text(c, tag);
        case REQ_SEND_TEXT: return reply(c, tag, send_text(r), LINE_ID);
        case REQ_READ_CAPTION: return read_caption(c, tag);
        default: break;
        }
        return reply(c, tag, ST_BAD_REQUEST, LINE_ID);
    }
    if (dev == SPEECH_ID) {
        switch (r.request) {
        case REQ_LOAD: return load(c, tag, r);
        case REQ_UNLOAD: return unload(c, tag, r);
        case REQ_SPEECH_START:
            if (speech_function != FN_SPEECH) return reply(c, tag, ST_FAILURE, SPEECH_ID);
            speech_started = true;
            return reply(c, tag, ST_OK, SPEECH_ID);
        case REQ_HANDLER:
            if (!need(1)) break;
            return reply(c, tag, add_handler(c, SPEECH_ID, r), SPEECH_ID);
        case REQ_ENABLE:
            if (!need(1)) break;
            enable_speech = r.words[0];
            return reply(c, tag, ST_OK, SPEECH_ID);
        case REQ_READ_EVENT: return read_event(c, tag, SPEECH_ID, false);
        case REQ_SPEECH_STATUS:
            if (!speech->active()) return reply(c, tag, ST_OK, SPEECH_ID);
            deferred.push_back({&c, tag, r.request, SPEECH_ID, now_ms() + STATUS_WAIT_MS});
            return;
        case REQ_SPEECH_WAIT:
            if (!speech->active()) return reply(c, tag, last_speech_stopped ? ST_ABANDON : ST_AGAIN, SPEECH_ID);
            deferred.push_back({&c, tag, r.request, SPEECH_ID, -1});
            return;
        case REQ_STOP_SPEECH:
            if (r.word_count >= 1 && r.words[0] == STOP_WAITING)
                return reply(c, tag, ST_OK, SPEECH_ID, {stop_waiting_speech()});
            stop_speech(true);
            return reply(c, tag, ST_OK, SPEECH_ID, {0});
        case REQ_SPEAK: return reply(c, tag, speak(r.text), SPEECH_ID);
        default: break;
        }
        return reply(c, tag, ST_BAD_REQUEST, SPEECH_ID);
    }
    reply(c, tag, ST_BAD_DEVICE, r.id);
}

void Daemon::Impl::close_conn(Conn& c) {
    // Request 18: the connection stays, but it must open again; its handlers are gone.
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                  [&](const Handler& h) { return h.conn == &c; }),
                   handlers.end());
    c.opened = false;
    bool others = false;
    for (auto& o : conns) others |= (o.get() != &c && o->opened && !o->dead);
    if (!others) reset_card();
}

uint16_t Daemon::Impl::add_handler(Conn& c, uint16_t dev, const RequestMsg& r) {
    uint16_t mask = r.words[0];
    uint16_t off = r.word_count > 2 ? r.words[2] : 0;
    uint16_t seg = r.word_count > 3 ? r.words[3] : 0;
    for (auto& h : handlers) {
        if (h.conn == &c && h.device == dev && h.mask == mask) {
            h.offset = off;
            h.segment = seg;
            return ST_ABANDON;
        }
    }
    handlers.push_back({&c, dev, mask, off, seg});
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
    uint16_t& slot = dev == LINE_ID ? line_function : speech_function;
    if (slot != 0 && slot != fn) return reply(c, tag, ST_UNLOAD_FIRST, dev);
    slot = fn;
    reply(c, tag, ST_OK, dev);
}

void Daemon::Impl::unload(Conn& c, uint16_t tag, const RequestMsg& r) {
    uint16_t dev = target_device(r, r.word_count >= 2 ? r.words[1] : 0);
    if (dev == LINE_ID) {
        line_function = 0;
        dial_done_at = -1;
        dial_queue.clear();
        detecting = false;
        line_keys.clear();
    } else if (dev == SPEECH_ID) {
        stop_speech(true);
        speech_function = 0;
        speech_started = false;
    } else {
        return reply(c, tag, ST_FAILURE, r.id);
    }
    reply(c, tag, ST_OK, dev);
}

bool Daemon::Impl::has_record(uint16_t dev) const {
    if (dev == BASE_ID) return base_flags != 0;
    if (dev == LINE_ID) return line_flags != 0 || !line_keys.empty();
    return !speech_records.empty();
}

void Daemon::Impl::read_event(Conn& c, uint16_t tag, uint16_t dev, bool expired) {
    if (!has_record(dev) && !expired) {
        deferred.push_back({&c, tag, REQ_READ_EVENT, dev, now_ms() + READ_WAIT_MS});
        return;
    }
    uint16_t state = off_hook ? LINE_STATE_OFF_HOOK : 0;
    uint16_t id = dev == BASE_ID ? c.id : dev;
    if (dev == BASE_ID) {
        uint16_t f = base_flags;
        base_flags = 0;
        return reply(c, tag, ST_OK, id, {f, 0, 0, state});
    }
    if (dev == LINE_ID) {
        uint16_t f = line_flags, v = 0;
        line_flags = 0;
        if (!line_keys.empty()) {
            v = line_keys.front();
            line_keys.pop_front();
        }
        return reply(c, tag, ST_OK, id, {f, v, line_result, state});
    }
    std::pair<uint16_t, uint16_t> rec{0, 0};
    if (!speech_records.empty()) {
        rec = speech_records.front();
        speech_records.pop_front();
    }
    reply(c, tag, ST_OK, id, {rec.first, rec.second, 0, state});
}

// Requests waiting on the daemon are answered as soon as they can be.
void Daemon::Impl::service_deferred() {
    int64_t now = now_ms();
    for (size_t i = 0; i < deferred.size();) {
        Deferred d = deferred[i];
        bool expired = d.deadline >= 0 && now >= d.deadline;
        bool done = false;
        if (d.request == REQ_READ_EVENT) {
            if (has_record(d.device) || expired) {
                deferred.erase(deferred.begin() + static_cast<long>(i));
                read_event(*d.conn, d.tag, d.device, true);
                continue;
            }
        } else if (d.request == REQ_SPEECH_STATUS) {
            if (!speech->active()) {
                reply(*d.conn, d.tag, ST_OK, SPEECH_ID);
                done = true;
            } else if (expired) {
                reply(*d.conn, d.tag, ST_AGAIN, SPEECH_ID);
                done = true;
            }
        } else if (d.request == REQ_SPEECH_WAIT) {
            if (!speech->active()) {
                reply(*d.conn, d.tag, last_speech_stopped ? ST_ABANDON : ST_AGAIN, SPEECH_ID);
                done = true;
            }
        }
        if (done)
            deferred.erase(deferred.begin() + static_cast<long>(i));
        else
            ++i;
    }
}

}  // namespace sonakern
