// The voice driver daemon's core. One poll loop owns every piece of state: the program
// connections and their request table, the simulated line and its call progress, the far-end
// phones and the speech device's playback. The synthesiser runs on a worker thread and hands
// its audio back through a queue; the loop decides, from the clock, which words the line has
// played.
#include "sonakern/daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>

#include "sonakern/daemon_internal.h"
#include "sonakern/dialing.h"
#include "sonakern/protocol.h"
#include "sonakern/sip_line.h"
#include "sonakern/speech_playback.h"

namespace sonakern {

int64_t SteadyDriverClock::now_ms() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool prepare_socket_folder(const std::string& socket_path, std::string* error) {
    auto slash = socket_path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : socket_path.substr(0, slash);
    if (dir.empty()) dir = "/";
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0 || ::lstat(dir.c_str(), &st) != 0) {
            if (error) *error = "cannot create the socket folder " + dir + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error) *error = dir + " is not a folder";
        return false;
    }
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        if (error) *error = "the socket folder " + dir + " must belong to this user with mode 0700";
        return false;
    }
    return true;
}

namespace {

constexpr int64_t READ_WAIT_MS = 50;      // a read-event request with nothing to report waits
constexpr int64_t STATUS_WAIT_MS = 100;   // a speech-status request waits while speaking
constexpr int64_t OFF_HOOK_MS = 200;
constexpr int64_t DIAL_PAUSE_MS = 2000;   // a "," or ";" inside one dial string
constexpr int64_t FIRST_RING_MS = 1000;
constexpr int64_t RING_CYCLE_MS = 6000;
constexpr int64_t ANSWER_DETECT_MS = 7500;
constexpr size_t MAX_CLIENTS = 16;
constexpr size_t MAX_KEYS = 255;  // keys waiting to be read, as many as the program's ring holds
constexpr size_t MAX_OUTBUF = 1 << 20;

void set_nonblock(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }


}  // namespace

// ---------------------------------------------------------------------------------------------

struct Daemon::Impl : LineHost, PlaybackListener {
    DaemonOptions opt;
    std::shared_ptr<DriverClock> clk;
    int wake_fd = -1;
    int listen_fd = -1;
    int farend_listen_fd = -1;
    std::atomic<bool> stopping{false};
    std::unique_ptr<SpeechPlayback> speech;
    std::unique_ptr<SipLine> sip;  // the SIP line, when it is the line

    // Commands posted from other threads.
    std::mutex cmd_mutex;
    std::vector<std::function<void()>> commands;

    // ---- program connections
    struct Conn {
        int fd = -1;
        uint16_t id = 0;
        FrameReader reader;
        std::vector<uint8_t> out;
        bool greeted = false;
        bool opened = false;
        bool dead = false;
        int unacked = 0;
        uint16_t next_event_tag = 1;
    };
    std::vector<std::unique_ptr<Conn>> conns;

    struct Deferred {
        Conn* conn;
        uint16_t tag;
        uint8_t request;
        uint16_t device;
        int64_t deadline;
    };
    std::vector<Deferred> deferred;

    struct Handler {
        Conn* conn;
        uint16_t device;
        uint16_t mask;
        uint16_t offset;
        uint16_t segment;
    };
    std::vector<Handler> handlers;

    // ---- the card
    uint16_t enable_base = 0, enable_line = 0, enable_speech = 0;
    uint16_t line_function = 0, speech_function = 0;
    bool speech_started = false;
    uint16_t settings[4] = {0, 70, 70, 700};  // dial mode (1 pulse), tone on, tone off, pulse gap
    uint16_t base_flags = 0;
    uint16_t line_flags = 0, line_result = 0;
    std::deque<uint16_t> line_keys;
    std::deque<std::pair<uint16_t, uint16_t>> speech_records;

    // ---- the line
    enum class Phase { idle, ringing_in, dial_tone, ld_tone, ringing_out, dead, busy,
                       circuits_busy, connected, far_gone };
    Phase phase = Phase::idle;
    bool off_hook = false;
    int64_t off_hook_done_at = -1;
    int64_t dial_done_at = -1;
    std::string dialling;              // keys of the part being dialled
    std::deque<std::string> dial_queue;  // the parts after it
    bool detecting = false;
    int64_t detect_end = -1;
    int64_t ring_at = -1;  // next ring cycle, outgoing or incoming
    Party* party = nullptr;       // the other end of the current call
    std::unique_ptr<Party> demo;  // a built-in party in the current call
    std::string called_number;

    // ---- far-end phones
    struct Phone;
    std::vector<std::unique_ptr<Phone>> phones;

    // ---- speech
    Voice voice;
    bool last_speech_stopped = false;

    // ---- virtual time
    int64_t advance_target = -1;
    std::vector<std::shared_ptr<std::promise<void>>> advance_done;

