// Rigs for the telephony tests: a headless program with its telephony state reset, and either a
// scripted driver (for statuses the real daemon never gives) or the real daemon core in-process
// on a socket pair, in virtual time shared with the program's clock, with a scripted far-end
// phone.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sonakern/daemon/daemon.h"
#include <poll.h>
#include <unistd.h>

#include "support/rig.h"
#include "telephony/call_progress.h"
#include "telephony/call_steps.h"
#include "telephony/captions.h"
#include "telephony/driver.h"
#include "telephony/fatal_exit.h"
#include "state/line_state.h"
#include "telephony/speech.h"

namespace telephony_testing {

// A far-end phone on one end of a socket pair, read without waiting.
class FarPhone {
public:
    explicit FarPhone(int fd) : fd_(fd) {}
    ~FarPhone() { ::close(fd_); }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        ssize_t w = ::send(fd_, l.data(), l.size(), MSG_NOSIGNAL);
        (void)w;
    }
    // Every line received so far; waits up to ms of real time for more when none is new.
    std::vector<std::string>& lines(int ms = 0) {
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) break;
            buf_.append(b, static_cast<size_t>(n));
            ms = 0;
        }
        for (size_t nl; (nl = buf_.find('\n')) != std::string::npos; buf_.erase(0, nl + 1))
            heard_.push_back(buf_.substr(0, nl));
        return heard_;
    }
    // Forgets the lines received so far (a long run keeps only what it still needs).
    void forget() { heard_.clear(); }
    bool heard(const std::string& prefix, int ms = 0) {
        for (auto& l : lines(ms))
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

private:
    int fd_;
    std::string buf_;
    std::vector<std::string> heard_;
};

// One request as the driver saw it.
struct Sent {
    uint8_t request;
    uint16_t device;
    uint16_t id;      // word 1 as sent
    std::vector<uint16_t> words;
    std::string text;
    uint16_t status;  // as answered
    int64_t at_ms;    // driver time when it was answered
};

// Keeps every request and passes it on to the driver behind it.
class RecordingDriver : public VoiceDriver {
public:
    using Answer = std::function<bool(uint8_t, uint16_t, VoiceBlock&)>;
    RecordingDriver(Answer answer, std::function<int64_t()> now) : answer_(answer), now_(now) {}
    bool request(uint8_t number, uint16_t device, VoiceBlock& block) override {
        std::vector<uint16_t> words(block.words.begin(), block.words.begin() + block.word_count);
        const uint16_t id = block.id;
        const bool ok = answer_(number, device, block);
        std::lock_guard<std::mutex> l(mutex);
        log.push_back({number, device, id, words, block.text, block.status, now_()});
        return ok;
    }
    std::vector<Sent> sent() {
        std::lock_guard<std::mutex> l(mutex);
        return log;
    }
    std::mutex mutex;
    std::vector<Sent> log;

private:
    Answer answer_;
    std::function<int64_t()> now_;
};

// The program's clock driven by the daemon's virtual clock: the program sleeping moves the
// daemon's time on, and the daemon moving its time moves the program's.
class DaemonClock : public platform::Clock {
public:
    explicit DaemonClock(sonakern::Daemon& d) : d_(d) {}
    platform::DateTime now() override {
        return platform::civil_from_ms(base_ + d_.now_ms());
    }
    int64_t monotonic_ms() override { return d_.now_ms(); }
    void slept(int64_t ms) override {
        if (ms > 0) d_.advance(ms);
    }
    bool is_virtual() const override { return true; }

private:
    sonakern::Daemon& d_;
    int64_t base_ = platform::ms_from_civil(platform::DateTime{1985, 7, 4, 12, 0, 0, 0});
};

// Results of the call steps the conversation will supply, kept by the tests.
struct StepLog {
    int opened = 0, closed = 0, deleted = 0, conversations = 0;
    std::vector<int> transcribed;
    int hangup_asked = 0;
    int notice = 0;
    int paragraphs = 0;
    std::function<void()> conversation;
};
extern StepLog steps;
void install_call_steps();

class Telephony : public testing_rig::Rig {
protected:
    void SetUp() override {
        Rig::SetUp();
        telephony_reset();
        steps = StepLog{};
        install_call_steps();
        exit_steps.hang_up = hang_up_for_exit;
        exit_steps.close_driver = close_driver;
    }
    void TearDown() override {
        telephony_reset();
        Rig::TearDown();
    }
    // Ends of the program as the test sees them: the message, or "" when it did not end.
    template <typename F>
    std::string ends(F&& f) {
        try {
            f();
        } catch (const platform::ProgramEnded& e) {
            return e.last_words;
        }
        return "(went on)";
    }
};

