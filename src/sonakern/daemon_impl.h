// The daemon's core as its source files share it: the one poll loop's state (program
// connections and their request table, the card, the line and its call, far-end phones, speech
// playback, virtual time) and the far-end phone. Each group of the core's work has a file of
// its own: daemon.cpp the connections, the loop and time; requests.cpp the request table;
// line.cpp the line and its call progress; farend_phone.cpp the phones on the far-end socket.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sonakern/captions.h"
#include "sonakern/daemon.h"
#include "sonakern/far_voice.h"
#include "sonakern/daemon_internal.h"
#include "sonakern/protocol.h"
#include "sonakern/sip_line.h"
#include "sonakern/speech_playback.h"
#include "sonakern/tty_line.h"

namespace sonakern {

namespace {


constexpr int64_t READ_WAIT_MS = 50;      // a read-event request with nothing to report waits
constexpr int64_t STATUS_WAIT_MS = 100;   // a speech-status request waits while speaking
constexpr int64_t OFF_HOOK_MS = 200;
constexpr int64_t DIAL_PAUSE_MS = 2000;   // a "," or ";" inside one dial string
constexpr int64_t FIRST_RING_MS = 1000;
constexpr int64_t RING_CYCLE_MS = 6000;
constexpr int64_t ANSWER_DETECT_MS = 7500;
constexpr size_t MAX_CLIENTS = 16;
constexpr int64_t HELLO_MS = 3000;  // a connection that has not said HELLO by then is dropped
constexpr size_t MAX_KEYS = 255;  // keys waiting to be read, as many as the program's ring holds
constexpr size_t MAX_OUTBUF = 1 << 20;

inline void set_nonblock(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }


}  // namespace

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
        int64_t hello_by = -1;  // on the monotonic clock (real time, never virtual); -1: none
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
    std::u32string line_text;   // the far end's text not read yet
    double text_allowance = 0;  // characters it may still send now
    int64_t text_allowance_at = -1;
    // Keys that arrived while keys were not enabled, with the time each arrived.
    std::deque<std::pair<uint16_t, int64_t>> held_keys;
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
    bool far_talking = false;   // the far end's voice is on the line
    int64_t talk_end_at = -1;   // when a far-end phone's timed TALK ends
    bool ring_unreported = false;  // an outgoing ring fell while no detection listened
    Party* party = nullptr;       // the other end of the current call
    std::unique_ptr<Party> demo;  // a built-in party in the current call
    std::string called_number;

    // ---- a text telephone on the line (line_tty.cpp)
    TtyLine tty;                // the call's TTY: the far end's tones read, ours sent
    int64_t tty_tx_at = -1;     // the next 20 ms of our tones is due
    // A far-end phone typing as a TTY: its tones, as the line hears them.
    BaudotEncoder far_tty_keys;
    TtyModulator far_tty_tones;
    int64_t far_tty_at = -1;
    std::vector<FarEndAudio> far_end_listeners();
    // The far end's audio for every listener (`on_loop`: called on the daemon's loop).
    void far_end_heard(const int16_t* samples, size_t count, bool on_loop);
    void tty_read();  // on the loop: what the TTY decoder found goes into the line's text
    uint16_t tty_send(const RequestMsg& r);
    void phone_types_tty(const std::string& text);
    void run_tty(int64_t now);
    int64_t tty_deadline() const;  // when run_tty has something to do; -1 nothing
    void tty_reset();

    // ---- far-end phones
    struct Phone;
    std::vector<std::unique_ptr<Phone>> phones;

    // ---- speech
    Voice voice;
    bool last_speech_stopped = false;

    // ---- captions of the far end's voice (line_voice.cpp)
    std::unique_ptr<Captioner> captioner;  // none: captions are off
    uint64_t caption_call = 0;             // the captioner's number for the call, 0 between calls
    std::deque<std::pair<uint16_t, std::string>> caption_finals;  // final phrases not read yet
    uint16_t caption_phrase = 0;           // the phrase being spoken
    std::string caption_partial;           // its newest partial text
    bool caption_partial_new = false;      // not read yet
    void set_recognizer(std::unique_ptr<Recognizer> r);
    void captions_begin();
    void captions_end();
    void caption(uint64_t call, uint16_t phrase, std::string text, bool final);
    void read_caption(Conn& c, uint16_t tag);

    // ---- the simulated line's far end talking with a voice (line_voice.cpp)
    std::unique_ptr<FarVoice> far_voice;
    uint64_t call_serial = 0;          // counts connected calls: a voice made for one stays in it
    struct FarJob {
        uint64_t job;
        uint64_t call;
        Party* phone;
    };
    std::vector<FarJob> far_jobs;      // SAY and PLAY being made
    std::deque<int16_t> far_audio;     // the far end's voice not played yet
    std::deque<Party*> far_speakers;   // whose voice it is, one per utterance queued
    std::deque<size_t> far_lengths;    // and how many samples each has
    size_t far_played = 0;             // samples of the first utterance played
    int64_t far_audio_at = -1;         // when its next 20 ms is due
    int far_quiet_frames = 0;          // quiet still heard after the voice, so that a phrase ends
    void far_say(Party* phone, const std::string& what, bool say);
    void far_voice_ready(uint64_t job, std::vector<int16_t> audio, const std::string& error);
    void play_far_audio(int64_t now);
    void far_voice_stop();
    // What the line heard (and sent) in 20 ms, for the recognisers of the far end's signal.
    void line_heard(const int16_t* heard, const int16_t* sent, size_t n);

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

