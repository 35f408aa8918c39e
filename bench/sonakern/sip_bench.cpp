// Figures of the SIP line, each with a baseline measured in the same run: a speak request to
// the first RTP packet that carries speech, the intervals between the packets sent, a far-end
// RFC 4733 key to the key event at the program, and the daemon's processor time on an idle line
// and during a call. The far end is this program itself, speaking SIP and RTP on the loopback.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sonakern/daemon/daemon.h"
#include "sonakern/protocol.h"
#include "sonakern/media/rtp.h"
#include "sonakern/media/sdp.h"
#include "sonakern/speech/voice_model.h"
#include "../bench_support.h"
#include "sip_program.h"

using namespace sonakern;
using bench::percentile;
using bench::receive;
using bench::send_to;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int SPURT_PACKETS = 26;  // the first packet of a talkspurt and half a second after it

// An audio packet from the line, decoded, with the time the kernel took it in (on a socket with
// SO_TIMESTAMPNS: on the loopback, the moment it was sent, whatever delays this thread).
struct Audio {
    bool marker = false;
    double stamp_ms = 0;
    int16_t pcm[RTP_FRAME] = {};
};

bool audio_packet(int s, int timeout_ms, Audio& a) {
    pollfd pf{s, POLLIN, 0};
    if (::poll(&pf, 1, timeout_ms) <= 0) return false;
    uint8_t b[2048];
    const ssize_t n = bench::receive_stamped(s, b, sizeof b, a.stamp_ms);
    RtpPacket r;
    if (n <= 0 || !parse_rtp(b, static_cast<size_t>(n), r) || r.pt != PT_PCMU) return false;
    a.marker = r.marker;
    std::fill(a.pcm, a.pcm + RTP_FRAME, 0);
    g711_decode(PT_PCMU, r.payload, std::min<size_t>(r.size, RTP_FRAME), a.pcm);
    return true;
}

bool loud(const Audio& a) {
    double e = 0;
    for (int16_t v : a.pcm) e += double(v) * v;
    return std::sqrt(e / RTP_FRAME) > 50;
}

// Silence as the line sends it (G.711's zero decodes to a step or two off zero).
bool quiet(const Audio& a) {
    return std::all_of(a.pcm, a.pcm + RTP_FRAME, [](int16_t v) { return std::abs(v) <= 8; });
}

// What a call with speech both ways costs the daemon, and how soon a stop silences it.
struct BothWays {
    double cpu = -1;  // percent of a core, the daemon's threads only
    std::vector<double> stop_ms;
};

