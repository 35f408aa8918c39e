// The SIP line's media: RTP packets of G.711 audio and RFC 4733 telephone events, the far end's
// voice activity, and the stream itself, which sends a packet every 20 ms on the monotonic
// clock (speech, tones or silence) and reads what the far end sends in between. A talkspurt
// (speech, a tone or a key after silence) does not wait for the next tick: its first packet goes
// at once, marked, and the ones after it are paced from it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct dtmf_dec;

namespace sonakern {

constexpr size_t RTP_FRAME = 160;  // samples in 20 ms at 8 kHz

// The media streams' own clock: monotonic, in nanoseconds and in milliseconds, as their threads
// pace packets and judge silence by it.
int64_t mono_ns();
int64_t mono_ms();

struct RtpPacket {
    bool marker = false;
    uint8_t pt = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

// A non-blocking UDP socket on `address` (empty: any) at a port the system chooses, for a media
// stream; -2 when the address is not one, -1 with errno when the socket cannot be had.
int bind_media_port(const std::string& address, uint16_t& port);
// A numeric address and port (no name is looked up) as a socket address; false when it is none.
bool numeric_address(const std::string& address, uint16_t port, sockaddr_storage& out, socklen_t& len);

// Which packets on a media port are the far end's. Those from the address and port its
// description announced always are; those from another port of the announced host only while
// nothing has come from the announced port, and only once it has kept quiet for `grace_ns`
// since the address was announced (a far end behind a port-changing NAT), one such port at a
// time; a packet from the announced port ends that for good. No other host's packets count
// (a loopback address announced is this machine, whichever of its addresses a packet comes
// from). What is sent always goes to the announced address.
class FarEndSource {
public:
    static constexpr int64_t GRACE_NS = 2'000'000'000;
    explicit FarEndSource(int64_t grace_ns = GRACE_NS) : grace_ns_(grace_ns) {}
    // A new announcement; the same address and port again keeps what was heard.
    void announce(const sockaddr_storage& to, int64_t now_ns);
    bool accept(const sockaddr_storage& from, int64_t now_ns);
    // Whether anything was taken since the address was announced.
    bool heard() const { return heard_announced_ || other_; }

private:
    int64_t grace_ns_;
    bool same_host(const sockaddr_storage& from) const;
    sockaddr_storage announced_{};
    std::vector<sockaddr_storage> this_machine_;  // when a loopback address was announced
    sockaddr_storage other_port_{};
    bool other_ = false;
    bool heard_announced_ = false;
    int64_t since_ns_ = 0;
};

// Reads an RTP packet (version 2, CSRCs, extension and padding skipped); false when malformed.
bool parse_rtp(const uint8_t* data, size_t size, RtpPacket& out);
// Writes the 12-byte header and the payload.
std::vector<uint8_t> make_rtp(const RtpPacket& p);

// An RFC 4733 telephone event: the key (0-9 * #, or 0 for the other events), whether it ended.
struct TelephoneEvent {
    char key = 0;
    bool end = false;
    uint16_t duration = 0;
};
bool parse_telephone_event(const uint8_t* payload, size_t size, TelephoneEvent& out);

void g711_encode(int codec, const int16_t* in, size_t n, uint8_t* out);
void g711_decode(int codec, const uint8_t* in, size_t n, int16_t* out);

// The far end's voice in 20 ms frames: on after 60 ms of energy above the threshold, off after
// 300 ms below the lower one. A frame whose energy lies in one or two telephone tones (keys,
// ringback, busy or dial tone) is not voice.
class VoiceActivity {
public:
    // Returns true when the state changed; then talking() says to what.
    bool frame(const int16_t* samples, size_t n);
    bool talking() const { return talking_; }
    static bool is_tone(const int16_t* samples, size_t n);

private:
    bool talking_ = false;
    int loud_ = 0, quiet_ = 0;
};

// What the stream reports, on its own thread.
class RtpHandler {
public:
    virtual ~RtpHandler() = default;
    virtual void rtp_key(char key) = 0;           // each key once, from events or in-band tones
    virtual void rtp_voice(bool talking) = 0;     // after connected() only
    // No packet for the timeout, nothing ever from the address the audio is sent to, or (held)
    // on hold past the hold limit.
    virtual void rtp_silent(bool held) = 0;
    // Every 20 ms: what was sent and what was heard in that time (silence when nothing came).
    // A talkspurt's first packet, sent before its tick, comes with `heard` null unless a whole
    // frame of the far end waited: what is heard keeps its own pace, with no gap put into it.
    virtual void rtp_frame(const int16_t* sent, const int16_t* heard, size_t n) = 0;
};

class RtpStream {
public:
    explicit RtpStream(RtpHandler& handler);
    ~RtpStream();
    RtpStream(const RtpStream&) = delete;
    RtpStream& operator=(const RtpStream&) = delete;

