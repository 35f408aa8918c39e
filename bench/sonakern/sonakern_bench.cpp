// Figures of the voice driver: time from a speak request to the first audio on the line, lag of
// the progress events behind the playback position, CPU of the idle daemon and its memory.
// Each figure comes with a baseline measured in the same run.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sonakern/client.h"
#include "sonakern/daemon/daemon.h"
#include "sonakern/speech/voice_model.h"
#include "../bench_support.h"

using namespace sonakern;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Rig {
    std::unique_ptr<Daemon> daemon;
    std::unique_ptr<Client> client;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<uint16_t, Clock::time_point>> progress;
    bool finished = false;

    explicit Rig(std::unique_ptr<SpeechEngine> engine) {
        DaemonOptions opt;
        opt.engine = std::move(engine);
        daemon = std::make_unique<Daemon>(std::move(opt));
        daemon->start();
        int sv[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        daemon->adopt_client(sv[0]);
        client = Client::adopt(sv[1]);
        Client* c = client.get();
        client->set_event_callback([this, c](const EventMsg& e) {
            if (e.device != SPEECH_ID) return;
            Block b;
            c->call(REQ_READ_EVENT, SPEECH_ID, b);
            auto now = Clock::now();
            std::lock_guard<std::mutex> l(m);
            if (b.words[0] & SPEECH_PROGRESS) progress.push_back({b.words[1], now});
            if (b.words[0] & SPEECH_FINISHED) finished = true;
            cv.notify_all();
        });
        req(REQ_OPEN, OPEN_DEVICE);
        req(REQ_LOAD, BASE_ID, {1, FN_SPEECH});
        req(REQ_HANDLER, SPEECH_ID, {5, 2, 1, 0});
        req(REQ_ENABLE, SPEECH_ID, {5});
        req(REQ_SPEECH_START, SPEECH_ID);
    }
    ~Rig() {
        client.reset();
        daemon->stop();
    }
    uint16_t req(uint8_t r, uint16_t dev, std::initializer_list<uint16_t> w = {}, const std::string& text = "") {
        Block b;
        b.set_words(w);
        b.text = text;
        client->call(r, dev, b);
        return b.status;
    }
    void reset() {
        std::lock_guard<std::mutex> l(m);
        progress.clear();
        finished = false;
    }
    // Waits until `n` progress events have come (or the speech finished).
    void wait_progress(size_t n) {
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, std::chrono::seconds(30), [&] { return progress.size() >= n || finished; });
    }
};

std::string marked_text(const std::vector<std::string>& words) {
    std::string s;
    uint16_t n = 1;
    for (const auto& w : words) s += "\x1b[" + std::to_string(n++) + "i" + w + " ";
    return s;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> w;
    std::istringstream in(text);
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Speak request to the first audio sample on the line (the mark in front of the first word).
// With `settle_ms`, the request comes that long after the last was stopped (an engine may still
// be finishing the part it was making).
double first_audio_ms(Rig& rig, const std::string& text, int rounds, int settle_ms = 0) {
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        rig.reset();
        auto start = Clock::now();
        rig.req(REQ_SPEAK, SPEECH_ID, {2}, text);
        rig.wait_progress(1);
        {
            std::lock_guard<std::mutex> l(rig.m);
            if (!rig.progress.empty())
                t.push_back(std::chrono::duration<double, std::milli>(rig.progress[0].second - start).count());
        }
        rig.req(REQ_STOP_SPEECH, SPEECH_ID);
        if (settle_ms) std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    }
    return median(t);
}

double round_trip_ms(Rig& rig, int rounds) {
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        rig.req(REQ_TONE, SPEECH_ID);
        t.push_back(ms_since(start));
    }
    return median(t);
}

