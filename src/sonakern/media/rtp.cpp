// RTP for the SIP line: packets, G.711, RFC 4733 events, voice activity, and the paced stream.
#include "sonakern/media/rtp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>

extern "C" {
#include <re/re_types.h>
#include <re/re_mem.h>
#include <rem/rem_dtmf.h>
#include <rem/rem_g711.h>
}

#include "sonakern/media/sdp.h"

namespace sonakern {

namespace {

constexpr int64_t FRAME_NS = 20'000'000;
constexpr size_t HEARD_MAX = RTP_FRAME * 10;   // far-end audio kept for the recording
constexpr size_t OUT_MAX = 8000 * 60;          // a minute of speech waiting to be sent
constexpr int64_t SAME_KEY_NS = 300'000'000;   // one key arriving two ways
constexpr int EVENT_PACKETS = 5;               // 100 ms of a key sent as an event
constexpr int EVENT_END_PACKETS = 3;           // the end packet, sent three times
constexpr int EVENT_GAP = 3;                   // 60 ms between keys

char event_key(int event) {
    if (event >= 0 && event <= 9) return static_cast<char>('0' + event);
    if (event == 10) return '*';
    if (event == 11) return '#';
    return 0;
}

int key_event(char k) {
    if (k >= '0' && k <= '9') return k - '0';
    if (k == '*') return 10;
    if (k == '#') return 11;
    return -1;
}

void dtmf_found(char digit, void* arg);

}  // namespace

bool parse_rtp(const uint8_t* d, size_t n, RtpPacket& p) {
    if (n < 12 || (d[0] >> 6) != 2) return false;
    size_t head = 12 + 4 * size_t(d[0] & 0x0f);
    if (n < head) return false;
    if (d[0] & 0x10) {
        if (n < head + 4) return false;
        size_t words = (size_t(d[head + 2]) << 8) | d[head + 3];
        head += 4 + 4 * words;
        if (n < head) return false;
    }
    size_t end = n;
    if (d[0] & 0x20) {
        size_t pad = d[n - 1];
        if (pad == 0 || pad > end - head) return false;
        end -= pad;
    }
    p.marker = (d[1] & 0x80) != 0;
    p.pt = d[1] & 0x7f;
    p.seq = static_cast<uint16_t>((d[2] << 8) | d[3]);
    p.timestamp = (uint32_t(d[4]) << 24) | (uint32_t(d[5]) << 16) | (uint32_t(d[6]) << 8) | d[7];
    p.ssrc = (uint32_t(d[8]) << 24) | (uint32_t(d[9]) << 16) | (uint32_t(d[10]) << 8) | d[11];
    p.payload = d + head;
    p.size = end - head;
    return true;
}

std::vector<uint8_t> make_rtp(const RtpPacket& p) {
    std::vector<uint8_t> b(12 + p.size);
    b[0] = 0x80;
    b[1] = static_cast<uint8_t>((p.marker ? 0x80 : 0) | (p.pt & 0x7f));
    b[2] = static_cast<uint8_t>(p.seq >> 8);
    b[3] = static_cast<uint8_t>(p.seq);
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = static_cast<uint8_t>(p.timestamp >> (24 - 8 * i));
        b[8 + i] = static_cast<uint8_t>(p.ssrc >> (24 - 8 * i));
    }
    if (p.size) std::memcpy(b.data() + 12, p.payload, p.size);
    return b;
}

bool parse_telephone_event(const uint8_t* d, size_t n, TelephoneEvent& e) {
    if (n < 4) return false;
    e.key = event_key(d[0]);
    e.end = (d[1] & 0x80) != 0;
    e.duration = static_cast<uint16_t>((d[2] << 8) | d[3]);
    return true;
}

void g711_encode(int codec, const int16_t* in, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        // The library's encoders negate the sample: -32768 would index outside their tables.
        int16_t s = std::max<int16_t>(in[i], -32767);
        out[i] = codec == PT_PCMA ? g711_pcm2alaw(s) : g711_pcm2ulaw(s);
    }
}

void g711_decode(int codec, const uint8_t* in, size_t n, int16_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = codec == PT_PCMA ? g711_alaw2pcm(in[i]) : g711_ulaw2pcm(in[i]);
}

// ---------------------------------------------------------------------------- voice activity