    // Binds a UDP port on the address; false with the reason.
    bool bind(const std::string& address, std::string* error);
    uint16_t port() const { return port_; }
    // Starts sending to the far end with the codec and telephone-event type agreed.
    bool start(const std::string& address, uint16_t port, int codec, int telev_pt, uint32_t timeout_ms);
    // The far end moved its stream (a re-INVITE): packets go to the new address from the next
    // one, and whose packets count is learned again when the address changed.
    bool retarget(const std::string& address, uint16_t port, int codec, int telev_pt);
    // Which ways audio flows: a far end that sends nothing (on hold) is not timed out until the
    // hold limit, and one that takes nothing is sent nothing.
    void set_direction(bool far_sends, bool far_receives) {
        far_sends_ = far_sends;
        far_receives_ = far_receives;
    }
    // How long a call may stay on hold (0: for ever); set before start().
    void set_hold_limit(uint32_t ms) { hold_ns_ = int64_t(ms) * 1'000'000; }
    // Keys and voice are reported only once the call is answered (not from early media).
    void set_connected() { connected_ = true; }
    void stop();

    // Audio to send, in order after what is queued.
    void play(const int16_t* samples, size_t n);
    // Drops the audio waiting to be sent: the next packet is silence (or what else is queued).
    void discard();
    // A tone (f2 0: one frequency) mixed into what is sent.
    void tone(uint16_t f1, uint16_t f2, uint32_t ms);
    // Keys sent as RFC 4733 events; false when the far end takes none.
    bool send_keys(const std::string& keys);
    // A key from SIP INFO, reported once with the stream's other keys.
    void info_key(char key);

    // For the benchmarks: called on the stream's thread after each packet is sent.
    std::function<void(int64_t ns, bool had_audio)> on_sent;

private:
    void loop();
    void receive(int64_t now_ns);
    void key(char k, int source, int64_t now_ns);
    void next_frame(int16_t* out, bool& had_audio);
    void apply_target();
    // Called with m_ held: wakes the stream's thread when it is sending silence, so that what
    // was just queued starts at once.
    void wake_if_silent();
    // The stream's thread: whether a talkspurt can start now.
    bool talkspurt_waiting();

    RtpHandler& handler_;
    int fd_ = -1;
    int wake_fd_ = -1;  // an eventfd: something to send after silence
    uint16_t port_ = 0;
    sockaddr_storage remote_{};
    socklen_t remote_len_ = 0;
    int codec_ = 0, telev_pt_ = -1;
    int64_t timeout_ns_ = 0;
    int64_t hold_ns_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> far_sends_{true}, far_receives_{true};
    std::thread thread_;

    std::mutex m_;  // guards what the daemon hands in
    std::deque<int16_t> out_;
    struct Tone {
        double f1, f2;
        uint32_t left;
        uint32_t at = 0;
    };
    std::deque<Tone> tones_;
    std::string keys_out_;
    std::vector<char> info_keys_;
    struct Target {
        sockaddr_storage address{};
        socklen_t length = 0;
        int codec = 0, telev_pt = -1;
    };
    std::unique_ptr<Target> next_target_;  // from retarget(), taken by the stream's thread
    bool sending_ = false;  // the last packet carried speech, a tone or a key
    bool woken_ = false;    // wake_fd_ written and not yet read

    // The stream's thread only.
    uint16_t seq_ = 0;
    uint32_t ts_ = 0, ssrc_ = 0;
    std::vector<int16_t> heard_;
    VoiceActivity vad_;
    dtmf_dec* dtmf_ = nullptr;
    std::vector<char> inband_;  // the in-band decoder's finds of one packet
    int64_t last_rx_ns_ = 0;
    FarEndSource source_;  // whose packets count
    // Audio goes to an address only while it is heard from: from when it was set (or the call
    // connected) nothing for the timeout, and no more is sent there.
    int64_t target_since_ns_ = 0;
    bool target_dead_ = false;
    int64_t held_since_ns_ = 0;
    bool silent_told_ = false;
    uint32_t last_event_ts_ = 0;
    bool event_seen_ = false;
    bool out_of_band_ = false;  // keys came as events or INFO: in-band detection is off
    char last_key_ = 0;
    int last_key_source_ = -1;
    int64_t last_key_ns_ = 0;
    // Sending an event: the key, the timestamp it began at, the packets sent for it.
    char event_key_ = 0;
    uint32_t event_ts_ = 0;
    int event_packets_ = 0;
    int event_gap_ = 0;
};

}  // namespace sonakern