// An engine between the daemon and a real one that notes when the real one first hands the line
// audio that is not silence: a neural voice's first word may begin with a stop's quiet, so its
// mark comes later than its first sound.
class FirstSound : public SpeechEngine {
public:
    explicit FirstSound(std::unique_ptr<SpeechEngine> e) : e_(std::move(e)) {}
    bool speak(const Utterance& u, SpeechSink& sink) override {
        struct Tap : SpeechSink {
            SpeechSink& to;
            FirstSound& self;
            Tap(SpeechSink& t, FirstSound& s) : to(t), self(s) {}
            bool audio(const int16_t* s, size_t n) override {
                for (size_t i = 0; i < n && !self.heard_; ++i)
                    if (std::abs(s[i]) >= 64) {
                        std::lock_guard<std::mutex> l(self.m_);
                        self.heard_ = true;
                        self.at_ = Clock::now();
                    }
                return to.audio(s, n);
            }
            void mark(uint16_t i, uint64_t at) override { to.mark(i, at); }
            bool stopped() override { return to.stopped(); }
        } tap(sink, *this);
        return e_->speak(u, tap);
    }
    std::string name() const override { return e_->name(); }
    void reset() {
        std::lock_guard<std::mutex> l(m_);
        heard_ = false;
    }
    // When the first sound came, or the zero time when none has.
    Clock::time_point heard_at() {
        std::lock_guard<std::mutex> l(m_);
        return heard_ ? at_ : Clock::time_point{};
    }

private:
    std::unique_ptr<SpeechEngine> e_;
    std::mutex m_;
    bool heard_ = false;
    Clock::time_point at_;
};

struct ProcStat {
    double cpu_s = 0;
    long rss_kb = 0;
};
ProcStat proc_stat(pid_t pid) {
    ProcStat s;
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(st, line);
    auto close = line.rfind(')');
    std::istringstream in(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string x; in >> x;) f.push_back(x);
    if (f.size() > 12) s.cpu_s = (std::stod(f[11]) + std::stod(f[12])) / double(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) s.rss_kb = std::atol(line.c_str() + 6);
    return s;
}

}  // namespace