// A driver that answers every request as a healthy card would, unless the test says otherwise.
class ScriptedDriverTest : public Telephony {
protected:
    void SetUp() override {
        Telephony::SetUp();
        auto d = std::make_unique<RecordingDriver>(
            [this](uint8_t r, uint16_t dev, VoiceBlock& b) { return answer(r, dev, b); },
            [this] { return clock->monotonic_ms(); });
        driver = d.get();
        set_voice_driver(std::move(d));
    }
    bool answer(uint8_t r, uint16_t dev, VoiceBlock& b) {
        if (gone) {
            b.status = sonakern::ST_FAILURE;
            return false;
        }
        if (respond && respond(r, dev, b)) return true;
        b.status = 0;
        if (r == sonakern::REQ_OPEN) {
            b.set_words({0x0101, 0x0200, 0x0300, 0x0400});
        }
        if (r == sonakern::REQ_READ_EVENT && dev == 0x0200) b.set_words({0x4000, 0, 0, 1});
        return true;
    }
    void open() {
        start_voice();
        driver->log.clear();
    }
    std::vector<Sent> sent(uint8_t request) {
        std::vector<Sent> out;
        for (auto& s : driver->sent())
            if (s.request == request) out.push_back(s);
        return out;
    }
    // Returns true when it answered the request itself.
    std::function<bool(uint8_t, uint16_t, VoiceBlock&)> respond;
    RecordingDriver* driver = nullptr;
    bool gone = false;  // the driver has gone away
};

// The real daemon core, in-process, in virtual time, with a far-end phone.
class LiveLineTest : public Telephony {
protected:
    void SetUp() override {
        Telephony::SetUp();
        sonakern::DaemonOptions opt;
        opt.clock = std::make_shared<sonakern::VirtualDriverClock>();
        opt.demo_parties = true;
        if (getenv("ZOR_TEST_DAEMON_LOG")) opt.log = [](const std::string& s) { fprintf(stderr, "daemon: %s\n", s.c_str()); };
        daemon = std::make_unique<sonakern::Daemon>(std::move(opt));
        daemon->start();
        platform::install_clock(std::make_shared<DaemonClock>(*daemon));
        int sv[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        daemon->adopt_client(sv[0]);
        client = sonakern::Client::adopt(sv[1]);
        ASSERT_NE(client, nullptr);
        auto inner = client_voice_driver(std::move(client));
        VoiceDriver* raw = inner.release();
        real.reset(raw);
        auto d = std::make_unique<RecordingDriver>(
            [this, raw](uint8_t r, uint16_t dev, VoiceBlock& b) {
                if (r == sonakern::REQ_READ_CAPTION && captions_faked) return fake_caption_reply(b);
                return raw->request(r, dev, b);
            },
            [this] { return daemon->now_ms(); });
        driver = d.get();
        set_voice_driver(std::move(d));
        int pv[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pv);
        daemon->adopt_farend(pv[0]);
        phone = std::make_unique<FarPhone>(pv[1]);
        for (int i = 0; i < 100 && !phone->heard("HELLO", 20);) ++i;
        start_voice();
        line_idle();
    }
    void TearDown() override {
        real.reset();
        driver_reset();
        phone.reset();
        if (daemon) daemon->stop();
        daemon.reset();
        Telephony::TearDown();
    }
    std::vector<std::string> dialled() {
        std::vector<std::string> out;
        for (auto& s : driver->sent())
            if (s.request == sonakern::REQ_DIAL && s.device == voice_ids.line) out.push_back(s.text);
        return out;
    }
    std::vector<std::string>& phone_lines() { return phone->lines(); }
    // Captions of the far end's voice as a driver with a recogniser gives them, for the program
    // side: the caption request is answered from the phrases said here, and each phrase runs the
    // caption handler as the driver's event does.
    void fake_captions() { captions_faked = true; }
    void far_end_captioned(uint16_t number, bool final, const std::string& text) {
        // The driver raises the event only for a program that registered a handler for it.
        bool registered = false;
        for (const auto& s : driver->sent())
            registered |= s.request == sonakern::REQ_HANDLER && !s.words.empty() && s.words[0] == sonakern::LINE_CAPTION;
        if (!registered) return;
        {
            std::lock_guard<std::mutex> l(caption_mutex);
            caption_phrases.push_back({number, final, text});
        }
        run_voice_handler(HANDLER_CAPTION, voice_ids.line, sonakern::LINE_CAPTION);
    }
    bool fake_caption_reply(VoiceBlock& b) {
        std::lock_guard<std::mutex> l(caption_mutex);
        b.status = sonakern::ST_OK;
        b.text.clear();
        if (caption_phrases.empty()) {
            b.set_words({sonakern::CAPTION_ON, 0});
            return true;
        }
        const CaptionPhrase p = caption_phrases.front();
        caption_phrases.erase(caption_phrases.begin());
        b.set_words({static_cast<uint16_t>(sonakern::CAPTION_ON | sonakern::CAPTION_TEXT |
                                           (p.final ? sonakern::CAPTION_FINAL : 0)),
                     p.number});
        b.text = p.text;
        return true;
    }
    bool phone_heard(const std::string& prefix, int ms = 0) { return phone->heard(prefix, ms); }

    std::unique_ptr<sonakern::Daemon> daemon;
    std::unique_ptr<sonakern::Client> client;
    std::unique_ptr<VoiceDriver> real;
    RecordingDriver* driver = nullptr;
    std::unique_ptr<FarPhone> phone;
    bool captions_faked = false;
    std::mutex caption_mutex;
    std::vector<CaptionPhrase> caption_phrases;
};

}  // namespace telephony_testing
