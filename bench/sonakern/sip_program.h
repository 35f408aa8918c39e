// The program's side of the SIP benchmarks: the daemon in this process on the SIP line (with
// the real synthesiser), and a client making the program's requests, whose handlers note when
// each ring, key and character of text arrives.
#pragma once

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "sonakern/client.h"
#include "sonakern/daemon/daemon.h"
#include "sonakern/protocol.h"
#include "sonakern/media/rtp.h"
#include "sonakern/media/sdp.h"
#include "sonakern/speech/speech_engine.h"
#include "sip_far_end.h"

namespace bench {

// The daemon on the SIP line at 127.0.0.1:`line_port`, its speech handed to the stream
// `audio_block_ms` at a time beyond the lead (negative: the daemon's own choice), speaking with
// `engine` (default espeak-ng); null with the reason printed.
inline std::unique_ptr<sonakern::Daemon> start_sip_daemon(uint16_t line_port, int audio_block_ms = -1,
                                                          std::unique_ptr<sonakern::SpeechEngine> engine = nullptr) {
    std::string error;
    sonakern::DaemonOptions opt;
    opt.line = "sip";
    opt.sip.local_address = "127.0.0.1";
    opt.sip.local_port = line_port;
    opt.sip.domain = "127.0.0.1";
    if (audio_block_ms >= 0) opt.audio_block_ms = audio_block_ms;
    opt.engine = engine ? std::move(engine) : sonakern::make_espeak_engine(&error);
    if (!opt.engine) {
        std::printf("espeak-ng does not start: %s\n", error.c_str());
        return nullptr;
    }
    auto daemon = std::make_unique<sonakern::Daemon>(std::move(opt));
    if (!daemon->listen(&error)) {
        std::printf("the SIP line does not start: %s\n", error.c_str());
        return nullptr;
    }
    daemon->start();
    return daemon;
}

struct Program {
    using Clock = std::chrono::steady_clock;

    // Connects to `daemon`, opens the driver with speech and waits for calls.
    explicit Program(sonakern::Daemon& daemon) {
        int sv[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        daemon.adopt_client(sv[0]);
        take(sonakern::Client::adopt(sv[1]));
    }
    // The same over a driver's socket (a driver of its own process); `client` null when none answers.
    explicit Program(const std::string& socket) {
        auto c = sonakern::Client::connect(socket);
        if (c) take(std::move(c));
    }
    void take(std::unique_ptr<sonakern::Client> connection) {
        using namespace sonakern;
        client = std::move(connection);
        Client* own = client.get();
        client->set_event_callback([this, own](const EventMsg& e) {
            if (e.device == LINE_ID && e.bit == LINE_KEY) {
                Block b;
                own->call(REQ_READ_EVENT, LINE_ID, b);
                std::lock_guard<std::mutex> l(m);
                keys.push_back(Clock::now());
            } else if (e.device == LINE_ID && e.bit == LINE_TEXT) {
                for (;;) {
                    Block b;
                    own->call(REQ_READ_TEXT, LINE_ID, b);
                    if (b.word_count < 2 || b.words[1] == 0) break;
                    std::lock_guard<std::mutex> l(m);
                    for (size_t i = 0; i < b.words[1]; ++i) text.push_back(Clock::now());
                }
            } else if (e.device == BASE_ID) {
                std::lock_guard<std::mutex> l(m);
                ++rings;
            }
            cv.notify_all();
        });
        call(REQ_OPEN, OPEN_DEVICE);
        call(REQ_HANDLER, BASE_ID, {0x8005, 2, 1, 0});
        call(REQ_LOAD, BASE_ID, {1, FN_SPEECH});
        call(REQ_SPEECH_START, SPEECH_ID);
        call(REQ_ENABLE, BASE_ID, {1});
    }

    uint16_t call(uint8_t req, uint16_t dev, std::initializer_list<uint16_t> words = {},
                  const std::string& with_text = "") {
        sonakern::Block b;
        b.set_words(words);
        b.text = with_text;
        client->call(req, dev, b);
        return b.status;
    }
    // Waits up to 5 s for a call to ring, then takes the line off hook.
    bool answer_when_it_rings() {
        {
            std::unique_lock<std::mutex> l(m);
            if (!cv.wait_for(l, std::chrono::seconds(5), [&] { return rings > 0; })) return false;
        }
        call(sonakern::REQ_OFF_HOOK, sonakern::BASE_ID, {1});
        return true;
    }
    // The line's events on an answered call: keys (and text, with `text_events`).
    void take_line_events(bool text_events) {
        using namespace sonakern;
        call(REQ_LOAD, BASE_ID, {1, FN_LINE_EVENTS});
        call(REQ_HANDLER, LINE_ID, {2, 2, 3, 0});
        if (text_events) call(REQ_HANDLER, LINE_ID, {LINE_TEXT, 2, 6, 0});
        call(REQ_ENABLE, LINE_ID, {6});
    }

    std::unique_ptr<sonakern::Client> client;
    std::mutex m;
    std::condition_variable cv;
    int rings = 0;
    std::vector<Clock::time_point> keys, text;  // when each key and character arrived
};

// A call in from `far`, answered by the program and acknowledged; false with the reason printed.
inline bool answered_call_in(Program& prog, SipFarEnd& far) {
    far.call();
    if (!prog.answer_when_it_rings()) {
        std::printf("the call in did not ring\n");
        return false;
    }
    std::string why;
    if (!far.answered(why)) {
        std::printf("%s\n", why.c_str());
        return false;
    }
    return true;
}

// A second of the far end's voice in G.711 (PCMU): a 140 Hz voice's harmonics, four syllables a
// second, for 20 ms packets taken in turn.
inline std::vector<uint8_t> far_end_voice() {
    std::vector<uint8_t> voice(8000);
    std::vector<int16_t> pcm(voice.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        double t = double(i) / 8000, v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(2 * M_PI * 140 * h * t + h) / h;
        pcm[i] = static_cast<int16_t>(4000 * v * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t)));
    }
    sonakern::g711_encode(sonakern::PT_PCMU, pcm.data(), pcm.size(), voice.data());
    return voice;
}

// This process's threads.
inline std::set<int> threads() {
    std::set<int> ids;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ids.insert(std::atoi(e->d_name));
        ::closedir(d);
    }
    return ids;
}

// Processor time in nanoseconds of this process's threads other than `except` (the benchmark's
// own: its far ends and the program's client), from the scheduler's count of each.
inline double cpu_ns_except(const std::set<int>& except) {
    double sum = 0;
    for (int id : threads()) {
        if (except.count(id)) continue;
        std::ifstream f("/proc/self/task/" + std::to_string(id) + "/schedstat");
        double ns = 0;
        if (f >> ns) sum += ns;
    }
    return sum;
}

}  // namespace bench
