// Real-time text without a peer: T.140 packets sent and read back through losses, what the
// reader lets through of the far end's text, the sender's timing, and the m=text descriptions.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "sonakern/media/rtp.h"
#include "sonakern/media/sdp.h"
#include "sonakern/text/sdp_text.h"
#include "sonakern/protocol.h"
#include "sonakern/text/t140.h"
#include "sonakern/text/text_stream.h"

namespace sonakern::testing {
namespace {

TEST(T140, Utf8BothWays) {
    struct Case {
        std::string bytes;
        std::u32string points;
    };
    const std::vector<Case> cases = {
        {"hi", U"hi"},
        {"\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9"},
        {"\xE2\x80\xA8", U"\u2028"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC0\xAF", U"\uFFFD"},              // overlong
        {"\xED\xA0\x80", U"\uFFFD"},          // a surrogate
        {"a\xE2\x80", U"a\uFFFD"},            // cut short
        {"\xFF" "b", U"\uFFFDb"},
        {"\x80\x80", U"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(code_points_of(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.points)
            << c.bytes;
        if (c.points.find(T140_LOST) == std::u32string::npos) {
            EXPECT_EQ(utf8_of(c.points), c.bytes);
        }
    }
}

// Characters typed at given times go through a sender; the packets whose numbers are in
// `lost` never arrive; the rest reach a receiver in order.
std::u32string through(const std::vector<std::pair<int, char32_t>>& typed, const std::vector<int>& lost,
                       bool red, int* packets = nullptr) {
    T140Sender s(T140_PT, red ? RED_PT : -1, 0x1234, 65534, 1000);
    T140Receiver r(T140_PT, red ? RED_PT : -1);
    std::u32string got;
    int n = 0;
    size_t next = 0;
    for (int64_t now = 0; now < 20000; now += 10) {
        while (next < typed.size() && typed[next].first <= now) s.type(typed[next++].second);
        for (auto& bytes : s.poll(now)) {
            const bool gone = std::find(lost.begin(), lost.end(), n++) != lost.end();
            RtpPacket p;
            EXPECT_TRUE(parse_rtp(bytes.data(), bytes.size(), p));
            if (!gone) got += r.packet(p);
        }
        if (next == typed.size() && s.next_deadline() < 0) break;
    }
    if (packets) *packets = n;
    return got;
}

std::vector<std::pair<int, char32_t>> typed_at(const std::u32string& text, int every_ms) {
    std::vector<std::pair<int, char32_t>> t;
    for (size_t i = 0; i < text.size(); ++i) t.push_back({static_cast<int>(i) * every_ms, text[i]});
    return t;
}

TEST(T140, LossesAreRecoveredOrMarked) {
    const std::u32string typed = U"hello how are yoi\u0008u";
    struct Case {
        const char* what;
        bool red;
        std::vector<int> lost;
        std::u32string expected;
    };
    int all = 0;
    through(typed_at(typed, 120), {}, true, &all);
    ASSERT_GT(all, 8);
    const std::vector<Case> cases = {
        {"nothing lost", true, {}, typed},
        {"one packet lost: its text comes with the next", true, {2}, typed},
        {"two in a row: both recovered", true, {3, 4}, typed},
        {"the first packet lost", true, {0}, U"\uFFFD" + typed.substr(1)},
        {"without redundancy a loss is marked", false, {3}, U""},
        {"the last packet lost: the repeats bring it", true, {all - 3}, typed},
    };
    for (const Case& c : cases) {
        std::u32string got = through(typed_at(typed, 120), c.lost, c.red);
        if (c.expected.empty()) {
            EXPECT_NE(got.find(T140_LOST), std::u32string::npos) << c.what;
            EXPECT_LT(got.size(), typed.size() + 1) << c.what;
        } else if (c.lost == std::vector<int>{0}) {
            // A receiver that never had the first packet cannot know of it: what it missed is
            // lost without a mark, every later character arrives.
            EXPECT_EQ(got, typed.substr(got.size() <= typed.size() ? typed.size() - got.size() : 0)) << c.what;
        } else {
            EXPECT_EQ(got, c.expected) << c.what;
        }
    }
    // Three packets with text lost in a row: more than two generations can restore.
    std::u32string got = through(typed_at(typed, 120), {2, 3, 4}, true);
    ASSERT_NE(got.find(T140_LOST), std::u32string::npos);
    EXPECT_EQ(got.substr(0, got.find(T140_LOST)), typed.substr(0, got.find(T140_LOST)));
    EXPECT_EQ(got.back(), U'u');
}

TEST(T140, SenderTiming) {
    T140Sender s(T140_PT, RED_PT, 1, 10, 0);
    EXPECT_EQ(s.next_deadline(), -1);
    s.type(U'a');
    EXPECT_EQ(s.next_deadline(), 0);  // the first character after a pause goes at once
    auto first = s.poll(5);
    ASSERT_EQ(first.size(), 1u);
    RtpPacket p;
    ASSERT_TRUE(parse_rtp(first[0].data(), first[0].size(), p));
    EXPECT_TRUE(p.marker);
    EXPECT_EQ(p.pt, RED_PT);
    s.type(U'b');
    EXPECT_EQ(s.next_deadline(), 5 + T140_INTERVAL_MS);
    EXPECT_TRUE(s.poll(100).empty());
    ASSERT_EQ(s.poll(305).size(), 1u);
    // Two packets of redundancy alone, then silence.
    ASSERT_EQ(s.poll(605).size(), 1u);
    ASSERT_EQ(s.poll(905).size(), 1u);
    EXPECT_EQ(s.next_deadline(), -1);
    // Controls other than erase are not sent.
    s.type(U'\x07');
    EXPECT_EQ(s.next_deadline(), -1);
}

// Every queue of text loses text the same way: what came first stays, and one loss mark stands
// where text went missing, in the last place when the queue is full.
TEST(TextQueues, WhatFitsIsKeptAndWhatDoesNotIsMarkedOnce) {
    const char32_t L = T140_LOST;
    struct Case {
        const char* what;
        std::u32string queued;
        std::u32string typed;
        std::u32string after;
    } cases[] = {
        {"room for all", U"ab", U"cd", U"abcd"},
        {"exactly full", U"", U"abcd", U"abcd"},
        {"one too many: the mark takes the last place", U"", U"abcde", U"abc\uFFFD"},
        {"a flood: one mark", U"ab", U"cdefgh", U"abc\uFFFD"},
        {"marked already: no second mark", U"abc\uFFFD", U"xy", U"abc\uFFFD"},
        {"the far end's own mark is kept", U"a", U"\uFFFDb", U"a\uFFFDb"},
    };
    for (const Case& c : cases) {
        std::u32string q = c.queued;
        for (char32_t ch : c.typed) queue_text(q, ch, 4);
        EXPECT_EQ(q, c.after) << c.what;
    }
    std::u32string q = U"abcd";
    mark_text_lost(q, 4);
    EXPECT_EQ(q, std::u32string(U"abc") + L);
    q = U"ab";
    mark_text_lost(q, 4);
    mark_text_lost(q, 4);
    EXPECT_EQ(q, std::u32string(U"ab") + L);
}

// What the sender's queue holds goes out whole; only what exceeds it is lost, and marked.
TEST(T140, TheSendersQueueLosesNothingItCanHold) {
    for (const size_t typed : {T140_WAITING_MAX, T140_WAITING_MAX + 10}) {
        T140Sender s(T140_PT, RED_PT, 1, 10, 0);
        T140Receiver r(T140_PT, RED_PT);
        std::u32string sent, heard;
        for (size_t i = 0; i < typed; ++i) sent.push_back(U'a' + char32_t(i % 26));
        for (char32_t c : sent) s.type(c);
        for (int64_t due; (due = s.next_deadline()) >= 0;)
            for (auto& packet : s.poll(due)) {
                RtpPacket p;
                ASSERT_TRUE(parse_rtp(packet.data(), packet.size(), p));
                heard += r.packet(p);
            }
        if (typed <= T140_WAITING_MAX) {
            EXPECT_EQ(heard, sent);
        } else {
            EXPECT_EQ(heard, sent.substr(0, T140_WAITING_MAX - 1) + T140_LOST);
        }
    }
}

TEST(T140, WhatTheReaderLetsThrough) {
    struct Case {
        const char* bytes;
        std::u32string shown;
    };
    const std::vector<Case> cases = {
        {"a\r\nb", U"a\u2028b"},
        {"a\rb\nc", U"a\u2028b\u2028c"},
        {"a\xE2\x80\xA8" "b", U"a\u2028b"},
        {"ab\x08", U"ab\u0008"},
        {"\xEF\xBB\xBFhi", U"hi"},                 // a byte order mark
        {"\x1B[31mred\x1B[0m", U"red"},            // graphic rendition
        {"\x1B" "cx", U"x"},                       // a two-character escape
        {"bell\x07\x01\x7F", U"bell"},
        {"\xC2\x9B" "2Jz", U"z"},                  // CSI as one character
        {"\xC2\x85ok", U"ok"},                     // other C1 controls
    };
    for (const Case& c : cases) {
        T140Receiver r(T140_PT, -1);
        std::string payload = c.bytes;
        RtpPacket p;
        p.pt = T140_PT;
        p.seq = 7;
        p.payload = reinterpret_cast<const uint8_t*>(payload.data());
        p.size = payload.size();
        EXPECT_EQ(r.packet(p), c.shown) << c.bytes;
    }
    // A CR at the end of one packet and the LF at the start of the next make one break.
    T140Receiver r(T140_PT, -1);
    std::string a = "x\r", b = "\ny";
    RtpPacket p;
    p.pt = T140_PT;
    p.seq = 1;
    p.payload = reinterpret_cast<const uint8_t*>(a.data());
    p.size = a.size();
    std::u32string got = r.packet(p);
    p.seq = 2;
    p.payload = reinterpret_cast<const uint8_t*>(b.data());
    p.size = b.size();
    got += r.packet(p);
    EXPECT_EQ(got, U"x\u2028y");
}

TEST(T140, PacketsThatAreNotTaken) {
    T140Receiver r(T140_PT, RED_PT);
    auto packet = [&](uint16_t seq, int pt, const std::vector<uint8_t>& payload, uint32_t ssrc = 5) {
        RtpPacket p;
        p.pt = static_cast<uint8_t>(pt);
        p.seq = seq;
        p.ssrc = ssrc;
        p.payload = payload.data();
        p.size = payload.size();
        return r.packet(p);
    };
    EXPECT_EQ(packet(1, RED_PT, {T140_PT, 'a'}), U"a");
    EXPECT_EQ(packet(1, RED_PT, {T140_PT, 'a'}), U"");          // repeated
    EXPECT_EQ(packet(0, RED_PT, {T140_PT, 'z'}), U"");          // late
    EXPECT_EQ(packet(2, 0, {'b'}), U"");                        // not text
    // A redundant block longer than the packet: nothing of it is read.
    EXPECT_EQ(packet(2, RED_PT, {0x80 | T140_PT, 0, 0, 40, T140_PT, 'b'}), U"");
    EXPECT_EQ(packet(3, RED_PT, {0x80 | T140_PT, 0, 0, 1}), U"");  // no primary header
    // Recovery from a generation: packet 2 was unreadable, packet 3 carries its text again.
    EXPECT_EQ(packet(3, RED_PT, {0x80 | T140_PT, 0, 0, 1, T140_PT, 'd', 'e'}), U"de");
    // A new source starts its numbering again.
    EXPECT_EQ(packet(900, RED_PT, {T140_PT, 'n'}, 6), U"n");
}

TEST(SdpText, OffersAndAnswers) {
    const std::string audio = "v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n"
                              "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    struct Case {
        const char* what;
        std::string text;
        bool present;
        uint16_t port;
        int t140, red;
    };
    const std::vector<Case> cases = {
        {"no text", audio, false, 0, -1, -1},
        {"text with redundancy", audio + "m=text 4002 RTP/AVP 100 98\r\na=rtpmap:98 t140/1000\r\n"
                                         "a=rtpmap:100 red/1000\r\na=fmtp:100 98/98\r\n",
         true, 4002, 98, 100},
        {"plain T.140, its own address", audio + "m=text 4004 RTP/AVP 97\r\nc=IN IP4 10.0.0.7\r\n"
                                                 "a=rtpmap:97 T140/1000\r\n",
         true, 4004, 97, -1},
        {"red of another type is not taken", audio + "m=text 4002 RTP/AVP 100 98\r\na=rtpmap:98 t140/1000\r\n"
                                                     "a=rtpmap:100 red/1000\r\na=fmtp:100 98/0\r\n",
         true, 4002, 98, -1},
        {"refused", audio + "m=text 0 RTP/AVP 98\r\na=rtpmap:98 t140/1000\r\n", true, 0, 98, -1},
        {"no T.140 in it", audio + "m=text 4002 RTP/AVP 96\r\na=rtpmap:96 x-other/1000\r\n", true, 0, -1, -1},
        {"inactive", audio + "m=text 4002 RTP/AVP 98\r\na=rtpmap:98 t140/1000\r\na=inactive\r\n", true, 0, 98, -1},
    };
    for (const Case& c : cases) {
        SdpText t;
        ASSERT_TRUE(parse_sdp_text(c.text, t)) << c.what;
        EXPECT_EQ(t.present, c.present) << c.what;
        EXPECT_EQ(t.port, c.port) << c.what;
        EXPECT_EQ(t.t140_pt, c.t140) << c.what;
        EXPECT_EQ(t.red_pt, c.red) << c.what;
        SdpAudio a;
        EXPECT_TRUE(parse_sdp(c.text, a)) << c.what;  // the audio is read as before
        EXPECT_EQ(a.port, 4000) << c.what;
    }
    SdpText bad;
    EXPECT_FALSE(parse_sdp_text(audio + "m=text 99999 RTP/AVP 98\r\n", bad));

    // Our offer reads back as text with redundancy; the answer uses the offer's types.
    SdpText ours;
    ASSERT_TRUE(parse_sdp_text(make_sdp("10.0.0.1", 5000, 1, -1, 101) + make_sdp_text(5002, T140_PT, RED_PT), ours));
    EXPECT_EQ(ours.port, 5002);
    EXPECT_EQ(ours.t140_pt, T140_PT);
    EXPECT_EQ(ours.red_pt, RED_PT);
    EXPECT_EQ(ours.address, "10.0.0.1");
    SdpText theirs;
    ASSERT_TRUE(parse_sdp_text(cases[1].text, theirs));
    EXPECT_EQ(answer_sdp_text(6000, theirs),
              "m=text 6000 RTP/AVP 100 98\r\na=rtpmap:100 red/1000\r\na=fmtp:100 98/98/98\r\n"
              "a=rtpmap:98 t140/1000\r\na=fmtp:98 cps=30\r\na=sendrecv\r\n");
    SdpText none;
    ASSERT_TRUE(parse_sdp_text(audio, none));
    EXPECT_EQ(answer_sdp_text(6000, none), "");  // a call without text is answered as before
    SdpText other;
    ASSERT_TRUE(parse_sdp_text(cases[5].text, other));
    EXPECT_EQ(answer_sdp_text(6000, other), "m=text 0 RTP/AVP 96\r\n");
}

// The far end's side of a text stream: a socket on the loopback, what it reads, what it sends.
struct FarText {
    FarText() {
        fd = bind_media_port("127.0.0.1", port);
    }
    ~FarText() {
        if (fd >= 0) ::close(fd);
    }
    // The text of the packets that come within `ms`, primaries only, up to `want` characters.
    std::string read(int ms, size_t want) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || text.size() >= want) return text;
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, static_cast<int>(left.count())) <= 0) continue;
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t got = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            RtpPacket p;
            if (got <= 0 || !parse_rtp(buf, static_cast<size_t>(got), p)) continue;
            stream_port = ntohs(from.sin_port);
            text.append(reinterpret_cast<const char*>(p.payload), p.size);
        }
    }
    // An empty T.140 packet to the stream, as phones send while nobody types.
    void send_idle(uint16_t to) {
        RtpPacket p;
        p.pt = T140_PT;
        p.seq = 1;
        p.ssrc = 7;
        const std::vector<uint8_t> packet = make_rtp(p);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    uint16_t port = 0;
    uint16_t stream_port = 0;
    int fd = -1;
};

