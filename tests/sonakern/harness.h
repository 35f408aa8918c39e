// An in-process voice driver for tests: the daemon core on socket pairs with a virtual clock,
// the program's side of it (program_side.h) and a scripted far-end phone.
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

#include "program_side.h"
#include "sonakern/client.h"
#include "sonakern/daemon/daemon.h"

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

// The daemon in-process on socket pairs, with the program's side and a far-end phone attached.
class Harness : public ProgramSide {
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
        word_reported = [this](uint16_t word) {
            if (talk_at_word && word == talk_at_word && phone) phone->send("TALK hello");
        };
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

    // A new connection, then the program's opening requests.
    void open_driver() {
        ASSERT_TRUE(attach(connect_client()));
        ProgramSide::open_driver();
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
    std::unique_ptr<ScriptPhone> phone;
    // The phone talks when a progress event for this word arrives.
    uint16_t talk_at_word = 0;
};

}  // namespace sonakern::testing