// A call in on a daemon of its own whose speech is handed over `block_ms` at a time: the far end
// (this thread) says something every 20 ms while the line speaks for `secs`; then, a few times,
// the time from a stop of the speech to the first packet of silence (silence for 200 ms after).
BothWays speech_both_ways(int block_ms, double secs, int stops) {
    BothWays out;
    const uint16_t line_port = bench::free_udp_port();
    std::unique_ptr<Daemon> daemon = bench::start_sip_daemon(line_port, block_ms);
    if (!daemon) return out;
    // The benchmark's own threads, not counted: this one (the far end) and the program's client.
    const std::set<int> before = bench::threads();
    bench::Program prog(*daemon);
    std::set<int> ours{static_cast<int>(::gettid())};
    for (int id : bench::threads())
        if (!before.count(id)) ours.insert(id);
    bench::SipFarEnd far(line_port, false);
    if (!bench::answered_call_in(prog, far)) return out;
    const int rtp = far.rtp;
    const std::vector<uint8_t> voice = bench::far_end_voice();
    const std::string text = "\x1b[1iThe relay centre is on the line. \x1b[2iPlease say what you would like to say, "
                             "and the person you called will read it as you speak, then answer you by voice. ";
    RtpPacket say;
    say.pt = PT_PCMU;
    say.ssrc = 9;
    say.size = RTP_FRAME;
    uint16_t seq = 0;
    auto next = Clock::now();
    // The far end's pace for `d`: a packet of its voice every 20 ms, the line's packets read between.
    auto talk_for = [&](Clock::duration d, const std::function<void(const Audio&)>& heard) {
        for (auto end = Clock::now() + d; Clock::now() < end;) {
            next += std::chrono::milliseconds(20);
            say.seq = seq++;
            say.timestamp = uint32_t(seq) * RTP_FRAME;
            say.payload = voice.data() + (seq % 50) * RTP_FRAME;
            auto bytes = make_rtp(say);
            send_to(rtp, far.line_media, bytes.data(), bytes.size());
            for (;;) {
                int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count());
                Audio a;
                if (wait <= 0 || !audio_packet(rtp, wait, a)) break;
                heard(a);
            }
        }
    };
    auto nothing = [](const Audio&) {};
    for (int i = 0; i < 4; ++i) prog.call(REQ_SPEAK, SPEECH_ID, {2}, text);
    talk_for(std::chrono::milliseconds(500), nothing);
    double c0 = bench::cpu_ns_except(ours);
    auto t0 = Clock::now();
    talk_for(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs)), nothing);
    out.cpu = 100.0 * (bench::cpu_ns_except(ours) - c0) / double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    std::mt19937 rng(static_cast<unsigned>(block_ms));
    for (int i = 0; i < stops; ++i) {
        prog.call(REQ_STOP_SPEECH, SPEECH_ID);
        talk_for(std::chrono::milliseconds(200), nothing);
        prog.call(REQ_SPEAK, SPEECH_ID, {2}, text);
        talk_for(std::chrono::milliseconds(300 + rng() % 200), nothing);
        prog.call(REQ_STOP_SPEECH, SPEECH_ID);
        auto s0 = Clock::now();
        Clock::time_point silent_from{};
        int quiet_run = 0;
        talk_for(std::chrono::milliseconds(600), [&](const Audio& a) {
            if (quiet_run >= 10) return;
            if (!quiet(a)) {
                quiet_run = 0;
                return;
            }
            if (quiet_run++ == 0) silent_from = Clock::now();
        });
        if (quiet_run >= 10) out.stop_ms.push_back(ms(silent_from - s0));
    }
    prog.call(REQ_ON_HOOK, BASE_ID, {1});
    prog.client.reset();
    daemon->stop();
    daemon.reset();  // one SIP line at a time in a process
    return out;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The driver's one engine, espeak-ng or the neural voice as the benchmark chooses (the SIP line
// is one per process).
class TwoEngines : public SpeechEngine {
public:
    TwoEngines(std::unique_ptr<SpeechEngine> espeak, std::unique_ptr<SpeechEngine> neural)
        : espeak_(std::move(espeak)), neural_(std::move(neural)) {}
    bool speak(const Utterance& u, SpeechSink& sink) override {
        return (use_neural && neural_ ? neural_ : espeak_)->speak(u, sink);
    }
    std::string name() const override { return espeak_->name(); }
    bool neural_loaded() const { return neural_ != nullptr; }
    std::atomic<bool> use_neural{false};

private:
    std::unique_ptr<SpeechEngine> espeak_, neural_;
};