    explicit Impl(DaemonOptions o) : opt(std::move(o)) {
        clk = opt.clock ? opt.clock : std::make_shared<SteadyDriverClock>();
        if (!opt.engine) opt.engine = std::make_unique<ToneEngine>();
        if (opt.allowed_uid == 0) opt.allowed_uid = ::getuid();
        wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        speech = std::make_unique<SpeechPlayback>(std::move(opt.engine), wake_fd);
    }
    ~Impl() override;

    void log(const std::string& s) override {
        if (opt.log) opt.log(s);
    }
    Party* current_party() const override { return party; }
    int64_t now_ms() const override { return clk->now_ms(); }
    bool offers(int fn) const {
        return std::find(opt.functions.begin(), opt.functions.end(), fn) != opt.functions.end();
    }
    void wake() {
        uint64_t one = 1;
        ssize_t r = ::write(wake_fd, &one, sizeof one);
        (void)r;
    }
    void post(std::function<void()> f) override {
        {
            std::lock_guard<std::mutex> l(cmd_mutex);
            commands.push_back(std::move(f));
        }
        wake();
    }

    bool peer_allowed(int fd) {
        uid_t uid = static_cast<uid_t>(-1);
        bool ok;
        if (opt.peer_uid) {
            ok = opt.peer_uid(fd, uid);
        } else {
            ucred cred{};
            socklen_t len = sizeof cred;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
            uid = cred.uid;
        }
        return ok && uid == opt.allowed_uid;
    }

    // ---------------------------------------------------------------- program connections
    void add_client(int fd) {
        set_nonblock(fd);
        if (!peer_allowed(fd)) {
            auto r = encode_refused(REFUSE_OTHER_USER);
            ssize_t w = ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
            (void)w;
            ::close(fd);
            log("refused a client of another user");
            return;
        }
        if (conns.size() >= MAX_CLIENTS) {
            auto r = encode_refused(REFUSE_FULL);
            ssize_t w = ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
            (void)w;
            ::close(fd);
            return;
        }
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        for (uint16_t id = CONNECTION_ID_FIRST;; ++id) {
            bool used = false;
            for (auto& o : conns) used |= o->id == id;
            if (!used) {
                c->id = id;
                break;
            }
        }
        conns.push_back(std::move(c));
    }

