// An in-process voice driver for tests: the daemon core on socket pairs with a virtual clock,
// a request-level client whose handlers behave as the program's do (they read the event with
// request 24 and stop the speech on far-end activity), and a scripted far-end phone.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sonakern/client.h"
#include "sonakern/daemon.h"

namespace sonakern::testing {

// A far-end phone speaking the line protocol through one end of a socket pair.
class ScriptPhone {
public:
    explicit ScriptPhone(int fd) : fd_(fd) {}
    ~ScriptPhone() {
        if (fd_ >= 0) ::close(fd_);
    }
    void send(const std::string& line) {
        std::string l = line + "\n";
        ssize_t w = ::send(fd_, l.data(), l.size(), MSG_NOSIGNAL);
        (void)w;
    }
    // The next line from the daemon, or "" after `ms` of real time without one.
    std::string line(int ms = 2000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) return "";
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) return "";
            char b[4096];
            ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) return "";
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    // Skips lines until one starts with `prefix`; returns it, or "" when none came.
    std::string expect(const std::string& prefix, int ms = 2000) {
        for (;;) {
            std::string l = line(ms);
            if (l.empty() || l.rfind(prefix, 0) == 0) return l;
            seen.push_back(l);
        }
    }
    void close() {
        ::close(fd_);
        fd_ = -1;
    }
    std::vector<std::string> seen;

private:
    int fd_;
    std::string buf_;
};

// What the handlers saw.
struct Seen {
    std::mutex m;
    std::vector<uint16_t> progress;
    int finished = 0;
    std::vector<uint16_t> keys;
    int activity = 0;
    int hang_ups = 0;
    int rings = 0;
};

class Harness {
public:
    explicit Harness(std::unique_ptr<SpeechEngine> engine = nullptr, bool auto_advance = true,
                     std::vector<int> functions = {1, 3, 10}) {
        DaemonOptions opt;
        clock = std::make_shared<VirtualDriverClock>();
        opt.clock = clock;
        opt.auto_advance = auto_advance;
        opt.functions = functions;
        if (engine) opt.engine = std::move(engine);
        daemon = std::make_unique<Daemon>(std::move(opt));
        daemon->start();
    }
    ~Harness() {
        client.reset();
        phone.reset();
        daemon->stop();
        daemon.reset();
    }

