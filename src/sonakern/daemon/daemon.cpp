// The voice driver daemon's core: the program connections, the one poll loop that owns every
// piece of state, time (real or virtual) and the listening sockets. The request table, the
// line, the far-end phones and speech playback have files of their own (daemon_impl.h).
#include "sonakern/daemon/daemon.h"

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

#include "sonakern/daemon/daemon_impl.h"

namespace sonakern {

namespace {

// Counted from the moment the previous ring was handled: a ring handled at 10000 sets the next one
// for 16000, in the driver's clock, so virtual time has to be moved for the phone to ring again.
constexpr int64_t RING_CYCLE_MS = 6000;
constexpr int64_t HELLO_MS = 3000;  // a connection that has not said HELLO by then is dropped

}  // namespace

// The steady clock counts from an arbitrary start and does not jump when the system's date is
// changed, so only differences between two readings mean something.
int64_t SteadyDriverClock::now_ms() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The folder is the part before the last slash: "/run/x/s" gives "/run/x", "s" gives ".", and "/s"
// gives an empty name that becomes "/". Only the last level is created; a missing parent makes
// mkdir fail and the call return false. The error pointer may be null.
bool prepare_socket_folder(const std::string& socket_path, std::string* error) {
    auto slash = socket_path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : socket_path.substr(0, slash);
    if (dir.empty()) dir = "/";
    struct stat st {};
    // lstat does not follow a symbolic link, so a link standing where the folder should be fails
    // the folder test below, even if it points to a good folder.
    if (::lstat(dir.c_str(), &st) != 0) {
        // After mkdir the folder is looked up again, because the type, owner and mode tests below
        // read st and must see the new folder too.
        if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0 || ::lstat(dir.c_str(), &st) != 0) {
            if (error) *error = "cannot create the socket folder " + dir + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error) *error = dir + " is not a folder";
        return false;
    }
    // 077 covers every permission bit of group and others: mode 0755 leaves 055 and is refused,
    // 0700 leaves 0 and passes.
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        if (error) *error = "the socket folder " + dir + " must belong to this user with mode 0700";
        return false;
    }
    return true;
}



// A phone on the far-end socket, speaking the line protocol of README.md one command a line.

