// Figures of the SIP line, each with a baseline measured in the same run: a speak request to
// the first RTP packet that carries speech, the intervals between the packets sent, a far-end
// RFC 4733 key to the key event at the program, and the daemon's processor time on an idle line
// and during a call. The far end is this program itself, speaking SIP and RTP on the loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sonakern/client.h"
#include "sonakern/daemon.h"
#include "sonakern/protocol.h"
#include "sonakern/rtp.h"
#include "sonakern/sdp.h"
#include "../bench_support.h"

using namespace sonakern;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size() - 1) + 0.5))];
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int udp_socket(uint16_t& port) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

void send_to(int s, uint16_t port, const std::string& b) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

std::string receive(int s, int timeout_ms) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return "";
    char b[4096];
    ssize_t n = ::recv(s, b, sizeof b, 0);
    return n > 0 ? std::string(b, static_cast<size_t>(n)) : "";
}

// The program's side: the requests it makes and the events its handlers see.
struct Program {
    std::unique_ptr<Client> client;
    std::mutex m;
    std::condition_variable cv;
    int rings = 0;
    std::vector<Clock::time_point> keys;
    uint16_t call(uint8_t req, uint16_t dev, std::initializer_list<uint16_t> words = {}, const std::string& text = "") {
        Block b;
        b.set_words(words);
        b.text = text;
        client->call(req, dev, b);
        return b.status;
    }
};

}  // namespace

int main() {
    std::string error;
    uint16_t sip_port = 0, rtp_port = 0, line_port = 0;
    int probe = udp_socket(line_port);
    ::close(probe);
    int sip = udp_socket(sip_port), rtp = udp_socket(rtp_port);

    DaemonOptions opt;
    opt.line = "sip";
    opt.sip.local_address = "127.0.0.1";
    opt.sip.local_port = line_port;
    opt.sip.domain = "127.0.0.1";
    opt.engine = make_espeak_engine(&error);
    if (!opt.engine) {
        std::printf("espeak-ng does not start: %s\n", error.c_str());
        return 1;
    }
    Daemon daemon(std::move(opt));
    if (!daemon.listen(&error)) {
        std::printf("the SIP line does not start: %s\n", error.c_str());
        return 1;
    }
    daemon.start();
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    daemon.adopt_client(sv[0]);
    Program prog;
    prog.client = Client::adopt(sv[1]);
    Client* own = prog.client.get();
    prog.client->set_event_callback([&](const EventMsg& e) {
        if (e.device == LINE_ID && e.bit == LINE_KEY) {
            Block b;
            own->call(REQ_READ_EVENT, LINE_ID, b);
            std::lock_guard<std::mutex> l(prog.m);
            prog.keys.push_back(Clock::now());
        } else if (e.device == BASE_ID) {
            std::lock_guard<std::mutex> l(prog.m);
            ++prog.rings;
        }
        prog.cv.notify_all();
    });
    prog.call(REQ_OPEN, OPEN_DEVICE);
    prog.call(REQ_HANDLER, BASE_ID, {0x8005, 2, 1, 0});
    prog.call(REQ_LOAD, BASE_ID, {1, FN_SPEECH});
    prog.call(REQ_SPEECH_START, SPEECH_ID);
    prog.call(REQ_ENABLE, BASE_ID, {1});

    // The idle line, against the same daemon on the simulated line.
    auto cpu_over = [](double secs) {
        double c0 = cpu_seconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(secs));
        return 100.0 * (cpu_seconds() - c0) / secs;
    };
    double idle_sip = cpu_over(bench::short_mode() ? 0.5 : 5);

    // A call in, answered.
    std::string me = "127.0.0.1:" + std::to_string(sip_port), line = "127.0.0.1:" + std::to_string(line_port);
    std::string sdp = "v=0\r\no=b 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                      std::to_string(rtp_port) + " RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\n";
    auto request = [&](const std::string& method, const std::string& tag, const std::string& body) {
        std::string m = method + " sip:bench@" + line + " SIP/2.0\r\nVia: SIP/2.0/UDP " + me + ";branch=z9hG4bK" +
                        method + "1\r\nMax-Forwards: 70\r\nFrom: <sip:b@" + me + ">;tag=b1\r\nTo: <sip:bench@" +
                        line + ">" + (tag.empty() ? "" : ";tag=" + tag) + "\r\nCall-ID: bench@x\r\nCSeq: 1 " +
                        method + "\r\nContact: <sip:b@" + me + ">\r\n" +
                        (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        send_to(sip, line_port, m);
    };
    request("INVITE", "", sdp);
    {
        std::unique_lock<std::mutex> l(prog.m);
        if (!prog.cv.wait_for(l, std::chrono::seconds(5), [&] { return prog.rings > 0; })) {
            std::printf("the call in did not ring\n");
            return 1;
        }
    }
    prog.call(REQ_OFF_HOOK, BASE_ID, {1});
    std::string ok;
    for (int i = 0; i < 10 && ok.rfind("SIP/2.0 200", 0) != 0; ++i) ok = receive(sip, 2000);
    size_t tag = ok.find("tag=", ok.find("\nTo:"));
    request("ACK", ok.substr(tag + 4, ok.find_first_of(";\r\n", tag + 4) - tag - 4), "");
    size_t m = ok.find("m=audio ");
    uint16_t media = static_cast<uint16_t>(std::atoi(ok.c_str() + m + 8));
    prog.call(REQ_LOAD, BASE_ID, {1, FN_LINE_EVENTS});
    prog.call(REQ_HANDLER, LINE_ID, {2, 2, 3, 0});
    prog.call(REQ_ENABLE, LINE_ID, {6});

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

    // Speak request to the first packet that carries speech, 15 times.
    std::vector<double> first, trip;
    for (int i = 0; i < bench::rounds(15, 2); ++i) {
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
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
        send_to(rtp, media, std::string(bytes.begin(), bytes.end()));
        std::unique_lock<std::mutex> l(prog.m);
        if (prog.cv.wait_for(l, std::chrono::seconds(1), [&] { return prog.keys.size() > before; }))
            key_ms.push_back(ms(prog.keys.back() - t0));
        l.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    prog.call(REQ_ON_HOOK, BASE_ID, {1});
    prog.client.reset();
    daemon.stop();

    // The baseline for the idle line: the same daemon on the simulated line.
    double idle_sim;
    {
        DaemonOptions s;
        Daemon sim(std::move(s));
        sim.start();
        idle_sim = cpu_over(bench::short_mode() ? 0.5 : 5);
        sim.stop();
    }

    bool met = true;
    double first_med = percentile(first, 0.5), trip_med = percentile(trip, 0.5);
    std::printf("speak request -> first RTP packet carrying speech, median of %zu:\n", first.size());
    std::printf("  %7.3f ms  95th %.3f ms   (goal < 30 ms)\n", first_med, percentile(first, 0.95));
    std::printf("  baseline: a request's round trip %.3f ms   ratio %.1f\n", trip_med, first_med / trip_med);
    met &= !first.empty() && first_med < 30;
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
    ::close(sip);
    ::close(rtp);
    return met || bench::short_mode() ? 0 : 1;
}