    std::unique_ptr<Client> connect_client() {
        int sv[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        daemon->adopt_client(sv[0]);
        return Client::adopt(sv[1]);
    }
    ScriptPhone& connect_phone() {
        int sv[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        daemon->adopt_farend(sv[0]);
        phone = std::make_unique<ScriptPhone>(sv[1]);
        phone->expect("HELLO");
        return *phone;
    }

    uint16_t call(uint8_t req, uint16_t dev, std::initializer_list<uint16_t> words = {},
                  const std::string& text = "", uint16_t preset = 0xFF) {
        Block b;
        b.status = preset;
        b.set_words(words);
        b.text = text;
        client->call(req, dev, b);
        last = b;
        return b.status;
    }

    // Open, handlers as the program registers them, configure and start speech.
    void open_driver() {
        client = connect_client();
        Client* self = client.get();
        client->set_event_callback([this, self](const EventMsg& e) { handle(*self, e); });
        ASSERT_EQ(call(REQ_OPEN, OPEN_DEVICE), ST_OK);
        conn = last.words[0];
        ASSERT_EQ(last.words[1], BASE_ID);
        ASSERT_EQ(last.words[2], LINE_ID);
        ASSERT_EQ(last.words[3], SPEECH_ID);
        ASSERT_EQ(call(REQ_HANDLER, BASE_ID, {0x8005, 2, 1, 0}), ST_OK);
        ASSERT_EQ(call(REQ_DIAL, BASE_ID, {0x3111, 0x0105}), ST_OK);
        ASSERT_EQ(call(REQ_LOAD, BASE_ID, {1, FN_SPEECH}), ST_OK);
        ASSERT_EQ(last.id, SPEECH_ID);
        ASSERT_EQ(call(REQ_HANDLER, SPEECH_ID, {5, 2, 2, 0}), ST_OK);
        ASSERT_EQ(call(REQ_ENABLE, SPEECH_ID, {5}), ST_OK);
        ASSERT_EQ(call(REQ_SPEECH_START, SPEECH_ID), ST_OK);
        ASSERT_EQ(call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    }
    void load_line(uint16_t fn) {
        uint16_t s = call(REQ_LOAD, BASE_ID, {1, fn});
        if (s == ST_UNLOAD_FIRST) {
            Block b;
            b.id = LINE_ID;
            client->call(REQ_UNLOAD, BASE_ID, b);
            s = call(REQ_LOAD, BASE_ID, {1, fn});
        }
        ASSERT_EQ(s, ST_OK);
    }
    void prepare_line(bool pulse = false) {
        ASSERT_EQ(call(REQ_ENABLE, BASE_ID, {0x8101}), ST_OK);
        load_line(FN_CALL_PROGRESS);
        ASSERT_EQ(call(REQ_READ_SETTINGS, LINE_ID), ST_OK);
        Block b = last;
        b.words[0] = pulse ? 1 : 0;
        client->call(REQ_WRITE_SETTINGS, LINE_ID, b);
        ASSERT_EQ(b.status, ST_OK);
        ASSERT_EQ(call(REQ_PREPARE_CALL, BASE_ID, {1, 16}), ST_OK);
        ASSERT_EQ(call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
    }
    bool go_off_hook() {
        call(REQ_ENABLE, BASE_ID, {0x4000});
        if (call(REQ_OFF_HOOK, BASE_ID, {1}) != ST_OK) return false;
        for (int i = 0; i < 100; ++i) {
            call(REQ_READ_EVENT, BASE_ID);
            if (last.words[0] & BASE_OFF_HOOK_DONE) return (last.words[3] & 1) != 0;
        }
        return false;
    }
    // One detection: the progress result.
    int detect(uint16_t p1, uint16_t p2, uint16_t p3, uint16_t p4) {
        if (call(REQ_DETECT, LINE_ID, {p1, p2, p3, p4}, "", 8) != ST_OK) return -1;
        for (int i = 0; i < 1000; ++i) {
            call(REQ_READ_EVENT, LINE_ID);
            if (last.words[0] & READ_LINE_RESULT) return last.words[2];
        }
        return -1;
    }
    bool dial(const std::string& segment) {
        if (call(REQ_DIAL, LINE_ID, {}, segment, 8) != ST_OK) return false;
        for (int i = 0; i < 1000; ++i) {
            call(REQ_READ_EVENT, LINE_ID);
            if (last.words[0] & READ_LINE_DIAL_DONE) return true;
        }
        return false;
    }
    void init_line_events() {
        load_line(FN_LINE_EVENTS);
        ASSERT_EQ(call(REQ_HANDLER, LINE_ID, {2, 2, 3, 0}), ST_OK);
        ASSERT_EQ(call(REQ_HANDLER, LINE_ID, {4, 2, 4, 0}), ST_OK);
        ASSERT_EQ(call(REQ_HANDLER, LINE_ID, {1, 2, 5, 0}), ST_OK);
        ASSERT_EQ(call(REQ_ENABLE, LINE_ID, {5}), ST_OK);
    }
    // Speaks and waits (asleep in request 27) until the speech ends: 8 finished, 32 cut off.
    uint16_t speak_and_wait(const std::string& text) {
        uint16_t s = call(REQ_SPEAK, SPEECH_ID, {2}, text);
        if (s != ST_OK) return s;
        s = call(REQ_DETECT, SPEECH_ID);
        client->drain_events();
        return s;
    }
    // Lets virtual time run (the client sleeps in read-event requests) for about `ms`.
    void idle_for(int64_t ms) {
        int64_t end = daemon->now_ms() + ms;
        while (daemon->now_ms() < end) call(REQ_READ_EVENT, BASE_ID);
        client->drain_events();
    }

    std::shared_ptr<VirtualDriverClock> clock;
    std::unique_ptr<Daemon> daemon;
    std::unique_ptr<Client> client;
    std::unique_ptr<ScriptPhone> phone;
    Block last;
    uint16_t conn = 0;
    Seen seen;
    // Called from the handler when a progress event for this word arrives.
    uint16_t talk_at_word = 0;

private:
    // The handlers, as the program has them, each with a block of its own.
    void handle(Client& own, const EventMsg& e) {
        Block b;
        if (e.device == SPEECH_ID) {
            own.call(REQ_READ_EVENT, SPEECH_ID, b);
            std::lock_guard<std::mutex> l(seen.m);
            if (b.words[0] & SPEECH_PROGRESS) {
                seen.progress.push_back(b.words[1]);
                if (talk_at_word && b.words[1] == talk_at_word && phone) phone->send("TALK hello");
            } else if (b.words[0] & SPEECH_FINISHED) {
                ++seen.finished;
            }
        } else if (e.device == LINE_ID && e.bit == LINE_KEY) {
            own.call(REQ_READ_EVENT, LINE_ID, b);
            std::lock_guard<std::mutex> l(seen.m);
            seen.keys.push_back(b.words[1]);
        } else if (e.device == LINE_ID && e.bit == LINE_ACTIVITY) {
            own.call(REQ_STOP_SPEECH, SPEECH_ID, b);
            Block m;
            m.set_words({6});
            own.call(REQ_ENABLE, LINE_ID, m);
            std::lock_guard<std::mutex> l(seen.m);
            ++seen.activity;
        } else if (e.device == LINE_ID && e.bit == LINE_HANG_UP) {
            std::lock_guard<std::mutex> l(seen.m);
            ++seen.hang_ups;
        } else if (e.device == BASE_ID) {
            std::lock_guard<std::mutex> l(seen.m);
            ++seen.rings;
        }
    }
};

// Marks in front of each word, as the program sends its chunks.
inline std::string marked(const std::vector<std::string>& words, uint16_t first = 1) {
    std::string s;
    uint16_t n = first;
    for (const auto& w : words) s += "\x1b[" + std::to_string(n++) + "i" + w + " ";
    return s;
}

}  // namespace sonakern::testing