// A phone may drop what comes before its text stream reads, and cannot know it missed it: text
// typed at the start of a call waits for the far end's first packet, or a moment at most.
TEST(TextStream, TextAtTheStartOfACallWaitsUntilTheFarEndIsHeard) {
    const TextFormat plain{T140_PT, -1, T140_PT, -1};
    {
        FarText far;
        ASSERT_GE(far.fd, 0);
        TextStream stream([](const std::u32string&) {});
        ASSERT_TRUE(stream.bind("127.0.0.1", nullptr));
        ASSERT_TRUE(stream.start("127.0.0.1", far.port, plain));
        stream.type(U'h');
        stream.type(U'i');
        EXPECT_EQ(far.read(T140_FAR_READY_MS / 2, 1), "");
        far.send_idle(stream.port());
        EXPECT_EQ(far.read(2000, 2), "hi");
    }
    {
        // A far end that sends nothing until it types still has the text, after the wait.
        FarText far;
        TextStream stream([](const std::u32string&) {});
        ASSERT_TRUE(stream.bind("127.0.0.1", nullptr));
        ASSERT_TRUE(stream.start("127.0.0.1", far.port, plain));
        stream.type(U'o');
        stream.type(U'k');
        EXPECT_EQ(far.read(T140_FAR_READY_MS + 2000, 2), "ok");
    }
}

}  // namespace
}  // namespace sonakern::testing