bool VoiceActivity::is_tone(const int16_t* s, size_t n) {
    // Telephone tones: the call-progress tones and the keypad's two groups.
    static const double freqs[] = {350, 400, 425, 440, 480, 620, 697, 770, 852, 941, 1209, 1336, 1477, 1633};
    double energy = 0;
    for (size_t i = 0; i < n; ++i) energy += double(s[i]) * s[i];
    if (energy <= 0 || n == 0) return false;
    double best = 0, second = 0;
    for (double f : freqs) {
        double w = 2 * M_PI * f / 8000, c = 2 * std::cos(w), q1 = 0, q2 = 0;
        for (size_t i = 0; i < n; ++i) {
            double q0 = c * q1 - q2 + s[i];
            q2 = q1;
            q1 = q0;
        }
        double power = q1 * q1 + q2 * q2 - c * q1 * q2;
        double share = 2 * power / (double(n) * energy);
        if (share > best) {
            second = best;
            best = share;
        } else if (share > second) {
            second = share;
        }
    }
    return best + second > 0.7;
}

bool VoiceActivity::frame(const int16_t* s, size_t n) {
    double energy = 0;
    for (size_t i = 0; i < n; ++i) energy += double(s[i]) * s[i];
    double rms = n ? std::sqrt(energy / double(n)) : 0;
    bool loud = rms > 500 && !is_tone(s, n);
    bool quiet = rms < 250 || !loud;
    if (loud) {
        quiet_ = 0;
        if (!talking_ && ++loud_ >= 3) {
            talking_ = true;
            loud_ = 0;
            return true;
        }
    } else if (quiet) {
        loud_ = 0;
        if (talking_ && ++quiet_ >= 15) {
            talking_ = false;
            quiet_ = 0;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------- the stream

namespace {
void dtmf_found(char digit, void* arg) { static_cast<std::vector<char>*>(arg)->push_back(digit); }
}  // namespace

RtpStream::RtpStream(RtpHandler& handler) : handler_(handler) {
    std::random_device rd;
    ssrc_ = rd();
    seq_ = static_cast<uint16_t>(rd());
    ts_ = rd();
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RtpStream::~RtpStream() {
    stop();
    if (fd_ >= 0) ::close(fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    if (dtmf_) mem_deref(dtmf_);
}

int bind_media_port(const std::string& address, uint16_t& port) {
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    if (::getaddrinfo(address.empty() ? nullptr : address.c_str(), "0", &hints, &res) != 0 || !res) return -2;
    int fd = ::socket(res->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = fd >= 0 && ::bind(fd, res->ai_addr, res->ai_addrlen) == 0;
    ::freeaddrinfo(res);
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (ok) ok = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0;
    if (!ok) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        errno = e;
        return -1;
    }
    port = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    return fd;
}

bool RtpStream::bind(const std::string& address, std::string* error) {
    fd_ = bind_media_port(address, port_);
    if (fd_ == -2 && error) *error = "no address " + address + " for RTP";
    if (fd_ == -1 && error) *error = std::string("cannot bind an RTP port: ") + std::strerror(errno);
    return fd_ >= 0;
}

bool numeric_address(const std::string& address, uint16_t port, sockaddr_storage& out, socklen_t& len) {
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) return false;
    std::memcpy(&out, res->ai_addr, res->ai_addrlen);
    len = res->ai_addrlen;
    ::freeaddrinfo(res);
    return true;
}

namespace {

uint16_t port_of(const sockaddr_storage& a) {
    return a.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(a).sin6_port
                                   : reinterpret_cast<const sockaddr_in&>(a).sin_port;
}

bool same_host(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, 16) == 0;
}

bool same_address(const sockaddr_storage& a, const sockaddr_storage& b) {
    return same_host(a, b) && port_of(a) == port_of(b);
}

}  // namespace

int64_t mono_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t mono_ms() { return mono_ns() / 1'000'000; }

void FarEndSource::announce(const sockaddr_storage& to, int64_t now_ns) {
    if (since_ns_ != 0 && same_address(to, announced_)) return;
    announced_ = to;
    other_ = false;
    heard_announced_ = false;
    since_ns_ = now_ns ? now_ns : 1;
    this_machine_.clear();
    const bool loopback =
        to.ss_family == AF_INET
            ? (ntohl(reinterpret_cast<const sockaddr_in&>(to).sin_addr.s_addr) >> 24) == 127
            : to.ss_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(to).sin6_addr);
    ifaddrs* list = nullptr;
    if (!loopback || ::getifaddrs(&list) != 0) return;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != to.ss_family) continue;
        sockaddr_storage a{};
        std::memcpy(&a, i->ifa_addr, to.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        this_machine_.push_back(a);
    }
    ::freeifaddrs(list);
}

bool FarEndSource::same_host(const sockaddr_storage& from) const {
    if (sonakern::same_host(from, announced_)) return true;
    for (const auto& a : this_machine_)
        if (sonakern::same_host(from, a)) return true;
    return false;
}

bool FarEndSource::accept(const sockaddr_storage& from, int64_t now_ns) {
    if (since_ns_ == 0 || !same_host(from)) return false;
    if (port_of(from) == port_of(announced_)) {
        heard_announced_ = true;
        other_ = false;
        return true;
    }
    if (heard_announced_) return false;
    if (other_) return same_address(from, other_port_);
    if (now_ns - since_ns_ < grace_ns_) return false;
    other_port_ = from;
    other_ = true;
    return true;
}

bool RtpStream::start(const std::string& address, uint16_t port, int codec, int telev_pt, uint32_t timeout_ms) {
    if (fd_ < 0 || running_) return false;
    if (!numeric_address(address, port, remote_, remote_len_)) return false;
    source_.announce(remote_, mono_ns());
    target_since_ns_ = mono_ns();
    target_dead_ = false;
    codec_ = codec;
    telev_pt_ = telev_pt;
    timeout_ns_ = int64_t(timeout_ms) * 1'000'000;
    if (!dtmf_) dtmf_dec_alloc(&dtmf_, 8000, 1, dtmf_found, &inband_);
    running_ = true;
    thread_ = std::thread([this] { loop(); });
    return true;
}

bool RtpStream::retarget(const std::string& address, uint16_t port, int codec, int telev_pt) {
    auto t = std::make_unique<Target>();
    if (!numeric_address(address, port, t->address, t->length)) return false;
    t->codec = codec;
    t->telev_pt = telev_pt;
    std::lock_guard<std::mutex> l(m_);
    next_target_ = std::move(t);
    return true;
}

// The stream's thread.
void RtpStream::apply_target() {
    std::unique_ptr<Target> t;
    {
        std::lock_guard<std::mutex> l(m_);
        t = std::move(next_target_);
    }
    if (!t) return;
    remote_ = t->address;
    remote_len_ = t->length;
    codec_ = t->codec;
    telev_pt_ = t->telev_pt;
    source_.announce(remote_, mono_ns());
    target_since_ns_ = mono_ns();
    target_dead_ = false;
}

void RtpStream::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void RtpStream::play(const int16_t* s, size_t n) {
    std::lock_guard<std::mutex> l(m_);
    if (out_.size() + n > OUT_MAX) return;
    out_.insert(out_.end(), s, s + n);
    if (n) wake_if_silent();
}

void RtpStream::discard() {
    std::lock_guard<std::mutex> l(m_);
    out_.clear();
}

void RtpStream::wake_if_silent() {
    if (sending_ || woken_ || wake_fd_ < 0 || !running_) return;
    woken_ = true;
    uint64_t one = 1;
    ssize_t w = ::write(wake_fd_, &one, sizeof one);
    (void)w;
}

// Called with m_ held. Audio or a tone starts at the next packet; a key only once the gap after
// the last one has passed, which is paced like any other packet.
bool RtpStream::talkspurt_waiting() {
    return !out_.empty() || !tones_.empty() || (!keys_out_.empty() && !event_key_ && event_gap_ == 0);
}

void RtpStream::tone(uint16_t f1, uint16_t f2, uint32_t ms) {
    std::lock_guard<std::mutex> l(m_);
    if (tones_.size() < 16) tones_.push_back({double(f1), double(f2), ms * 8});
    wake_if_silent();
}

bool RtpStream::send_keys(const std::string& keys) {
    if (telev_pt_ < 0) return false;
    std::lock_guard<std::mutex> l(m_);
    for (char k : keys)
        if (key_event(k) >= 0 && keys_out_.size() < 256) keys_out_ += k;
    if (!keys_out_.empty()) wake_if_silent();
    return true;
}

void RtpStream::info_key(char k) {
    std::lock_guard<std::mutex> l(m_);
    key(k, 1, mono_ns());
}

// Called with m_ held. Sources: 0 RFC 4733, 1 SIP INFO, 2 in-band.
void RtpStream::key(char k, int source, int64_t now) {
    if (!k || !connected_) return;
    if (source == 2 && out_of_band_) return;
    if (source != 2) out_of_band_ = true;
    if (k == last_key_ && source != last_key_source_ && now - last_key_ns_ < SAME_KEY_NS) return;
    last_key_ = k;
    last_key_source_ = source;
    last_key_ns_ = now;
    handler_.rtp_key(k);
}

void RtpStream::next_frame(int16_t* f, bool& had_audio) {
    std::lock_guard<std::mutex> l(m_);
    size_t n = std::min(out_.size(), RTP_FRAME);
    had_audio = n > 0;
    std::copy(out_.begin(), out_.begin() + static_cast<long>(n), f);
    out_.erase(out_.begin(), out_.begin() + static_cast<long>(n));
    std::fill(f + n, f + RTP_FRAME, 0);
    if (!tones_.empty()) {
        Tone& t = tones_.front();
        for (size_t i = 0; i < RTP_FRAME && t.left; ++i, --t.left, ++t.at) {
            double v = std::sin(2 * M_PI * t.f1 * t.at / 8000);
            if (t.f2 > 0 && t.f2 != t.f1) v = 0.5 * (v + std::sin(2 * M_PI * t.f2 * t.at / 8000));
            f[i] = static_cast<int16_t>(std::clamp(f[i] + 8000 * v, -32768.0, 32767.0));
        }
        if (!t.left) tones_.pop_front();
        had_audio = true;
    }
}

void RtpStream::receive(int64_t now) {
    uint8_t buf[2048];
    for (;;) {
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) return;
        // Only the far end may speak on the call.
        RtpPacket p;
        if (!parse_rtp(buf, static_cast<size_t>(n), p) || !source_.accept(from, now)) continue;
        last_rx_ns_ = now;
        silent_told_ = false;
        target_dead_ = false;
        if (p.pt == codec_ && p.size > 0 && p.size <= 960) {
            int16_t pcm[960];
            g711_decode(codec_, p.payload, p.size, pcm);
            if (heard_.size() + p.size <= HEARD_MAX) heard_.insert(heard_.end(), pcm, pcm + p.size);
            if (connected_) {
                if (vad_.frame(pcm, p.size)) handler_.rtp_voice(vad_.talking());
                inband_.clear();
                dtmf_dec_probe(dtmf_, pcm, p.size);
                std::lock_guard<std::mutex> l(m_);
                for (char k : inband_) key(k, 2, now);
            }
        } else if (telev_pt_ >= 0 && p.pt == telev_pt_) {
            TelephoneEvent e;
            if (!connected_ || !parse_telephone_event(p.payload, p.size, e)) continue;
            // One event is many packets with the timestamp it began at.
            if (event_seen_ && p.timestamp == last_event_ts_) continue;
            event_seen_ = true;
            last_event_ts_ = p.timestamp;
            std::lock_guard<std::mutex> l(m_);
            key(e.key, 0, now);
        }
        // Any other payload type is not ours: ignored.
    }
}

