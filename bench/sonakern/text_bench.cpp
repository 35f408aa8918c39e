// Figures of real-time text on the SIP line, each with a baseline measured in the same run. The
// far end is this program, speaking SIP and RTP on the loopback: it calls with a T.140 stream,
// and the program's side answers.
//   far end types -> the program's handler has the character: through the far end's own
//     T.140 sender (its buffering included), against an RFC 4733 key on the same call;
//   the program sends a character -> its T.140 packet arrives at the far end, against the
//     request's own round trip.
// Goal: under 300 ms at the 95th percentile for both, the far end's own buffering (its part of
// RFC 4103's 300 ms) reported beside the line's share.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../bench_support.h"
#include "sonakern/daemon/daemon.h"
#include "sonakern/protocol.h"
#include "sonakern/media/rtp.h"
#include "sonakern/text/t140.h"
#include "sip_program.h"

using namespace sonakern;
using bench::percentile;
using bench::receive;
using bench::send_to;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void report(const char* what, const std::vector<double>& v) {
    std::printf("  %-44s p50 %7.1f ms  p95 %7.1f ms  (%zu)\n", what, percentile(v, 0.5), percentile(v, 0.95), v.size());
}

}  // namespace

int main() {
    const uint16_t line_port = bench::free_udp_port();
    std::unique_ptr<Daemon> daemon = bench::start_sip_daemon(line_port);
    if (!daemon) return 1;
    bench::Program prog(*daemon);

    // A call in with text, answered.
    bench::SipFarEnd far(line_port, true);
    const int rtp = far.rtp, text = far.text;
    if (!bench::answered_call_in(prog, far)) return 1;
    const uint16_t media = far.line_media, their_text = far.line_text;
    prog.take_line_events(true);

    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(40, 700);

    // The far end types 40 characters at a typist's pace through its own T.140 sender.
    std::vector<double> typed_to_program, packet_to_program;
    {
        T140Sender sender(98, 100, 99, 1, 1);
        std::vector<Clock::time_point> typed_at, sent_at;
        size_t before = prog.text.size();
        auto next_char = Clock::now();
        while (typed_at.size() < 40 || sender.next_deadline() >= 0) {
            auto now = Clock::now();
            if (typed_at.size() < 40 && now >= next_char) {
                sender.type(U'a' + static_cast<char32_t>(typed_at.size() % 26));
                typed_at.push_back(now);
                next_char = now + std::chrono::milliseconds(pause(random));
            }
            for (auto& p : sender.poll(now_ms())) {
                send_to(text, their_text, p.data(), p.size());
                // Each character waiting in the far end's sender went out in this packet.
                while (sent_at.size() < typed_at.size()) sent_at.push_back(Clock::now());
            }
            int64_t due = sender.next_deadline();
            auto wake = typed_at.size() < 40 ? next_char : now + std::chrono::milliseconds(T140_INTERVAL_MS);
            if (due >= 0) wake = std::min(wake, Clock::time_point(std::chrono::milliseconds(due)));
            std::this_thread::sleep_until(std::max(wake, now));
        }
        std::unique_lock<std::mutex> l(prog.m);
        prog.cv.wait_for(l, std::chrono::seconds(2), [&] { return prog.text.size() >= before + 40; });
        for (size_t i = 0; i < 40 && before + i < prog.text.size(); ++i) {
            typed_to_program.push_back(ms(prog.text[before + i] - typed_at[i]));
            if (i < sent_at.size()) packet_to_program.push_back(ms(prog.text[before + i] - sent_at[i]));
        }
    }
    // Baseline: an RFC 4733 key on the same call, start to the program's key event.
    std::vector<double> key_to_program;
    for (int i = 0; i < 15; ++i) {
        size_t before = prog.keys.size();
        auto t0 = Clock::now();
        for (int k = 0; k < 4; ++k) {
            uint8_t ev[4] = {5, static_cast<uint8_t>(k == 3 ? 0x80 : 0), 0, static_cast<uint8_t>(160 * (k + 1))};
            RtpPacket p;
            p.pt = 101;
            p.seq = static_cast<uint16_t>(i * 4 + k + 1);
            p.timestamp = static_cast<uint32_t>(i * 2000);
            p.ssrc = 5;
            p.marker = k == 0;
            p.payload = ev;
            p.size = 4;
            auto b = make_rtp(p);
            send_to(rtp, media, b.data(), b.size());
        }
        std::unique_lock<std::mutex> l(prog.m);
        if (prog.cv.wait_for(l, std::chrono::seconds(2), [&] { return prog.keys.size() > before; }))
            key_to_program.push_back(ms(prog.keys.back() - t0));
        l.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }

    // The program sends characters at a typist's pace; each to its packet at the far end.
    std::vector<double> sent_to_packet, request_trip;
    T140Receiver receiver(98, 100);
    while (!receive(text, 0).empty()) {
    }
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        auto t0 = Clock::now();
        prog.call(REQ_SEND_TEXT, LINE_ID, {static_cast<uint16_t>('a' + i % 26)});
        request_trip.push_back(ms(Clock::now() - t0));
        for (auto end = t0 + std::chrono::seconds(2); Clock::now() < end;) {
            std::string p = receive(text, 50);
            RtpPacket r;
            if (p.empty() || !parse_rtp(reinterpret_cast<const uint8_t*>(p.data()), p.size(), r)) continue;
            if (!receiver.packet(r).empty()) {
                sent_to_packet.push_back(ms(Clock::now() - t0));
                break;
            }
        }
    }
    prog.call(REQ_ON_HOOK, BASE_ID, {1});

    std::printf("real-time text on the SIP line\n");
    report("far end types -> program has it", typed_to_program);
    report("  of it: its packet sent -> program has it", packet_to_program);
    report("  baseline: RFC 4733 key -> program", key_to_program);
    report("program sends -> T.140 packet at far end", sent_to_packet);
    report("  baseline: the send request's round trip", request_trip);
    // The far end's own buffering (RFC 4103: up to 300 ms) is its part; the line's part is what
    // follows its packet. Goal: that under 300 ms, and ours from a character to its packet.
    const bool met = typed_to_program.size() == 40 && sent_to_packet.size() == 30 &&
                     percentile(typed_to_program, 0.95) <= T140_INTERVAL_MS + 300 &&
                     percentile(packet_to_program, 0.95) < 300 && percentile(sent_to_packet, 0.95) < 300;
    std::printf("  goal: its packet -> program and ours character -> packet under 300 ms at p95: %s\n",
                met ? "met" : "NOT met");
    return met ? 0 : 1;
}
