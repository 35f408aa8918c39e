// Figures of real-time text on the SIP line, each with a baseline measured in the same run. The
// far end is this program, speaking SIP and RTP on the loopback: it calls with a T.140 stream,
// and the program's side answers.
//   far end types -> the program's handler has the character: through the far end's own
//     T.140 sender (its buffering included), against an RFC 4733 key on the same call;
//   the program sends a character -> its T.140 packet arrives at the far end, against the
//     request's own round trip.
// Goal: under 300 ms at the 95th percentile for both, the far end's own buffering (its part of
// RFC 4103's 300 ms) reported beside the line's share.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sonakern/client.h"
#include "sonakern/daemon.h"
#include "sonakern/protocol.h"
#include "sonakern/rtp.h"
#include "sonakern/speech_engine.h"
#include "sonakern/t140.h"

using namespace sonakern;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size() - 1) + 0.5))];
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

void send_to(int s, uint16_t port, const void* data, size_t size) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

std::string receive(int s, int timeout_ms) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return "";
    char b[4096];
    ssize_t n = ::recv(s, b, sizeof b, 0);
    return n > 0 ? std::string(b, static_cast<size_t>(n)) : "";
}

struct Program {
    std::unique_ptr<Client> client;
    std::mutex m;
    std::condition_variable cv;
    int rings = 0;
    std::vector<Clock::time_point> keys, text;
    uint16_t call(uint8_t req, uint16_t dev, std::initializer_list<uint16_t> words = {}) {
        Block b;
        b.set_words(words);
        client->call(req, dev, b);
        return b.status;
    }
};

void report(const char* what, const std::vector<double>& v) {
    std::printf("  %-44s p50 %7.1f ms  p95 %7.1f ms  (%zu)\n", what, percentile(v, 0.5), percentile(v, 0.95), v.size());
}

}  // namespace

int main() {
    std::string error;
    uint16_t sip_port = 0, rtp_port = 0, text_port = 0, line_port = 0;
    int probe = udp_socket(line_port);
    ::close(probe);
    int sip = udp_socket(sip_port), rtp = udp_socket(rtp_port), text = udp_socket(text_port);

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
        } else if (e.device == LINE_ID && e.bit == LINE_TEXT) {
            for (;;) {
                Block b;
                own->call(REQ_READ_TEXT, LINE_ID, b);
                if (b.word_count < 2 || b.words[1] == 0) break;
                std::lock_guard<std::mutex> l(prog.m);
                for (size_t i = 0; i < b.words[1]; ++i) prog.text.push_back(Clock::now());
            }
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

    // A call in with text, answered.
    std::string me = "127.0.0.1:" + std::to_string(sip_port), line = "127.0.0.1:" + std::to_string(line_port);
    std::string sdp = "v=0\r\no=b 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                      std::to_string(rtp_port) + " RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\n" +
                      "m=text " + std::to_string(text_port) + " RTP/AVP 100 98\r\na=rtpmap:98 t140/1000\r\n" +
                      "a=rtpmap:100 red/1000\r\na=fmtp:100 98/98/98\r\n";
    auto request = [&](const std::string& method, const std::string& tag, const std::string& body) {
        std::string m = method + " sip:bench@" + line + " SIP/2.0\r\nVia: SIP/2.0/UDP " + me + ";branch=z9hG4bK" +
                        method + "1\r\nMax-Forwards: 70\r\nFrom: <sip:b@" + me + ">;tag=b1\r\nTo: <sip:bench@" +
                        line + ">" + (tag.empty() ? "" : ";tag=" + tag) + "\r\nCall-ID: textbench@x\r\nCSeq: 1 " +
                        method + "\r\nContact: <sip:b@" + me + ">\r\n" +
                        (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        send_to(sip, line_port, m.data(), m.size());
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
    const size_t ma = ok.find("m=audio "), mt = ok.find("m=text ");
    if (ma == std::string::npos || mt == std::string::npos) {
        std::printf("the answer has no text stream:\n%s\n", ok.c_str());
        return 1;
    }
    const uint16_t media = static_cast<uint16_t>(std::atoi(ok.c_str() + ma + 8));
    const uint16_t their_text = static_cast<uint16_t>(std::atoi(ok.c_str() + mt + 7));
    prog.call(REQ_LOAD, BASE_ID, {1, FN_LINE_EVENTS});
    prog.call(REQ_HANDLER, LINE_ID, {2, 2, 3, 0});
    prog.call(REQ_HANDLER, LINE_ID, {LINE_TEXT, 2, 6, 0});
    prog.call(REQ_ENABLE, LINE_ID, {6});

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
    ::close(sip);
    ::close(rtp);
    ::close(text);
    return met ? 0 : 1;
}