    void send(Conn& c, const std::vector<uint8_t>& bytes) {
        if (c.dead) return;
        if (c.out.size() + bytes.size() > MAX_OUTBUF) {
            c.dead = true;
            return;
        }
        c.out.insert(c.out.end(), bytes.begin(), bytes.end());
        flush(c);
    }
    void flush(Conn& c) {
        while (!c.out.empty() && !c.dead) {
            ssize_t w = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
                return;
            }
            c.out.erase(c.out.begin(), c.out.begin() + w);
        }
    }
    void reply(Conn& c, uint16_t tag, uint16_t status, uint16_t id,
               std::initializer_list<uint16_t> words = {}) {
        ReplyMsg r;
        r.status = status;
        r.id = id;
        for (uint16_t w : words) r.words[r.word_count++] = w;
        send(c, encode_reply(tag, r));
    }

    void read_client(Conn& c) {
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                c.dead = true;
                return;
            }
            c.reader.feed(buf, static_cast<size_t>(n));
            FrameHeader h;
            std::vector<uint8_t> payload;
            while (!c.dead && c.reader.next(h, payload)) frame(c, h, payload);
            if (c.reader.broken()) {
                log("dropped a client that sent a broken stream");
                c.dead = true;
                return;
            }
        }
    }

    void frame(Conn& c, const FrameHeader& h, const std::vector<uint8_t>& payload) {
        if (!c.greeted) {
            if (h.kind != FrameKind::hello || payload.size() != 4) {
                c.dead = true;
                return;
            }
            uint16_t low = get16(payload.data()), high = get16(payload.data() + 2);
            if (low > PROTOCOL_VERSION || high < PROTOCOL_VERSION) {
                send(c, encode_refused(REFUSE_VERSION));
                c.dead = true;
                return;
            }
            c.greeted = true;
            send(c, encode_welcome(PROTOCOL_VERSION, clk->is_virtual() ? WELCOME_VIRTUAL_CLOCK : 0));
            return;
        }
        if (h.kind == FrameKind::event_done) {
            if (c.unacked > 0) --c.unacked;
            return;
        }
        if (h.kind != FrameKind::request) {
            c.dead = true;
            return;
        }
        RequestMsg r;
        if (!decode_request(payload.data(), payload.size(), r)) {
            reply(c, h.tag, ST_BAD_REQUEST, 0);
            return;
        }
        request(c, h.tag, r);
    }

    void drop_conn(Conn& c) {
        bool had_opened = c.opened;
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                      [&](const Handler& h) { return h.conn == &c; }),
                       handlers.end());
        deferred.erase(std::remove_if(deferred.begin(), deferred.end(),
                                      [&](const Deferred& d) { return d.conn == &c; }),
                       deferred.end());
        ::close(c.fd);
        c.fd = -1;
        c.opened = false;
        if (had_opened) {
            bool others = false;
            for (auto& o : conns) others |= (o.get() != &c && o->opened && !o->dead);
            if (!others) reset_card();
        }
    }

    // The last program has gone: the line goes on hook and the card returns to its start.
    void reset_card() {
        stop_speech(true);
        if (off_hook) go_on_hook();
        enable_base = enable_line = enable_speech = 0;
        line_function = speech_function = 0;
        speech_started = false;
        base_flags = line_flags = line_result = 0;
        line_keys.clear();
        speech_records.clear();
        settings[0] = 0;
    }

    // ------------------------------------------------------------------------- requests
    void request(Conn& c, uint16_t tag, const RequestMsg& r) {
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
            case REQ_DIAL:  // configure
                return reply(c, tag, ST_OK, c.id);
            case REQ_LOAD: return load(c, tag, r);
            case REQ_UNLOAD: return unload(c, tag, r);
            case REQ_PREPARE_CALL:
            case REQ_BEGIN_CALL:
            case REQ_END_CALL: return reply(c, tag, ST_OK, c.id);
            case REQ_OFF_HOOK:
                take_off_hook();
                return reply(c, tag, ST_OK, c.id);
            case REQ_ON_HOOK:
                if (off_hook) go_on_hook();
                return reply(c, tag, ST_OK, c.id);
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
                enable_line = r.words[0];
                if (!(enable_line & LINE_KEY)) line_keys.clear();
                return reply(c, tag, ST_OK, LINE_ID);
            case REQ_READ_EVENT: return read_event(c, tag, LINE_ID, false);
            case REQ_TONE:
                if (party && phase == Phase::connected)
                    party->tone(r.words[0], r.words[1], r.words[2]);
                return reply(c, tag, ST_OK, LINE_ID);
            case REQ_DIAL: return reply(c, tag, dial(r.text), LINE_ID);
            case REQ_DETECT:
                if (!need(1)) break;
                return reply(c, tag, detect(r.words[0]), 0);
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
            case REQ_TONE:  // speech status
                if (!speech->active()) return reply(c, tag, ST_OK, SPEECH_ID);
                deferred.push_back({&c, tag, r.request, SPEECH_ID, now_ms() + STATUS_WAIT_MS});
                return;
            case REQ_DETECT:  // speech wait
                if (!speech->active()) return reply(c, tag, last_speech_stopped ? ST_ABANDON : ST_AGAIN, SPEECH_ID);
                deferred.push_back({&c, tag, r.request, SPEECH_ID, -1});
                return;
            case REQ_STOP_SPEECH:
                stop_speech(true);
                return reply(c, tag, ST_OK, SPEECH_ID);
            case REQ_SPEAK: return reply(c, tag, speak(r.text), SPEECH_ID);
            default: break;
            }
            return reply(c, tag, ST_BAD_REQUEST, SPEECH_ID);
        }
        reply(c, tag, ST_BAD_DEVICE, r.id);
    }

    void close_conn(Conn& c) {
        // Request 18: the connection stays, but it must open again; its handlers are gone.
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                      [&](const Handler& h) { return h.conn == &c; }),
                       handlers.end());
        c.opened = false;
        bool others = false;
        for (auto& o : conns) others |= (o.get() != &c && o->opened && !o->dead);
        if (!others) reset_card();
    }

    uint16_t add_handler(Conn& c, uint16_t dev, const RequestMsg& r) {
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
    uint16_t target_device(const RequestMsg& r, uint16_t function) {
        if (r.device == LINE_ID || r.device == SPEECH_ID) return r.device;
        if (r.id == LINE_ID || r.id == SPEECH_ID) return r.id;
        if (function == FN_LINE_EVENTS || function == FN_CALL_PROGRESS) return LINE_ID;
        if (function == FN_SPEECH) return SPEECH_ID;
        return 0;
    }

    void load(Conn& c, uint16_t tag, const RequestMsg& r) {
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

    void unload(Conn& c, uint16_t tag, const RequestMsg& r) {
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

    bool has_record(uint16_t dev) const {
        if (dev == BASE_ID) return base_flags != 0;
        if (dev == LINE_ID) return line_flags != 0 || !line_keys.empty();
        return !speech_records.empty();
    }

    void read_event(Conn& c, uint16_t tag, uint16_t dev, bool expired) {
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
    void service_deferred() {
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
            } else if (d.request == REQ_TONE) {
                if (!speech->active()) {
                    reply(*d.conn, d.tag, ST_OK, SPEECH_ID);
                    done = true;
                } else if (expired) {
                    reply(*d.conn, d.tag, ST_AGAIN, SPEECH_ID);
                    done = true;
                }
            } else if (d.request == REQ_DETECT) {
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

    // ------------------------------------------------------------------------- events
    void raise(uint16_t dev, uint16_t bit) {
        uint16_t enabled = dev == BASE_ID ? enable_base : dev == LINE_ID ? enable_line : enable_speech;
        if (!(enabled & bit)) return;
        for (auto& h : handlers) {
            if (h.device != dev || !(h.mask & bit) || h.conn->dead) continue;
            EventMsg e{dev, bit, h.offset, h.segment};
            Conn& c = *h.conn;
            uint16_t t = c.next_event_tag++;
            if (c.next_event_tag == 0) c.next_event_tag = 1;
            ++c.unacked;
            send(c, encode_event(t, e));
        }
    }

    // ------------------------------------------------------------------------- the line
    void take_off_hook() {
        if (off_hook) return;
        off_hook = true;
        off_hook_done_at = now_ms() + OFF_HOOK_MS;
        if (phase == Phase::ringing_in && party) {
            phase = Phase::connected;
            ring_at = -1;
            party->connected();
        } else {
            phase = Phase::dial_tone;
            party = nullptr;
        }
    }

    void go_on_hook() {
        stop_speech(true);
        Party* p = party;
        // A far end that went quiet is told too: its line may still hold the call.
        bool tell = p && (phase == Phase::connected || phase == Phase::ringing_out || phase == Phase::far_gone);
        off_hook = false;
        off_hook_done_at = -1;
        dial_done_at = -1;
        dial_queue.clear();
        detecting = false;
        ring_at = -1;
        phase = Phase::idle;
        party = nullptr;
        if (tell) p->hung_up();
        demo.reset();
    }

    // The time a part of a dial string takes in the dialling mode set.
    int64_t dial_time(const std::string& keys) const {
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

    uint16_t dial(const std::string& text) {
        if (line_function != FN_CALL_PROGRESS || !off_hook) return ST_FAILURE;
        if (dial_done_at >= 0) return ST_AGAIN;
        std::vector<std::string> parts = dial_parts(text);
        dialling = parts.front();
        dial_queue.assign(parts.begin() + 1, parts.end());
        dial_done_at = now_ms() + dial_time(dialling);
        return ST_OK;
    }

    // A part of the dial string has been dialled: the next one follows after its pause, and
    // the request is done after the last.
    void dial_done() {
        dial_done_at = -1;
        std::string seg = std::move(dialling);
        dialling.clear();
        if (!dial_queue.empty()) {
            dialling = std::move(dial_queue.front());
            dial_queue.pop_front();
            dial_done_at = now_ms() + DIAL_PAUSE_MS + dial_time(dialling);
        } else {
            line_flags |= READ_LINE_DIAL_DONE;
        }
        if (seg.empty()) return;
        if (phase == Phase::connected || phase == Phase::ringing_out) {
            if (party) party->digits(seg);
            return;
        }
        if (phase != Phase::dial_tone && phase != Phase::ld_tone) return;
        if (seg.size() == 1) {
            phase = Phase::dial_tone;  // an outside line
        } else if (seg.size() >= 5 && seg.size() <= 7 && seg.compare(0, 2, "10") == 0) {
            phase = Phase::ld_tone;  // a long-distance service
        } else {
            place_call(seg);
        }
    }

    void place_call(const std::string& number) {
        called_number = number;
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
    Party* free_phone_party();

    uint16_t detect(uint16_t p1) {
        if (line_function != FN_CALL_PROGRESS) return ST_FAILURE;
        detecting = true;
        int64_t now = now_ms();
        int64_t span = std::max<int64_t>(p1, 10) * 10;
        if (phase == Phase::ringing_out) span = ANSWER_DETECT_MS;
        if (phase == Phase::connected) span = 100;
        if (dial_done_at >= 0) span = std::max(span, dial_done_at - now + span);
        detect_end = now + span;
        return ST_OK;
    }

    uint16_t phase_result() const {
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

    void detection_result(uint16_t result) {
        if (!detecting) return;
        detecting = false;
        detect_end = -1;
        line_result = result;
        line_flags |= READ_LINE_RESULT;
    }

    // LineControl: what the other party does.
    void party_answer() override {
        if (phase != Phase::ringing_out) return;
        phase = Phase::connected;
        ring_at = -1;
        detection_result(RESULT_ANSWERED);
        if (party) party->connected();
    }
    void party_busy() override {
        if (phase != Phase::ringing_out) return;
        phase = Phase::busy;
        ring_at = -1;
        detection_result(RESULT_BUSY);
    }
    void party_circuits_busy() override {
        if (phase != Phase::ringing_out) return;
        phase = Phase::circuits_busy;
        ring_at = -1;
        detection_result(RESULT_CIRCUITS_BUSY);
    }
    void party_keys(const std::string& keys) override {
        if (phase != Phase::connected) return;
        for (char ch : keys) {
            int code = key_code_of(ch);
            if (!code) continue;
            if (line_function == FN_LINE_EVENTS) {
                if (enable_line & LINE_KEY) {
                    if (line_keys.size() >= MAX_KEYS) continue;  // a flood: the program's ring is full
                    line_keys.push_back(static_cast<uint16_t>(code));
                    raise(LINE_ID, LINE_KEY);
                }
                raise(LINE_ID, LINE_ACTIVITY);
            }
        }
    }
    void party_talk() override {
        if (phase != Phase::connected) return;
        if (line_function == FN_LINE_EVENTS) raise(LINE_ID, LINE_ACTIVITY);
    }
    void party_hang_up() override {
        if (phase == Phase::connected) {
            phase = Phase::far_gone;
            raise(LINE_ID, LINE_HANG_UP);
        } else if (phase == Phase::ringing_out) {
            phase = Phase::dead;
            ring_at = -1;
        } else if (phase == Phase::ringing_in) {
            phase = Phase::idle;
            ring_at = -1;
            party = nullptr;
        }
    }
    // A phone rings the program.
    bool party_calls(Party* caller) override {
        if (off_hook || phase != Phase::idle) return false;
        phase = Phase::ringing_in;
        party = caller;
        ring_at = now_ms();
        return true;
    }
    void party_gone(Party* p) {
        if (party != p) return;
        party_hang_up();
        party = nullptr;
    }

    // ------------------------------------------------------------------------- speech
    uint16_t speak(const std::string& text) {
        if (speech_function != FN_SPEECH) return ST_FAILURE;
        if (speech->full()) return ST_BUSY;
        speech->speak(parse_speech_text(text, voice), now_ms());
        last_speech_stopped = false;
        return ST_OK;
    }

    void stop_speech(bool tell) {
        if (!speech->stop()) return;
        last_speech_stopped = true;
        if (tell && party && phase == Phase::connected) party->speech_end(true);
    }

    // PlaybackListener: what the line has played.
    void played(const int16_t* samples, size_t count) override {
        if (party && phase == Phase::connected) party->audio(samples, count);
    }
    void reached(const SpeechMark& m) override {
        if (enable_speech & SPEECH_PROGRESS) speech_records.push_back({SPEECH_PROGRESS, m.index});
        raise(SPEECH_ID, SPEECH_PROGRESS);
        if (party && phase == Phase::connected) party->word(m.index, m.text);
    }
    // Each text's end is reported, as the program counts its texts; the far end hears the
    // speech end after the last.
    void finished(bool last) override {
        if (enable_speech & SPEECH_FINISHED) speech_records.push_back({SPEECH_FINISHED, 0});
        raise(SPEECH_ID, SPEECH_FINISHED);
        if (!last) return;
        last_speech_stopped = false;
        if (party && phase == Phase::connected) party->speech_end(false);
    }

    bool audio_listener() const;
    // A line that sends packets is handed its audio one packet ahead.
    int audio_lead() const { return sip && audio_listener() ? 20 : 0; }
    std::string phase_name(const Party* asker) const {
        if (party != asker) return party ? "busy" : "free";
        switch (phase) {
        case Phase::ringing_in: return "calling";
        case Phase::ringing_out: return "ringing";
        case Phase::connected: return "connected";
        default: return "free";
        }
    }

    // ------------------------------------------------------------------------- time
    int64_t next_deadline() const {
        int64_t t = -1;
        auto pick = [&](int64_t v) {
            if (v >= 0 && (t < 0 || v < t)) t = v;
        };
        pick(off_hook_done_at);
        pick(dial_done_at);
        if (detecting) pick(detect_end);
        pick(ring_at);
        pick(speech->deadline(audio_listener(), audio_lead()));
        for (auto& d : deferred) pick(d.deadline);
        if (demo) pick(demo->next_deadline());
        return t;
    }

    void run_timers() {
        int64_t now = now_ms();
        if (off_hook_done_at >= 0 && now >= off_hook_done_at) {
            off_hook_done_at = -1;
            if (enable_base & BASE_OFF_HOOK_DONE) base_flags |= BASE_OFF_HOOK_DONE;
            raise(BASE_ID, BASE_OFF_HOOK_DONE);
        }
        if (dial_done_at >= 0 && now >= dial_done_at) dial_done();
        if (ring_at >= 0 && now >= ring_at) {
            if (phase == Phase::ringing_out) {
                if (party) party->ring();
                detection_result(RESULT_RINGING);
            } else if (phase == Phase::ringing_in) {
                if (enable_base & BASE_RING) base_flags |= BASE_RING;
                raise(BASE_ID, BASE_RING);
            }
            ring_at = (phase == Phase::ringing_out || phase == Phase::ringing_in) ? now + RING_CYCLE_MS : -1;
        }
        if (detecting && detect_end >= 0 && now >= detect_end && dial_done_at < 0)
            detection_result(phase_result());
        if (demo && demo->next_deadline() >= 0 && now >= demo->next_deadline()) demo->on_time(now);
        speech->run(now, *this, audio_lead());
        service_deferred();
    }

    // Virtual time may move when nothing can happen without it.
    bool quiet() {
        if (!speech->synth_idle()) return false;
        for (auto& c : conns)
            if (c->unacked > 0 && !c->dead) return false;
        return true;
    }
    bool everyone_waits() const {
        bool any = false;
        for (auto& c : conns) {
            if (!c->opened || c->dead) continue;
            bool waits = false;
            for (auto& d : deferred) waits |= d.conn == c.get();
            if (!waits) return false;
            any = true;
        }
        return any;
    }

    void run();
    void add_phone(int fd);
    std::vector<pollfd> fds;
    void poll_once(int timeout);
};

// ---------------------------------------------------------------------------- far-end phones

// A phone on the far-end socket, speaking the line protocol of README.md one command a line.
struct Daemon::Impl::Phone : Party {
    Impl& d;
    int fd;
    std::string in;
    std::string out;
    bool dead = false;
    bool audio_on = false;
    Phone(Impl& impl, int f) : d(impl), fd(f) {}
    bool wants_audio() const override { return audio_on; }

    void say(const std::string& line) {
        if (dead) return;
        if (out.size() + line.size() > MAX_OUTBUF) {
            dead = true;
            return;
        }
        out += line;
        out += '\n';
        flush();
    }
    void flush() {
        while (!out.empty() && !dead) {
            ssize_t w = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) dead = true;
                return;
            }
            out.erase(0, static_cast<size_t>(w));
        }
    }
    void offered(const std::string& number) override { say("RING " + number); }
    void ring() override { say("RING " + d.called_number); }
    void connected() override { say("CONNECTED"); }
    void word(uint16_t index, const std::string& text) override {
        std::string t = text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        say("WORD " + std::to_string(index) + " " + t);
    }
    void speech_end(bool stopped) override { say(stopped ? "SPEECH STOPPED" : "SPEECH END"); }
    void tone(uint16_t f1, uint16_t f2, uint16_t dur) override {
        say("TONE " + std::to_string(f1) + " " + std::to_string(f2) + " " + std::to_string(dur));
    }
    void digits(const std::string& keys) override { say("DIGITS " + keys); }
    void hung_up() override { say("HANGUP"); }
    void audio(const int16_t* s, size_t n) override {
        if (!audio_on) return;
        static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (size_t start = 0; start < n; start += 160) {
            size_t count = std::min<size_t>(160, n - start);
            std::vector<uint8_t> bytes(count * 2);
            for (size_t i = 0; i < count; ++i) put16(&bytes[2 * i], static_cast<uint16_t>(s[start + i]));
            std::string line = "AUDIO ";
            for (size_t i = 0; i < bytes.size(); i += 3) {
                uint32_t v = bytes[i] << 16;
                if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
                if (i + 2 < bytes.size()) v |= bytes[i + 2];
                line += b64[(v >> 18) & 63];
                line += b64[(v >> 12) & 63];
                line += i + 1 < bytes.size() ? b64[(v >> 6) & 63] : '=';
                line += i + 2 < bytes.size() ? b64[v & 63] : '=';
            }
            say(line);
        }
    }

    void read() {
        char buf[2048];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                dead = true;
                return;
            }
            in.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = in.find('\n')) != std::string::npos) {
                std::string line = in.substr(0, nl);
                in.erase(0, nl + 1);
                command(line);
                if (dead) return;
            }
            if (in.size() > 4096) {
                say("ERR line too long");
                dead = true;
                return;
            }
        }
    }

    void command(std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t sp = line.find(' ');
        std::string verb = line.substr(0, sp);
        std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
        for (char& ch : verb) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        bool mine = d.party == this;
        if (verb.empty() || verb[0] == '#') return;
        if (verb == "PING") return say("PONG");
        if (verb == "HELLO") return say("OK sonakern 1");
        if (verb == "STATE") return say("STATE " + d.phase_name(this));
        if (verb == "AUDIO") {
            audio_on = arg == "ON" || arg == "on";
            return say("OK");
        }
        if (verb == "ANSWER") {
            if (!mine || d.phase != Phase::ringing_out) return say("ERR nothing to answer");
            say("OK");
            return d.party_answer();
        }
        if (verb == "BUSY" || verb == "REFUSE") {
            if (!mine || d.phase != Phase::ringing_out) return say("ERR nothing to refuse");
            say("OK");
            return d.party_busy();
        }
        if (verb == "KEY") {
            if (!mine || d.phase != Phase::connected) return say("ERR no call");
            for (char ch : arg)
                if (ch != ' ' && !key_code_of(ch)) return say("ERR keys are 0-9 * #");
            say("OK");
            return d.party_keys(arg);
        }
        if (verb == "TALK") {
            if (!mine || d.phase != Phase::connected) return say("ERR no call");
            say("OK");
            return d.party_talk();
        }
        if (verb == "HANGUP") {
            if (!mine) return say("ERR no call");
            say("OK");
            d.party_hang_up();
            if (d.party == this && d.phase != Phase::connected) d.party = nullptr;
            return;
        }
        if (verb == "CALL") {
            if (d.party && d.party != this) return say("BUSY");
            if (!d.party_calls(this)) return say("BUSY");
            return say("OK");
        }
        say("ERR unknown command " + verb);
    }
};

Daemon::Impl::~Impl() {
    sip.reset();
    speech.reset();
    for (auto& c : conns)
        if (c->fd >= 0) ::close(c->fd);
    for (auto& p : phones) ::close(p->fd);
    // Only sockets this daemon made are removed, never those of a daemon already running.
    if (listen_fd >= 0) {
        ::close(listen_fd);
        if (opt.inherited_listen_fd < 0) ::unlink(opt.socket_path.c_str());
    }
    if (farend_listen_fd >= 0) {
        ::close(farend_listen_fd);
        ::unlink(opt.farend_path.c_str());
    }
    ::close(wake_fd);
}

}  // namespace sonakern