// Speak request to the first packet that carries speech, `rounds` times, and a request's round
// trip after each.
void first_speech_packets(bench::Program& prog, int rtp, int rounds, std::vector<double>& first,
                          std::vector<double>& trip) {
    for (int i = 0; i < rounds; ++i) {
        while (!receive(rtp, 0).empty()) {
        }
        auto t0 = Clock::now();
        prog.call(REQ_SPEAK, SPEECH_ID, {2}, "\x1b[1iHello \x1b[2ithere, this is a relay call.  ");
        for (auto end = t0 + std::chrono::seconds(2); Clock::now() < end;) {
            std::string p = receive(rtp, 100);
            RtpPacket r;
            if (p.empty() || !parse_rtp(reinterpret_cast<const uint8_t*>(p.data()), p.size(), r) || r.pt != PT_PCMU)
                continue;
            int16_t pcm[RTP_FRAME];
            g711_decode(PT_PCMU, r.payload, std::min<size_t>(r.size, RTP_FRAME), pcm);
            double e = 0;
            for (size_t k = 0; k < RTP_FRAME; ++k) e += double(pcm[k]) * pcm[k];
            if (std::sqrt(e / RTP_FRAME) > 50) {
                first.push_back(ms(Clock::now() - t0));
                break;
            }
        }
        prog.call(REQ_STOP_SPEECH, SPEECH_ID);
        auto r0 = Clock::now();
        prog.call(REQ_TONE, SPEECH_ID);
        trip.push_back(ms(Clock::now() - r0));
        // Long enough for an engine to finish the part it was making when it was stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
}

}  // namespace