void RtpStream::loop() {
    int64_t next = mono_ns();
    last_rx_ns_ = next;
    bool was_connected = false;
    bool last_speech = false;  // the last audio packet carried speech or a tone
    bool early = false;        // this packet goes before its tick: a talkspurt's first
    int16_t frame[RTP_FRAME];
    uint8_t payload[RTP_FRAME];
    while (running_) {
        apply_target();
        bool had_audio = false;
        next_frame(frame, had_audio);
        RtpPacket p;
        p.ssrc = ssrc_;
        p.seq = seq_++;
        {
            std::lock_guard<std::mutex> l(m_);
            if (!event_key_ && event_gap_ > 0) --event_gap_;
            if (!event_key_ && !event_gap_ && !keys_out_.empty()) {
                event_key_ = keys_out_[0];
                keys_out_.erase(0, 1);
                event_ts_ = ts_;
                event_packets_ = 0;
            }
        }
        uint8_t ev[4];
        const bool event = event_key_ != 0;
        if (event) {
            ++event_packets_;
            bool end = event_packets_ > EVENT_PACKETS;
            uint16_t dur = static_cast<uint16_t>(std::min(event_packets_, EVENT_PACKETS + 1) * RTP_FRAME);
            ev[0] = static_cast<uint8_t>(key_event(event_key_));
            ev[1] = static_cast<uint8_t>((end ? 0x80 : 0) | 10);
            ev[2] = static_cast<uint8_t>(dur >> 8);
            ev[3] = static_cast<uint8_t>(dur);
            p.pt = static_cast<uint8_t>(telev_pt_);
            p.marker = event_packets_ == 1;
            p.timestamp = event_ts_;
            p.payload = ev;
            p.size = 4;
            if (event_packets_ >= EVENT_PACKETS + EVENT_END_PACKETS) {
                event_key_ = 0;
                event_gap_ = EVENT_GAP;
            }
        } else {
            g711_encode(codec_, frame, RTP_FRAME, payload);
            p.pt = static_cast<uint8_t>(codec_);
            // The first packet of a talkspurt is marked, so that the far end's jitter buffer
            // plays it at once rather than holding it to the pace of the silence before.
            p.marker = had_audio && !last_speech;
            last_speech = had_audio;
            p.timestamp = ts_;
            p.payload = payload;
            p.size = RTP_FRAME;
        }
        ts_ += RTP_FRAME;
        bool start_now = false;
        {
            std::lock_guard<std::mutex> l(m_);
            sending_ = had_audio || event;
            // Queued after this packet was made: it starts without waiting for the tick.
            start_now = !sending_ && talkspurt_waiting();
        }
        auto bytes = make_rtp(p);
        if (far_receives_ && !target_dead_) {
            ssize_t w = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                 reinterpret_cast<sockaddr*>(&remote_), remote_len_);
            (void)w;
        }
        if (on_sent) on_sent(mono_ns(), had_audio);
        // What was heard is taken a frame a tick: a packet sent before its tick takes none unless
        // a whole frame waits, or the far end's audio would have a gap of silence put into it.
        if (early && heard_.size() < RTP_FRAME) {
            handler_.rtp_frame(frame, nullptr, RTP_FRAME);
        } else {
            int16_t heard[RTP_FRAME] = {};
            size_t h = std::min(heard_.size(), RTP_FRAME);
            std::copy(heard_.begin(), heard_.begin() + static_cast<long>(h), heard);
            heard_.erase(heard_.begin(), heard_.begin() + static_cast<long>(h));
            handler_.rtp_frame(frame, heard, RTP_FRAME);
        }
        early = false;

        next += FRAME_NS;
        int64_t now = mono_ns();
        if (now - next > 5 * FRAME_NS) next = now;  // asleep for long: start the pace again
        // Sleeps to the next packet's time, reading what the far end sends; something to send
        // after silence ends the sleep, and the packets after it are paced from it.
        while (running_ && (now = mono_ns()) < next) {
            if (start_now) {
                next = now;
                early = true;
                break;
            }
            pollfd pf[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            timespec t{static_cast<time_t>((next - now) / 1'000'000'000), static_cast<long>((next - now) % 1'000'000'000)};
            if (::ppoll(pf, wake_fd_ >= 0 ? 2 : 1, &t, nullptr) <= 0) continue;
            if (pf[0].revents & POLLIN) receive(mono_ns());
            if (wake_fd_ >= 0 && (pf[1].revents & POLLIN)) {
                uint64_t count;
                ssize_t r = ::read(wake_fd_, &count, sizeof count);
                (void)r;
                std::lock_guard<std::mutex> l(m_);
                woken_ = false;
                start_now = talkspurt_waiting();
            }
        }
        if (connected_ && !was_connected) {
            was_connected = true;
            last_rx_ns_ = now;
            target_since_ns_ = now;
        }
        if (!far_sends_) {
            last_rx_ns_ = now;  // on hold: silence is what was agreed, up to the hold limit
            if (!held_since_ns_) held_since_ns_ = now;
        } else {
            held_since_ns_ = 0;
        }
        if (!target_dead_ && was_connected && timeout_ns_ > 0 && !source_.heard() &&
            now - target_since_ns_ > timeout_ns_)
            target_dead_ = true;  // an address that never answers: no one to send to
        const bool held_long = held_since_ns_ && hold_ns_ > 0 && now - held_since_ns_ > hold_ns_;
        if (was_connected && timeout_ns_ > 0 && !silent_told_ &&
            (now - last_rx_ns_ > timeout_ns_ || (target_dead_ && far_receives_) || held_long)) {
            silent_told_ = true;
            handler_.rtp_silent(held_long);
        }
    }
}

}  // namespace sonakern