    // What peers send reaches the log (the terminal, with --foreground): nothing unprintable
    // passes.
    void log(const std::string& s) override {
        if (!opt.log) return;
        std::string printable = s;
        for (char& c : printable)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
        opt.log(printable);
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

    bool peer_allowed(int fd);

    void add_client(int fd);
    static int64_t monotonic_ms();
    int64_t hello_deadline() const;  // the first connection owing its HELLO, on monotonic_ms

    void send(Conn& c, const std::vector<uint8_t>& bytes);
    void flush(Conn& c);
    void reply(Conn& c, uint16_t tag, uint16_t status, uint16_t id,
               std::initializer_list<uint16_t> words = {}) {
        ReplyMsg r;
        r.status = status;
        r.id = id;
        for (uint16_t w : words) r.words[r.word_count++] = w;
        send(c, encode_reply(tag, r));
    }

    void read_client(Conn& c);

    void frame(Conn& c, const FrameHeader& h, const std::vector<uint8_t>& payload);

    void drop_conn(Conn& c);

    void reset_card();

    void request(Conn& c, uint16_t tag, const RequestMsg& r);

    void close_conn(Conn& c);

    uint16_t add_handler(Conn& c, uint16_t dev, const RequestMsg& r);

    uint16_t target_device(const RequestMsg& r, uint16_t function);

    void load(Conn& c, uint16_t tag, const RequestMsg& r);

    void unload(Conn& c, uint16_t tag, const RequestMsg& r);

    bool has_record(uint16_t dev) const;

    void read_event(Conn& c, uint16_t tag, uint16_t dev, bool expired);

    void service_deferred();

    void raise(uint16_t dev, uint16_t bit);

    void take_off_hook();
    // The call is connected, whichever way it came.
    void call_connected();

    void go_on_hook();

    int64_t dial_time(const std::string& keys) const;

    uint16_t dial(const std::string& text, uint16_t& refused);

    void dial_done();

    void place_call(const std::string& number);
    Party* free_phone_party();

    uint16_t detect(uint16_t p1);

    uint16_t phase_result() const;

    void detection_result(uint16_t result);

    void party_answer() override;
    void party_busy() override;
    void party_circuits_busy() override;
    void party_keys(const std::string& keys) override;
    void party_talk(bool talking = true) override;
    void party_talk_for(int64_t ms);
    void party_text(const std::u32string& text) override;
    bool call_carries_text() const;
    void read_text(Conn& c, uint16_t tag);
    uint16_t send_text(const RequestMsg& r);
    void party_hang_up(bool certain = true, uint16_t reason = 0) override;
    // Why the far end's call ended (EndReason), told in the on-hook reply.
    uint16_t end_reason = 0;
    bool party_calls(Party* caller, const std::string& number, const std::string& name) override;
    // Who rings the program (or rang it, for the call it answered): empty when unknown.
    std::string caller_number, caller_name;
    void reply_caller(Conn& c, uint16_t tag);
    void party_gone(Party* p);

    uint16_t speak(const std::string& text);

    void stop_speech(bool tell);
    // The texts queued behind the one playing are dropped; the number left playing.
    uint16_t stop_waiting_speech();
    // Keys were enabled: the keys held for less than a keypad tone's length are delivered.
    void deliver_held_keys();

    // PlaybackListener: what the line has played.
    void played(const int16_t* samples, size_t count) override;
    void reached(const SpeechMark& m) override;
    // Each text's end is reported, as the program counts its texts; the far end hears the
    // speech end after the last.
    void finished(bool last) override;
    void unmarked(const std::string& text) override;

    bool audio_listener() const;
    // A line that sends packets is handed its audio one packet ahead.
    // The SIP line's stream takes a packet's worth at each of its ticks, which may fall at the very
    // moment the next hand-over is due: handed in blocks, the speech stays a packet further ahead.
    int audio_block() const { return sip && audio_listener() ? std::max(0, opt.audio_block_ms) : 0; }
    int audio_lead() const { return sip && audio_listener() ? (audio_block() > 0 ? 40 : 20) : 0; }
    std::string phase_name(const Party* asker) const;

    int64_t next_deadline() const;

    void run_timers();

    // Virtual time may move when nothing can happen without it.
    bool quiet();
    bool everyone_waits() const;

    void run();
    void add_phone(int fd);
    std::vector<pollfd> fds;
    void poll_once(int timeout);
};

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

    void say(const std::string& line);
    void flush();
    void notice(const std::string& line) override { say(line); }
    void offered(const std::string& number) override { say("RING " + number); }
    void ring() override { say("RING " + d.called_number); }
    void connected() override { say("CONNECTED"); }
    void word(uint16_t index, const std::string& text) override {
        std::string t = text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        say("WORD " + std::to_string(index) + " " + t);
    }
    void speech_end(bool stopped) override { say(stopped ? "SPEECH STOPPED" : "SPEECH END"); }
    void text(const std::string& words) override {
        const size_t first = words.find_first_not_of(' '), last = words.find_last_not_of(' ');
        say("TEXT " + words.substr(first, last - first + 1));
    }
    void tone(uint16_t f1, uint16_t f2, uint16_t dur) override {
        say("TONE " + std::to_string(f1) + " " + std::to_string(f2) + " " + std::to_string(dur));
    }
    void digits(const std::string& keys) override { say("DIGITS " + keys); }
    void hung_up() override { say("HANGUP"); }
    void audio(const int16_t* s, size_t n) override;
    // The phone's own TTY reads the line's tones and reports each character (line_tty.cpp).
    TtyDemodulator tty_rx;
    BaudotDecoder tty_display;
    void hear_tty(const int16_t* s, size_t n);

    void read();

    void command(std::string line);
};

}  // namespace sonakern