int main() {
    const uint16_t line_port = bench::free_udp_port();
    std::string error, why;
    auto both = std::make_unique<TwoEngines>(make_espeak_engine(&error), make_neural_engine(voice_folder(DEFAULT_VOICE), &why));
    TwoEngines* engines = both.get();
    std::unique_ptr<Daemon> daemon = bench::start_sip_daemon(line_port, -1, std::move(both));
    if (!daemon) return 1;
    bench::Program prog(*daemon);
    bench::SipFarEnd far(line_port, false);
    const int rtp = far.rtp;
    bench::stamp_arrivals(rtp);  // the talkspurts' pacing is read from the kernel's receive times

    // The idle line, against the same daemon on the simulated line.
    auto cpu_over = [](double secs) {
        double c0 = cpu_seconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(secs));
        return 100.0 * (cpu_seconds() - c0) / secs;
    };
    double idle_sip = cpu_over(bench::short_mode() ? 0.5 : 5);

    // A call in, answered.
    if (!bench::answered_call_in(prog, far)) return 1;
    const uint16_t media = far.line_media;
    prog.take_line_events(false);

    // Packet intervals over 5 s, against a loop here that sleeps 20 ms at a time.
    std::vector<double> gaps;
    Clock::time_point last{};
    double c0 = cpu_seconds();
    auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
        if (receive(rtp, 100).empty()) continue;
        auto now = Clock::now();
        if (last != Clock::time_point{}) gaps.push_back(ms(now - last));
        last = now;
    }
    double call_cpu = 100.0 * (cpu_seconds() - c0) / 5;
    std::vector<double> base_gaps;
    auto next = Clock::now();
    last = next;
    for (int i = 0; i < bench::rounds(250, 10); ++i) {
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
        auto now = Clock::now();
        base_gaps.push_back(ms(now - last));
        last = now;
    }
    auto off = [](const std::vector<double>& g) {
        std::vector<double> d;
        for (double x : g) d.push_back(std::fabs(x - 20));
        return d;
    };

    // Speak request to the first packet that carries speech, each round at a random phase of
    // the stream's 20 ms pace; then the intervals between the packets of that talkspurt.
    std::mt19937 rng(35);
    std::vector<double> first, trip, spurt;
    int first_marked = 0;
    RtpPacket hush;  // a quiet packet from the far end each round, so that the call lasts
    uint8_t hush_payload[RTP_FRAME];
    std::fill(hush_payload, hush_payload + RTP_FRAME, 0xff);
    hush.pt = PT_PCMU;
    hush.ssrc = 7;
    hush.payload = hush_payload;
    hush.size = RTP_FRAME;
    for (int i = 0; i < bench::rounds(60, 3); ++i) {
        hush.seq = static_cast<uint16_t>(i);
        hush.timestamp = static_cast<uint32_t>(i) * 8000;
        auto quiet_bytes = make_rtp(hush);
        send_to(rtp, media, quiet_bytes.data(), quiet_bytes.size());
        std::this_thread::sleep_for(std::chrono::microseconds(100'000 + rng() % 20'000));
        while (!receive(rtp, 0).empty()) {
        }
        auto t0 = Clock::now();
        prog.call(REQ_SPEAK, SPEECH_ID, {2}, "\x1b[1iHello \x1b[2ithere, this is a relay call.  ");
        double prev = 0;
        for (int got = 0; got < SPURT_PACKETS && Clock::now() < t0 + std::chrono::seconds(2);) {
            Audio r;
            if (!audio_packet(rtp, 100, r)) continue;
            auto now = Clock::now();
            if (got == 0) {
                if (!loud(r)) continue;
                first.push_back(ms(now - t0));
                first_marked += r.marker;
            } else {
                spurt.push_back(r.stamp_ms - prev);
            }
            prev = r.stamp_ms;
            ++got;
        }
        prog.call(REQ_STOP_SPEECH, SPEECH_ID);
        auto r0 = Clock::now();
        prog.call(REQ_TONE, SPEECH_ID);
        trip.push_back(ms(Clock::now() - r0));
    }
    // The same with the neural voice, when set-up fetched it.
    std::vector<double> neural_first, neural_trip;
    if (engines->neural_loaded()) {
        engines->use_neural = true;
        first_speech_packets(prog, rtp, bench::rounds(15, 2), neural_first, neural_trip);
        engines->use_neural = false;
    }

    // A far-end key as an RFC 4733 event to the key event at the program, 20 times.
    std::vector<double> key_ms;
    RtpPacket ev;
    ev.pt = 101;
    ev.ssrc = 7;
    for (int i = 0; i < bench::rounds(20, 2); ++i) {
        uint8_t payload[4] = {static_cast<uint8_t>(i % 10), 10, 0, 160};
        ev.seq = static_cast<uint16_t>(i);
        ev.timestamp = 1000 + 8000 * static_cast<uint32_t>(i);
        ev.marker = true;
        ev.payload = payload;
        ev.size = 4;
        auto bytes = make_rtp(ev);
        size_t before;
        {
            std::lock_guard<std::mutex> l(prog.m);
            before = prog.keys.size();
        }
        auto t0 = Clock::now();
        send_to(rtp, media, bytes.data(), bytes.size());
        std::unique_lock<std::mutex> l(prog.m);
        if (prog.cv.wait_for(l, std::chrono::seconds(1), [&] { return prog.keys.size() > before; }))
            key_ms.push_back(ms(prog.keys.back() - t0));
        l.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    prog.call(REQ_ON_HOOK, BASE_ID, {1});
    prog.client.reset();
    daemon->stop();
    daemon.reset();  // one SIP line at a time in a process

    // The baseline for the idle line: the same daemon on the simulated line.
    double idle_sim;
    {
        DaemonOptions s;
        Daemon sim(std::move(s));
        sim.start();
        idle_sim = cpu_over(bench::short_mode() ? 0.5 : 5);
        sim.stop();
    }

    // A call with speech both ways, its speech handed to the stream 20 ms at a time (the
    // baseline) and in the daemon's blocks, taking turns.
    std::vector<double> cpu_20, cpu_block, stop_20, stop_block;
    for (int i = 0; i < bench::rounds(5, 1); ++i) {
        for (int block : {0, -1}) {
            BothWays w = speech_both_ways(block, bench::short_mode() ? 0.5 : 5, bench::rounds(5, 2));
            (block == 0 ? cpu_20 : cpu_block).push_back(w.cpu);
            auto& stops = block == 0 ? stop_20 : stop_block;
            stops.insert(stops.end(), w.stop_ms.begin(), w.stop_ms.end());
        }
    }

    bool met = true;
    double first_med = percentile(first, 0.5), first95 = percentile(first, 0.95), trip_med = percentile(trip, 0.5);
    std::printf("speak request -> first RTP packet carrying speech, at random phases, %zu rounds (%d marked):\n",
                first.size(), first_marked);
    std::printf("  median %.3f ms, 95th %.3f ms   (goal median < 1 ms, 95th < 2 ms)\n", first_med, first95);
    std::printf("  baseline: a request's round trip %.3f ms   ratio %.1f\n", trip_med, first_med / trip_med);
    if (!neural_first.empty()) {
        const double n = percentile(neural_first, 0.5);
        std::printf("  neural voice %s: %7.3f ms  95th %.3f ms   (goal < 150 ms)   ratio to espeak-ng %.1f\n",
                    DEFAULT_VOICE, n, percentile(neural_first, 0.95), n / first_med);
        met &= n < 150;
    } else {
        std::printf("  neural voice: not measured (%s)\n", why.c_str());
    }
    met &= first.size() >= 50 && first_med < 1 && first95 < 2 && first_marked == int(first.size());
    double spurt95 = percentile(off(spurt), 0.95), spurt_min = spurt.empty() ? 0 : *std::min_element(spurt.begin(), spurt.end());
    std::printf("pacing within a talkspurt (%zu intervals after its first packet): 95th percentile off 20 ms by"
                " %.3f ms, shortest %.3f ms   (goal off by < 0.2 ms, none under 18 ms)\n",
                spurt.size(), spurt95, spurt_min);
    std::printf("  baseline: a request's round trip %.3f ms\n", trip_med);
    met &= !spurt.empty() && spurt95 < 0.2 && spurt_min >= 18;
    double p95 = percentile(off(gaps), 0.95), base95 = percentile(off(base_gaps), 0.95);
    std::printf("RTP send intervals over 5 s (%zu packets): median %.3f ms, 95th percentile off 20 ms by %.3f ms,"
                " max %.3f ms   (goal within 2 ms)\n",
                gaps.size(), percentile(gaps, 0.5), p95, percentile(gaps, 1.0));
    std::printf("  baseline: a loop sleeping 20 ms here, 95th off by %.3f ms   ratio %.1f\n", base95,
                base95 > 0 ? p95 / base95 : 0);
    met &= gaps.size() > 200 && p95 < 2;
    double key_med = percentile(key_ms, 0.5);
    std::printf("far-end RFC 4733 key -> key event at the program, %zu keys: median %.3f ms, 95th %.3f ms"
                "   (goal < 5 ms)\n",
                key_ms.size(), key_med, percentile(key_ms, 0.95));
    std::printf("  baseline: a request's round trip %.3f ms   ratio %.1f\n", trip_med, key_med / trip_med);
    met &= key_ms.size() == 20 && key_med < 5;
    std::printf("daemon CPU (of a core): idle SIP line %.3f %% (goal < 0.2 %%), during a call %.3f %%\n", idle_sip,
                call_cpu);
    std::printf("  baseline: idle simulated line %.3f %%\n", idle_sim);
    met &= idle_sip < 0.2;
    double c20 = percentile(cpu_20, 0.5), cblock = percentile(cpu_block, 0.5);
    std::printf("daemon CPU (of a core) in a call with speech both ways, speech handed over in blocks: %.3f %%"
                "   (goal a quarter below the baseline or more)\n", cblock);
    std::printf("  baseline: the same call, speech handed over 20 ms at a time %.3f %%   ratio %.2f\n", c20,
                c20 > 0 ? cblock / c20 : 0);
    met &= c20 > 0 && cblock >= 0 && cblock <= 0.75 * c20;
    double s_block = percentile(stop_block, 0.5), s_20 = percentile(stop_20, 0.5);
    std::printf("stop -> silence at the far end, speech handed over in blocks: median %.3f ms, 95th %.3f ms (%zu stops)"
                "   (goal no later than the baseline)\n",
                s_block, percentile(stop_block, 0.95), stop_block.size());
    std::printf("  baseline: speech handed over 20 ms at a time, median %.3f ms, 95th %.3f ms\n", s_20,
                percentile(stop_20, 0.95));
    met &= !stop_block.empty() && !stop_20.empty() && s_block <= s_20 + 1;
    return met || bench::short_mode() ? 0 : 1;
}