Daemon::Impl::~Impl() {
    // The threads that post into the loop end first.
    captions.captioner.reset();
    far.voice.reset();
    sip.reset();
    speech.playback.reset();
    for (auto& c : clients.conns)
        if (c->fd >= 0) ::close(c->fd);
    for (auto& p : phones) ::close(p->fd);
    // Only sockets this daemon made are removed, never those of a daemon already running.
    if (listen_fd >= 0) {
        ::close(listen_fd);
        // An inherited socket's path belongs to the service manager, which still listens there, so
        // only the descriptor is closed and the path stays.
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


// Decides by the user id of the process at the other end. The peer_uid option replaces the
// kernel's answer when it is set; either way a failed lookup counts as not allowed, whatever uid
// holds.
bool Daemon::Impl::peer_allowed(int fd) {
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

// Real time even when the driver's clock is virtual. The HELLO limit is measured with it, so its
// values must not be compared with those of now_ms().
int64_t Daemon::Impl::monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The earliest HELLO limit among connections that still owe one, or -1 for none. run() shortens
// its wait by it, and poll_once() does the actual dropping.
int64_t Daemon::Impl::hello_deadline() const {
    int64_t t = -1;
    for (auto& c : clients.conns)
        if (!c->greeted && !c->dead && c->hello_by >= 0 && (t < 0 || c->hello_by < t)) t = c->hello_by;
    return t;
}

// Takes over fd: it is either closed here or owned by the new Conn until drop_conn() or the
// destructor closes it. Runs on the loop's thread, as it changes the connection list.
void Daemon::Impl::add_client(int fd) {
    set_nonblock(fd);
    if (!peer_allowed(fd)) {
        auto r = encode_refused(REFUSE_OTHER_USER);
        // One attempt only. The connection is closed next whatever the result, so a refusal that
        // cannot be sent is simply lost.
        ssize_t w = ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
        (void)w;
        ::close(fd);
        log("refused a client of another user");
        return;
    }
    // Full: the oldest connection that has not said HELLO yet makes room, so that idle
    // connections never keep the program out.
    size_t live = 0;
    // New connections are appended, so the first one found without a HELLO is the oldest.
    Conn* idle = nullptr;
    for (auto& o : clients.conns) {
        if (o->dead) continue;
        ++live;
        if (!o->greeted && !idle) idle = o.get();
    }
    if (live >= MAX_CLIENTS && idle) {
        // Only marked here. poll_once() closes and erases it in its sweep, so the list can briefly
        // hold one entry more than MAX_CLIENTS.
        idle->dead = true;
        log("dropped a client that had not said HELLO, to make room");
    } else if (live >= MAX_CLIENTS) {
        auto r = encode_refused(REFUSE_FULL);
        ssize_t w = ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
        (void)w;
        ::close(fd);
        return;
    }
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    // On a virtual clock no limit is set, so a test may take as long as it likes before it greets.
    if (!clk->is_virtual()) c->hello_by = monotonic_ms() + HELLO_MS;
    // Takes the lowest id not in use. Dead connections that are not swept yet still hold theirs,
    // so two entries in the list never share an id: with the first and third ids taken, the
    // newcomer gets the second.
    for (uint16_t id = CONNECTION_ID_FIRST;; ++id) {
        bool used = false;
        for (auto& o : clients.conns) used |= o->id == id;
        if (!used) {
            c->id = id;
            break;
        }
    }
    clients.conns.push_back(std::move(c));
}

// Queues the bytes and tries to send at once; what the socket does not take waits in c.out for
// POLLOUT. Callers may see c.dead set afterwards, but c itself stays valid until the sweep in
// poll_once().
void Daemon::Impl::send(Conn& c, const std::vector<uint8_t>& bytes) {
    if (c.dead) return;
    // A client that does not read is dropped rather than sent part of a message, as leaving bytes
    // out would make the rest of its stream unreadable.
    if (c.out.size() + bytes.size() > MAX_OUTBUF) {
        c.dead = true;
        return;
    }
    c.out.insert(c.out.end(), bytes.begin(), bytes.end());
    flush(c);
}

void Daemon::Impl::flush(Conn& c) {
    while (!c.out.empty() && !c.dead) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE would end
        // the whole daemon by default.
        ssize_t w = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            // A full socket buffer is no failure: the bytes stay queued and poll_once() asks for
            // POLLOUT while there are some. Other errors end the connection.
            if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
            return;
        }
        c.out.erase(c.out.begin(), c.out.begin() + w);
    }
}

// Reads until the socket is empty. Chunks need not match frames: the reader collects the bytes and
// hands out whole frames, so one read may yield several or none.
void Daemon::Impl::read_client(Conn& c) {
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Zero means the peer has closed its side; it is treated like a read error.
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

// Handles one frame. The first must be a HELLO carrying the lowest and highest version the client
// speaks; after it only requests and event acknowledgements are accepted, and other kinds end the
// connection.
void Daemon::Impl::frame(Conn& c, const FrameHeader& h, const std::vector<uint8_t>& payload) {
    if (!c.greeted) {
        if (h.kind != FrameKind::hello || payload.size() != 4) {
            c.dead = true;
            return;
        }
        uint16_t low = get16(payload.data()), high = get16(payload.data() + 2);
        // The daemon's version has to lie within the client's range. If it were 2, a client
        // offering 1 to 3 would be welcomed and one offering 3 to 5 refused.
        if (low > PROTOCOL_VERSION || high < PROTOCOL_VERSION) {
            // The refusal goes out before the connection is marked dead, because send() does
            // nothing for a dead one.
            send(c, encode_refused(REFUSE_VERSION));
            c.dead = true;
            return;
        }
        c.greeted = true;
        send(c, encode_welcome(PROTOCOL_VERSION, clk->is_virtual() ? WELCOME_VIRTUAL_CLOCK : 0));
        return;
    }
    if (h.kind == FrameKind::event_done) {
        // Lowers the count raise() put up. quiet() holds virtual time while it is above zero; the
        // test keeps a surplus acknowledgement from taking it below.
        if (c.unacked > 0) --c.unacked;
        return;
    }
    if (h.kind != FrameKind::request) {
        c.dead = true;
        return;
    }
    RequestMsg r;
    // A request that does not decode is answered with an error and the connection lives on, since
    // the frame around it was whole and the next one can still be read.
    if (!decode_request(payload.data(), payload.size(), r)) {
        reply(c, h.tag, ST_BAD_REQUEST, 0);
        return;
    }
    request(c, h.tag, r);
}

// Removes what refers to the connection before the caller erases it. Handlers and deferred
// requests hold plain pointers to the Conn, which would dangle and be used by the next raise() or
// service_deferred().
void Daemon::Impl::drop_conn(Conn& c) {
    bool had_opened = c.opened;
    clients.handlers.erase(std::remove_if(clients.handlers.begin(), clients.handlers.end(),
                                  [&](const Handler& h) { return h.conn == &c; }),
                   clients.handlers.end());
    clients.deferred.erase(std::remove_if(clients.deferred.begin(), clients.deferred.end(),
                                  [&](const Deferred& d) { return d.conn == &c; }),
                   clients.deferred.end());
    ::close(c.fd);
    c.fd = -1;
    c.opened = false;
    if (had_opened) {
        bool others = false;
        // The card is shared by the programs that opened it, so it is reset only when the last
        // live one of them goes. A connection that never opened it leaves it alone.
        for (auto& o : clients.conns) others |= (o.get() != &c && o->opened && !o->dead);
        if (!others) reset_card();
    }
}

// Sends the event to each live handler registered for this device and bit, provided the device's
// enable mask lets it through. A connection with two matching handlers gets two events and owes
// two acknowledgements.
void Daemon::Impl::raise(uint16_t dev, uint16_t bit) {
    uint16_t enabled = dev == BASE_ID ? card.enable_base : dev == LINE_ID ? card.enable_line : card.enable_speech;
    if (dev == LINE_ID) enabled |= LINE_VOICE;  // the voice edges need no enabling
    // Text, a text telephone's text and captions reach a handler registered for them whatever
    // the enable mask.
    if (!(enabled & bit) && !(dev == LINE_ID && (bit & (LINE_TEXT | LINE_CAPTION)))) return;
    for (auto& h : clients.handlers) {
        if (h.device != dev || !(h.mask & bit) || h.conn->dead) continue;
        EventMsg e{dev, bit, h.offset, h.segment};
        Conn& c = *h.conn;
        uint16_t t = c.next_event_tag++;
        // Tag 0 is skipped when the 16-bit counter wraps: after 65535 comes 1.
        if (c.next_event_tag == 0) c.next_event_tag = 1;
        ++c.unacked;
        // A failing send only marks the connection dead. Its handlers stay in the list until
        // drop_conn(), so this loop's iteration remains valid.
        send(c, encode_event(t, e));
    }
}

// ST_OK means the text was queued, not that it was heard; progress comes later through reached()
// and finished().
uint16_t Daemon::Impl::speak(const std::string& text) {
    if (card.speech_function != FN_SPEECH) return ST_FAILURE;
    if (speech.playback->full()) return ST_BUSY;
    speech.playback->speak(parse_speech_text(text, speech.voice), now_ms());
    speech.last_stopped = false;
    return ST_OK;
}

void Daemon::Impl::stop_speech(bool tell) {
    // When playback had nothing to stop, last_stopped keeps its value and the far end is told
    // nothing.
    if (!speech.playback->stop()) return;
    // What the line was handed ahead in blocks is not heard either: the far end hears silence
    // from the next packet. (Handed over 20 ms at a time, the next packet's worth plays out.)
    if (call.party && audio_block() > 0) call.party->drop_audio();
    speech.last_stopped = true;
    if (tell && call.party && call.phase == Phase::connected) call.party->speech_end(true);
}

// Returns 1 if speech was active at all, even when no further text was waiting to be dropped.
uint16_t Daemon::Impl::stop_waiting_speech() {
    if (!speech.playback->active()) return 0;
    speech.playback->drop_waiting();
    return 1;
}

// PlaybackListener: what the line has played.
void Daemon::Impl::played(const int16_t* samples, size_t count) {
    // A TTY would read speech as noise: on a TTY call the line carries only its tones.
    if (call.party && call.phase == Phase::connected && !tty.line.is_tty()) call.party->audio(samples, count);
}

void Daemon::Impl::reached(const SpeechMark& m) {
    // The record is stored before the event is raised, so a program that reacts to the event finds
    // it there. Both depend on the same enable bit.
    if (card.enable_speech & SPEECH_PROGRESS) card.speech_records.push_back({SPEECH_PROGRESS, m.index});
    raise(SPEECH_ID, SPEECH_PROGRESS);
    if (call.party && call.phase == Phase::connected && !tty.line.is_tty()) call.party->word(m.index, m.text);
}

// Each text's end is reported, as the program counts its texts; the far end hears the
// speech end after the last.
void Daemon::Impl::finished(bool last) {
    if (card.enable_speech & SPEECH_FINISHED) card.speech_records.push_back({SPEECH_FINISHED, 0});
    raise(SPEECH_ID, SPEECH_FINISHED);
    if (!last) return;
    speech.last_stopped = false;
    if (call.party && call.phase == Phase::connected) call.party->speech_end(false);
}

void Daemon::Impl::unmarked(const std::string& text) {
    if (call.party && call.phase == Phase::connected && !tty.line.is_tty()) call.party->text(text);
}

// The phase as one phone sees it. While one phone is in a call, any other that asks is told
// "busy"; the details go only to the call's own party.
std::string Daemon::Impl::phase_name(const Party* asker) const {
    if (call.party != asker) return call.party ? "busy" : "free";
    switch (call.phase) {
    case Phase::ringing_in: return "calling";
    case Phase::ringing_out: return "ringing";
    case Phase::connected: return "connected";
    default: return "free";
    }
}

// The earliest time at which run_timers() has something to do, or -1 for none. Unset times are
// negative and skipped: 500, -1 and 300 give 300. A timer added to run_timers() must be picked
// here as well, or the loop sleeps past it.
int64_t Daemon::Impl::next_deadline() const {
    int64_t t = -1;
    auto pick = [&](int64_t v) {
        if (v >= 0 && (t < 0 || v < t)) t = v;
    };
    pick(call.off_hook_done_at);
    pick(call.dial_done_at);
    if (call.detecting) pick(call.detect_end);
    pick(call.ring_at);
    pick(call.talk_end_at);
    pick(far.audio_at);
    pick(tty_deadline());
    pick(speech.playback->deadline(audio_listener(), audio_lead()));
    for (auto& d : clients.deferred) pick(d.deadline);
    if (call.demo) pick(call.demo->next_deadline());
    return t;
}

// Does what has come due, in a fixed order, and may be called at any time, as it compares each
// deadline with now. One-shot times go back to -1 so that they do not fire again.
void Daemon::Impl::run_timers() {
    int64_t now = now_ms();
    if (call.off_hook_done_at >= 0 && now >= call.off_hook_done_at) {
        call.off_hook_done_at = -1;
        if (card.enable_base & BASE_OFF_HOOK_DONE) card.base_flags |= BASE_OFF_HOOK_DONE;
        raise(BASE_ID, BASE_OFF_HOOK_DONE);
    }
    if (call.dial_done_at >= 0 && now >= call.dial_done_at) dial_done();
    if (call.ring_at >= 0 && now >= call.ring_at) {
        if (call.phase == Phase::ringing_out) {
            if (call.party) call.party->ring();
            // A ring between detections (the program's dial pacing) is kept for the next one.
            call.ring_unreported = !call.detecting;
            detection_result(RESULT_RINGING);
        } else if (call.phase == Phase::ringing_in) {
            if (card.enable_base & BASE_RING) card.base_flags |= BASE_RING;
            raise(BASE_ID, BASE_RING);
        }
        // The phase is looked at again here, after the steps above, and a call that no longer
        // rings has its timer cleared.
        call.ring_at = (call.phase == Phase::ringing_out || call.phase == Phase::ringing_in) ? now + RING_CYCLE_MS : -1;
    }
    if (call.talk_end_at >= 0 && now >= call.talk_end_at) party_talk(false);
    if (far.audio_at >= 0) play_far_audio(now);
    run_tty(now);
    // The detection's time limit does not apply while dialing is still under way.
    if (call.detecting && call.detect_end >= 0 && now >= call.detect_end && call.dial_done_at < 0)
        detection_result(phase_result());
    if (call.demo && call.demo->next_deadline() >= 0 && now >= call.demo->next_deadline()) call.demo->on_time(now);
    speech.playback->run(now, *this, audio_lead(), audio_block());
    // Comes last so that waiting requests are looked at after this round's timers and playback
    // have made their changes.
    service_deferred();
}

// Virtual time may move when nothing can happen without it.
bool Daemon::Impl::quiet() {
    if (!speech.playback->synth_idle()) return false;
    for (auto& c : clients.conns)
        if (c->unacked > 0 && !c->dead) return false;
    return true;
}

// True when each live program that opened the card has a deferred request pending. With no such
// program it is false, so automatic advance does not race ahead with nobody there.
bool Daemon::Impl::everyone_waits() const {
    bool any = false;
    for (auto& c : clients.conns) {
        if (!c->opened || c->dead) continue;
        bool waits = false;
        for (auto& d : clients.deferred) waits |= d.conn == c.get();
        if (!waits) return false;
        any = true;
    }
    return any;
}

bool Daemon::Impl::audio_listener() const {
    return call.party && call.party->wants_audio() && call.phase == Phase::connected;
}

// Waits for input (or the timeout) and handles everything that arrived.
void Daemon::Impl::poll_once(int timeout) {
    // The order of entries is fixed: wake descriptor, the listening sockets that exist,
    // connections, phones. The code after poll() finds its entries by position, so both halves
    // must change together.
    fds.clear();
    fds.push_back({wake_fd, POLLIN, 0});
    if (listen_fd >= 0) fds.push_back({listen_fd, POLLIN, 0});
    if (farend_listen_fd >= 0) fds.push_back({farend_listen_fd, POLLIN, 0});
    size_t first_conn = fds.size();
    for (auto& c : clients.conns)
        fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
    size_t first_phone = fds.size();
    for (auto& p : phones)
        fds.push_back({p->fd, static_cast<short>(POLLIN | (p->out.empty() ? 0 : POLLOUT)), 0});
    int r = ::poll(fds.data(), fds.size(), timeout);
    // Mostly a signal interrupting the wait. Nothing has been handled and the caller's loop simply
    // comes round again.
    if (r < 0) return;
    if (fds[0].revents) {
        uint64_t v;
        // Reading an eventfd resets its counter, so several wakes before this point cost one
        // round. Left unread it would keep poll() from waiting.
        ssize_t n = ::read(wake_fd, &v, sizeof v);
        (void)n;
    }
    std::vector<std::function<void()>> cmds;
    {
        std::lock_guard<std::mutex> l(cmd_mutex);
        // The commands are taken out under the lock and run without it, so a command may post
        // another one, which waits for the next round.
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
    // Connections added by the commands or the accept above stand at the end and have no entry in
    // fds, so nconn leaves them out until the next round. None is erased before the sweep below,
    // which keeps the positions matched.
    for (size_t i = 0; i < nconn && i < clients.conns.size(); ++i) {
        auto& c = *clients.conns[i];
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
    const int64_t real_now = monotonic_ms();
    for (auto& c : clients.conns) {
        if (!c->greeted && c->hello_by >= 0 && real_now >= c->hello_by && !c->dead) {
            c->dead = true;
            log("dropped a client that did not say HELLO in time");
        }
    }
    for (size_t i = 0; i < clients.conns.size();) {
        if (clients.conns[i]->dead) {
            drop_conn(*clients.conns[i]);
            clients.conns.erase(clients.conns.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    for (size_t i = 0; i < phones.size();) {
        if (phones[i]->dead) {
            Phone* p = phones[i].get();
            // The call must let go of the phone before it is closed and erased, as call.party may
            // point to it.
            party_gone(p);
            ::close(p->fd);
            phones.erase(phones.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// With real time, each round runs the timers and then sleeps until the next deadline or input.
// With virtual time it first handles all waiting input and moves the clock only when quiet()
// allows it, from deadline to deadline.
void Daemon::Impl::run() {
    while (!stopping.load()) {
        run_timers();
        int64_t now = now_ms();
        int64_t next = next_deadline();
        int timeout = -1;
        if (!clk->is_virtual()) {
            // The wait is capped at a minute. For a deadline 75 seconds away the loop wakes after
            // 60, finds nothing due and waits the remaining 15; one already past gives 0.
            if (next >= 0) timeout = static_cast<int>(std::clamp<int64_t>(next - now, 0, 60000));
            const int64_t hello = hello_deadline();
            if (hello >= 0) {
                const int left = static_cast<int>(std::clamp<int64_t>(hello - monotonic_ms(), 0, 60000));
                timeout = timeout < 0 ? left : std::min(timeout, left);
            }
            // While speech is being synthesized the loop looks again at least every 50 ms.
            if (!speech.playback->synth_idle()) timeout = timeout < 0 ? 50 : std::min(timeout, 50);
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
            if (vtime.target >= 0) {
                // Stops at each deadline on the way. At 1000 with a target of 1500 and a timer due
                // at 1200, the clock goes to 1200, the timer runs in the next round, and only then
                // does it go on to 1500.
                target = next >= 0 && next < vtime.target ? next : vtime.target;
                step = true;
            } else if (opt.auto_advance && next >= 0 && everyone_waits()) {
                target = next;
                step = true;
            }
        }
        if (step) {
            // A deadline already past leaves the clock alone, so this step cannot turn it back.
            if (target > now) clk->set_ms(target);
            if (vtime.target >= 0 && clk->now_ms() >= vtime.target) {
                vtime.target = -1;
                // What falls due exactly at the target runs, along with the input that has arrived
                // by then, before the callers of advance() are released.
                run_timers();
                poll_once(0);
                run_timers();
                for (auto& p : vtime.done) p->set_value();
                vtime.done.clear();
            }
            continue;
        }
        // Time cannot move now, so the loop sleeps until a descriptor has something, or checks
        // every 5 ms while synthesis is still working.
        poll_once(speech.playback->synth_idle() ? -1 : 5);
    }
    // Without this a caller still waiting in advance() when the loop stops would never return.
    for (auto& p : vtime.done) p->set_value();
    vtime.done.clear();
    // Leaving: the line goes on hook and the far end hears it.
    if (call.off_hook) go_on_hook();
    // One last try for queued output; the loop no longer waits for sockets that are full.
    for (auto& p : phones) p->flush();
    for (auto& c : clients.conns) flush(*c);
}


// Returns a nonblocking listening socket at path, or -1 with the reason in error. A socket file
// left by a driver that is gone is replaced; a live driver or another kind of file is left
// untouched.
static int listen_on(const std::string& path, std::string* error) {
    sockaddr_un addr{};
    // The address needs room for the closing zero: with Linux's 108 bytes a path may have 107.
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
        // A connection that succeeds shows that somebody still listens there. Unlinking the path
        // then would cut the running driver off from new clients.
        bool alive = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (alive) {
            if (error) *error = "a driver is already running at " + path;
            return -1;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // bind() creates the file with mode 0777 less the umask, here 0600, so it is never open to
    // others, not even before chmod(). The umask applies to the whole process and is put back at
    // once.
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

Daemon::Daemon(DaemonOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->set_recognizer(std::move(impl_->opt.recognizer));
}

Daemon::~Daemon() {
    stop();
    // The loop's thread uses impl_, so it has to end before the members are destroyed.
    if (thread_.joinable()) thread_.join();
}

// Call before the loop starts, since it sets the descriptors without posting. An inherited socket
// takes precedence over socket_path. After a failure, sockets already opened stay in impl_ and are
// closed by its destructor.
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
        SipMedia media{impl_->far_end_listeners(), impl_->opt.record_folder, {}};
        Impl* impl = impl_.get();
        media.line_audio = [impl](const int16_t* sent, const int16_t* heard, size_t n) {
            // The order changes here: the callback receives what was sent first, line_heard()
            // takes what was heard first.
            impl->line_heard(heard, sent, n);
        };
        impl_->sip = SipLine::start(impl_->opt.sip, std::move(media), *impl_, error);
        if (!impl_->sip) return false;
    }
    return true;
}

// Posted so that the connection list is touched only by the loop's thread; the client is added
// when the loop next runs its commands.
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
    // The flag is set before the wake, so a loop roused from poll() sees it and does not go back
    // to sleep.
    impl_->stopping.store(true);
    impl_->wake();
}
void Daemon::poke() { impl_->wake(); }
void Daemon::set_recognizer(std::unique_ptr<Recognizer> r) {
    // std::function needs a callable that can be copied, which a lambda holding a unique_ptr is
    // not; the shared pointer around it makes the copy possible.
    auto shared = std::make_shared<std::unique_ptr<Recognizer>>(std::move(r));
    impl_->post([this, shared] { impl_->set_recognizer(std::move(*shared)); });
}
void Daemon::set_functions(std::vector<int> functions) {
    impl_->post([this, f = std::move(functions)] { impl_->opt.functions = f; });
}
int64_t Daemon::now_ms() const { return impl_->now_ms(); }
DriverClock& Daemon::clock() { return *impl_->clk; }

// Moves virtual time by ms and returns once everything due on the way has run. It waits for the
// loop, so calling it from the loop's own thread would block forever. On a real clock or with a
// negative ms it does nothing.
void Daemon::advance(int64_t ms) {
    if (!impl_->clk->is_virtual() || ms < 0) return;
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    impl_->post([this, ms, done] {
        impl_->vtime.target = impl_->now_ms() + ms;
        impl_->vtime.done.push_back(done);
    });
    f.wait();
}

}  // namespace sonakern