int main() {
    bool goals_met = true;
    const std::string sentence =
        "Please remember, I must type the words the computer will say. You will hear a clicking "
        "sound while I type. If you need help at any time, tell me now.";
    std::string text = marked_text(words_of(sentence.substr(0, 150)));
    std::printf("text: %zu characters of words, %zu words\n", std::min<size_t>(150, sentence.size()),
                words_of(sentence.substr(0, 150)).size());

    std::string error;
    auto espeak = make_espeak_engine(&error);
    if (!espeak) {
        std::printf("espeak-ng does not start: %s\n", error.c_str());
        return 1;
    }
    {
        Rig rig(std::move(espeak));
        Rig tone(std::make_unique<ToneEngine>());
        first_audio_ms(rig, text, 3);  // warm up
        double rt = round_trip_ms(tone, bench::rounds(200, 10));
        double tone_ms = first_audio_ms(tone, text, bench::rounds(30, 2));
        double espeak_ms = first_audio_ms(rig, text, bench::rounds(30, 2));
        std::printf("speak request -> first audio on the line (150 characters), median of 30:\n");
        std::printf("  espeak-ng + soxr      %7.3f ms   (goal < 10 ms)\n", espeak_ms);
        std::printf("  baseline: tone engine %7.3f ms   ratio %.1f\n", tone_ms, espeak_ms / tone_ms);
        std::printf("  baseline: a request's round trip %.3f ms   ratio %.1f\n", rt, espeak_ms / rt);
        // The neural voice, when set-up fetched it: its first clause is made before the line hears it.
        std::string why;
        if (auto neural = make_neural_engine(voice_folder(DEFAULT_VOICE), &why)) {
            auto timed = std::make_unique<FirstSound>(std::move(neural));
            FirstSound* sound = timed.get();
            Rig voice(std::move(timed));
            first_audio_ms(voice, text, 2, 400);  // warm up
            std::vector<double> first;
            for (int i = 0; i < bench::rounds(30, 2); ++i) {
                sound->reset();
                const auto start = Clock::now();
                voice.reset();
                voice.req(REQ_SPEAK, SPEECH_ID, {2}, text);
                voice.wait_progress(1);
                if (sound->heard_at() != Clock::time_point{})
                    first.push_back(std::chrono::duration<double, std::milli>(sound->heard_at() - start).count());
                voice.req(REQ_STOP_SPEECH, SPEECH_ID);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
            const double neural_ms = median(first);
            const double word_ms = first_audio_ms(voice, text, bench::rounds(30, 2), 400);
            const double after_stop_ms = first_audio_ms(voice, text, bench::rounds(30, 2));
            std::printf("  neural voice %s, its first sound  %7.3f ms   (goal < 150 ms)   ratio to espeak-ng %.1f\n",
                        DEFAULT_VOICE, neural_ms, neural_ms / espeak_ms);
            std::printf("    its first word's mark reached  %7.3f ms; right after a stop (the clause being made is"
                        " finished first) %7.3f ms\n", word_ms, after_stop_ms);
            goals_met = goals_met && neural_ms < 150;
        } else {
            std::printf("  neural voice: not measured (%s)\n", why.c_str());
        }
        goals_met = goals_met && espeak_ms < 10;
    }
    {
        // Lag: the tone engine puts every mark at a known place (10 ms a character).
        Rig rig(std::make_unique<ToneEngine>());
        auto words = words_of(sentence);
        std::vector<double> expected;
        double at = 0;
        for (const auto& w : words) {
            expected.push_back(at);
            at += 10.0 * double(w.size() + 1);
        }
        std::vector<double> lags;
        for (int round = 0; round < 3; ++round) {
            rig.reset();
            rig.req(REQ_SPEAK, SPEECH_ID, {2}, marked_text(words));
            rig.wait_progress(words.size());
            std::lock_guard<std::mutex> l(rig.m);
            for (size_t i = 1; i < rig.progress.size() && i < expected.size(); ++i) {
                double got = std::chrono::duration<double, std::milli>(rig.progress[i].second -
                                                                       rig.progress[0].second).count();
                lags.push_back(got - expected[i]);
            }
            rig.req(REQ_STOP_SPEECH, SPEECH_ID);
        }
        std::sort(lags.begin(), lags.end());
        double mean = 0;
        for (double x : lags) mean += x;
        mean /= double(std::max<size_t>(1, lags.size()));
        std::printf("progress event lag behind the playback position (%zu words):\n", lags.size());
        std::printf("  mean %.3f ms  95th %.3f ms  max %.3f ms   (goal < 5 ms)\n", mean,
                    lags.empty() ? 0 : lags[lags.size() * 95 / 100], lags.empty() ? 0 : lags.back());
    }
    {
        // The daemon executable, idle with a program connected, then while a program polls
        // request 24 as the program's wait loops do.
        char dir[] = "/tmp/sonakern-bench-XXXXXX";
        if (!::mkdtemp(dir)) return 1;
        std::string sock = std::string(dir) + "/sonakern.sock";
        pid_t pid = ::fork();
        if (pid == 0) {
            std::string exe = std::string(ZOR_BINARY_DIR) + "/bin/sonakern";
            if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(fileno(null), 2);
            ::execl(exe.c_str(), exe.c_str(), "--foreground", "--engine", "espeak", "--socket", sock.c_str(),
                    (char*)nullptr);
            ::_exit(127);
        }
        std::unique_ptr<Client> c;
        for (int i = 0; i < 100 && !c; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            c = Client::connect(sock);
        }
        if (!c) {
            std::printf("the daemon did not start\n");
            return 1;
        }
        Block b;
        c->call(REQ_OPEN, OPEN_DEVICE, b);
        b = Block{};
        b.set_words({1});
        c->call(REQ_ENABLE, BASE_ID, b);
        ProcStat start_mem = proc_stat(pid);
        b = Block{};
        b.set_words({1, FN_SPEECH});
        c->call(REQ_LOAD, BASE_ID, b);
        b = Block{};
        b.set_words({2});
        b.text = text;
        c->call(REQ_SPEAK, SPEECH_ID, b);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        b = Block{};
        c->call(REQ_STOP_SPEECH, SPEECH_ID, b);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ProcStat a = proc_stat(pid);
        const double secs = bench::short_mode() ? 0.5 : 5;
        std::this_thread::sleep_for(std::chrono::duration<double>(secs));
        ProcStat z = proc_stat(pid);
        double idle = 100.0 * (z.cpu_s - a.cpu_s) / secs;
        auto poll_start = Clock::now();
        ProcStat p0 = proc_stat(pid);
        while (ms_since(poll_start) < secs * 1000) {
            Block r;
            c->call(REQ_READ_EVENT, BASE_ID, r);
        }
        ProcStat p1 = proc_stat(pid);
        double polled = 100.0 * (p1.cpu_s - p0.cpu_s) / secs;
        std::printf("daemon CPU over %.0f s (clock ticks of %ld ms):\n", secs, 1000 / sysconf(_SC_CLK_TCK));
        std::printf("  idle, a program connected        %.3f %% of a core   (goal < 0.2 %%)\n", idle);
        std::printf("  baseline: a program polling request 24 without pause  %.3f %%\n", polled);
        std::printf("resident memory: %ld kB after start, %ld kB after speaking (ratio %.2f)\n",
                    start_mem.rss_kb, z.rss_kb, double(z.rss_kb) / double(std::max(1L, start_mem.rss_kb)));
        c.reset();
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::printf("stopped on SIGTERM: %s\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "cleanly" : "NOT cleanly");
        ::rmdir(dir);
    }
    return bench::result(goals_met);
}