namespace sonakern {

Party* Daemon::Impl::free_phone_party() {
    for (auto& p : phones)
        if (!p->dead) return p.get();
    return nullptr;
}

bool Daemon::Impl::audio_listener() const {
    return party && party->wants_audio() && phase == Phase::connected;
}

// Waits for input (or the timeout) and handles everything that arrived.
void Daemon::Impl::poll_once(int timeout) {
    fds.clear();
    fds.push_back({wake_fd, POLLIN, 0});
    if (listen_fd >= 0) fds.push_back({listen_fd, POLLIN, 0});
    if (farend_listen_fd >= 0) fds.push_back({farend_listen_fd, POLLIN, 0});
    size_t first_conn = fds.size();
    for (auto& c : conns)
        fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
    size_t first_phone = fds.size();
    for (auto& p : phones)
        fds.push_back({p->fd, static_cast<short>(POLLIN | (p->out.empty() ? 0 : POLLOUT)), 0});
    int r = ::poll(fds.data(), fds.size(), timeout);
    if (r < 0) return;
    if (fds[0].revents) {
        uint64_t v;
        ssize_t n = ::read(wake_fd, &v, sizeof v);
        (void)n;
    }
    std::vector<std::function<void()>> cmds;
    {
        std::lock_guard<std::mutex> l(cmd_mutex);
        cmds.swap(commands);
    }
    for (auto& f : cmds) f();
    size_t k = 1;
    if (listen_fd >= 0) {
        if (fds[k].revents & POLLIN) {
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) add_client(fd);
        }
        ++k;
    }
    if (farend_listen_fd >= 0) {
        if (fds[k].revents & POLLIN) {
            int fd = ::accept4(farend_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) add_phone(fd);
        }
        ++k;
    }
    size_t nconn = first_phone - first_conn;
    for (size_t i = 0; i < nconn && i < conns.size(); ++i) {
        auto& c = *conns[i];
        short ev = fds[first_conn + i].revents;
        if (ev & POLLOUT) flush(c);
        if (ev & (POLLIN | POLLHUP | POLLERR)) read_client(c);
    }
    size_t nphone = fds.size() - first_phone;
    for (size_t i = 0; i < nphone && i < phones.size(); ++i) {
        auto& p = *phones[i];
        short ev = fds[first_phone + i].revents;
        if (ev & POLLOUT) p.flush();
        if (ev & (POLLIN | POLLHUP | POLLERR)) p.read();
    }
    for (size_t i = 0; i < conns.size();) {
        if (conns[i]->dead) {
            drop_conn(*conns[i]);
            conns.erase(conns.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    for (size_t i = 0; i < phones.size();) {
        if (phones[i]->dead) {
            Phone* p = phones[i].get();
            party_gone(p);
            ::close(p->fd);
            phones.erase(phones.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void Daemon::Impl::run() {
    while (!stopping.load()) {
        run_timers();
        int64_t now = now_ms();
        int64_t next = next_deadline();
        int timeout = -1;
        if (!clk->is_virtual()) {
            if (next >= 0) timeout = static_cast<int>(std::clamp<int64_t>(next - now, 0, 60000));
            if (!speech->synth_idle()) timeout = timeout < 0 ? 50 : std::min(timeout, 50);
            poll_once(timeout);
            continue;
        }
        // Virtual time: handle everything that is waiting first.
        poll_once(0);
        run_timers();
        if (stopping.load()) break;
        bool step = false;
        int64_t target = -1;
        if (quiet()) {
            next = next_deadline();
            if (advance_target >= 0) {
                target = next >= 0 && next < advance_target ? next : advance_target;
                step = true;
            } else if (opt.auto_advance && next >= 0 && everyone_waits()) {
                target = next;
                step = true;
            }
        }
        if (step) {
            if (target > now) clk->set_ms(target);
            if (advance_target >= 0 && clk->now_ms() >= advance_target) {
                advance_target = -1;
                run_timers();
                poll_once(0);
                run_timers();
                for (auto& p : advance_done) p->set_value();
                advance_done.clear();
            }
            continue;
        }
        poll_once(speech->synth_idle() ? -1 : 5);
    }
    for (auto& p : advance_done) p->set_value();
    advance_done.clear();
    // Leaving: the line goes on hook and the far end hears it.
    if (off_hook) go_on_hook();
    for (auto& p : phones) p->flush();
    for (auto& c : conns) flush(*c);
}

void Daemon::Impl::add_phone(int fd) {
    set_nonblock(fd);
    if (!peer_allowed(fd)) {
        const char* msg = "ERR refused: another user\n";
        ssize_t w = ::send(fd, msg, std::strlen(msg), MSG_NOSIGNAL);
        (void)w;
        ::close(fd);
        log("refused a far-end phone of another user");
        return;
    }
    if (phones.size() >= MAX_CLIENTS) {
        ::close(fd);
        return;
    }
    phones.push_back(std::make_unique<Phone>(*this, fd));
    phones.back()->say("HELLO sonakern 1");
}

static int listen_on(const std::string& path, std::string* error) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        if (error) *error = "socket path too long: " + path;
        return -1;
    }
    if (!prepare_socket_folder(path, error)) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            if (error) *error = path + " exists and is not a socket";
            return -1;
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool alive = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (alive) {
            if (error) *error = "a driver is already running at " + path;
            return -1;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    mode_t old = ::umask(0177);
    int b = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (b != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        if (error) *error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

Daemon::Daemon(DaemonOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Daemon::~Daemon() {
    stop();
    if (thread_.joinable()) thread_.join();
}

bool Daemon::listen(std::string* error) {
    if (impl_->opt.inherited_listen_fd >= 0) {
        impl_->listen_fd = impl_->opt.inherited_listen_fd;
    } else if (!impl_->opt.socket_path.empty()) {
        impl_->listen_fd = listen_on(impl_->opt.socket_path, error);
        if (impl_->listen_fd < 0) return false;
    }
    if (!impl_->opt.farend_path.empty()) {
        impl_->farend_listen_fd = listen_on(impl_->opt.farend_path, error);
        if (impl_->farend_listen_fd < 0) return false;
    }
    if (impl_->opt.line == "sip") {
        SipMedia media{impl_->opt.far_end_audio, impl_->opt.record_folder};
        impl_->sip = SipLine::start(impl_->opt.sip, std::move(media), *impl_, error);
        if (!impl_->sip) return false;
    }
    return true;
}

void Daemon::adopt_client(int fd) {
    impl_->post([this, fd] { impl_->add_client(fd); });
}
void Daemon::adopt_farend(int fd) {
    impl_->post([this, fd] { impl_->add_phone(fd); });
}
void Daemon::run() { impl_->run(); }
void Daemon::start() {
    thread_ = std::thread([this] { impl_->run(); });
}
void Daemon::stop() {
    impl_->stopping.store(true);
    impl_->wake();
}
void Daemon::poke() { impl_->wake(); }
void Daemon::set_functions(std::vector<int> functions) {
    impl_->post([this, f = std::move(functions)] { impl_->opt.functions = f; });
}
int64_t Daemon::now_ms() const { return impl_->now_ms(); }
DriverClock& Daemon::clock() { return *impl_->clk; }

void Daemon::advance(int64_t ms) {
    if (!impl_->clk->is_virtual() || ms < 0) return;
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    impl_->post([this, ms, done] {
        impl_->advance_target = impl_->now_ms() + ms;
        impl_->advance_done.push_back(done);
    });
    f.wait();
}

}  // namespace sonakern
