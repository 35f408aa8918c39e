// The SIP line's parts that need no peer: its settings file, the address made from a dialled
// number, session descriptions, RTP packets and telephone events, G.711, voice activity, and
// the stream's pace on the loopback.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "sonakern/client.h"
#include "sonakern/rtp.h"
#include "sonakern/sdp.h"
#include "sonakern/sip_config.h"
#include "sonakern/t140.h"
#include "sonakern/text_stream.h"

namespace sonakern::testing {
namespace {

TEST(SipConfig, SettingsAndWhatIsRefused) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: accepted
    };
    const std::vector<Case> cases = {
        {"# an account\nregistrar = sip.example.org\nuser = alice\npassword = p w=d\n"
         "display_name = Alice B\nlocal_port = 5062\ndomain = example.org\nregister_expires = 600\n",
         nullptr},
        {"", nullptr},
        {"local_address = 10.0.0.2\noutbound_proxy = [fd00::1]:5060\n", nullptr},
        {"registrar = sip.example.org\n", "a registrar needs a user"},
        {"registrar = evil.org>;x=1\nuser = a\n", "line 1: registrar is not a host[:port]"},
        {"domain = example.org\r\nVia: x\n", "line 2: expected key = value"},
        {"user = a@b\n", "line 1: user may hold"},
        {"display_name = A\" <sip:x>\n", "line 1: display_name may not hold"},
        {"password = a\x01" "b\n", "line 1: control characters in password"},
        {"local_port = 70000\n", "line 1: local_port is not a port"},
        {"local_address = 10.0.0.2:5060\n", "line 1: local_address is not an address"},
        {"colour = blue\n", "line 1: unknown setting colour"},
        {"hold_limit = 600\n", nullptr},
        {"hold_limit = 5\n", "line 1: hold_limit is not 10 to 86400"},
    };
    for (const Case& c : cases) {
        SipConfig cfg;
        std::string error;
        bool ok = parse_sip_config(c.text, cfg, &error);
        EXPECT_EQ(ok, c.error == nullptr) << c.text << " -> " << error;
        if (c.error) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
        EXPECT_EQ(error.find("p w=d"), std::string::npos);  // a password never goes into a message
    }
    SipConfig cfg;
    ASSERT_TRUE(parse_sip_config(cases[0].text, cfg, nullptr));
    EXPECT_EQ(cfg.password, "p w=d");
    EXPECT_EQ(cfg.display_name, "Alice B");
    EXPECT_EQ(cfg.local_port, 5062);
    EXPECT_EQ(cfg.register_expires, 600u);
}

// The settings file holds a password: only its owner may read it.
// One machine, several lines: ZOR_LINE_NAME gives each its own socket folder and settings file;
// a name that could reach outside them names no line at all; SONAKERN_SOCKET still wins.
TEST(SipConfig, ANamedLineHasItsOwnSocketAndSettings) {
    const char* const names[] = {"ZOR_LINE_NAME", "SONAKERN_SOCKET", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"};
    std::vector<std::pair<const char*, std::optional<std::string>>> before;
    for (const char* v : names) before.push_back({v, std::getenv(v) ? std::optional<std::string>(std::getenv(v)) : std::nullopt});
    setenv("XDG_RUNTIME_DIR", "/run/user/test", 1);
    setenv("XDG_CONFIG_HOME", "/home/test/.config", 1);
    unsetenv("SONAKERN_SOCKET");
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* name;
        std::string socket, settings;
    };
    const Case cases[] = {
        {nullptr, "/run/user/test/zoravox-" + uid + "/sonakern.sock", "/home/test/.config/zoravox/sip.conf"},
        {"", "/run/user/test/zoravox-" + uid + "/sonakern.sock", "/home/test/.config/zoravox/sip.conf"},
        {"line-2_b", "/run/user/test/zoravox-" + uid + "-line-2_b/sonakern.sock",
         "/home/test/.config/zoravox/lines/line-2_b.conf"},
        {"../x", "", ""},
        {"a/b", "", ""},
        {"two words", "", ""},
        {"x.conf", "", ""},
        {"abcdefghijabcdefghijabcdefghijabc", "", ""},  // 33
    };
    for (const Case& c : cases) {
        if (c.name) setenv("ZOR_LINE_NAME", c.name, 1);
        else unsetenv("ZOR_LINE_NAME");
        EXPECT_EQ(default_socket_path(), c.socket) << (c.name ? c.name : "unset");
        EXPECT_EQ(default_sip_config_path(), c.settings) << (c.name ? c.name : "unset");
    }
    setenv("ZOR_LINE_NAME", "line3", 1);
    setenv("SONAKERN_SOCKET", "/srv/line3.sock", 1);
    EXPECT_EQ(default_socket_path(), "/srv/line3.sock");
    for (auto& [v, value] : before) {
        if (value) setenv(v, value->c_str(), 1);
        else unsetenv(v);
    }
}

TEST(SipConfig, TheFileMustBeClosedToOthers) {
    std::string dir = std::filesystem::temp_directory_path() / ("sonakern-conf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = dir + "/sip.conf";
    std::ofstream(path) << "user = alice\npassword = hunter2\n";
    SipConfig cfg;
    std::string error;
    ::chmod(path.c_str(), 0644);
    EXPECT_FALSE(load_sip_config(path, true, cfg, &error));
    EXPECT_NE(error.find("mode 0600"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos);
    ::chmod(path.c_str(), 0600);
    EXPECT_TRUE(load_sip_config(path, true, cfg, &error)) << error;
    EXPECT_EQ(cfg.password, "hunter2");
    EXPECT_TRUE(load_sip_config(dir + "/none.conf", true, cfg, &error));  // none: listen and dial directly
    EXPECT_FALSE(load_sip_config(dir + "/none.conf", false, cfg, &error));
    std::filesystem::remove_all(dir);
}

TEST(SipConfig, DialledNumbersNeverChangeTheAddress) {
    struct Case {
        std::string number, domain, uri;  // uri "": refused
    };
    const std::vector<Case> cases = {
        {"5551234", "example.org", "sip:5551234@example.org"},
        {"*70#", "10.0.0.1:5060", "sip:*70%23@10.0.0.1:5060"},
        {"18003569377", "[fd00::1]:5070", "sip:18003569377@[fd00::1]:5070"},
        {"+442079460000", "example.org", "sip:+442079460000@example.org"},
        {"+", "example.org", ""},
        {"44+20", "example.org", ""},
        {"", "example.org", ""},
        {"123@evil.org", "example.org", ""},
        {"1>;x\r\nVia: y", "example.org", ""},
        {"555 1234", "example.org", ""},
        {"5551234", "example.org>", ""},
        {"5551234", "", ""},
    };
    for (const Case& c : cases) {
        std::string uri;
        EXPECT_EQ(sip_number_uri(c.number, c.domain, uri), !c.uri.empty()) << c.number;
        if (!c.uri.empty()) {
            EXPECT_EQ(uri, c.uri);
        }
    }
}

// A dialled SIP address becomes the request-URI and the destination: only a user, a host and a
// port pass, each held to its characters; nothing can add a parameter, a header or a line.
TEST(SipConfig, DialledSipAddressesAreReadStrictly) {
    struct Case {
        std::string address, uri;  // uri "": refused
    };
    const std::vector<Case> cases = {
        {"sip:bob@192.0.2.7", "sip:bob@192.0.2.7"},
        {"SIP:Bob.Smith@Example.org:5062", "sip:Bob.Smith@Example.org:5062"},
        {"sip:+442079460000@gw.example.org", "sip:+442079460000@gw.example.org"},
        {"sip:5550177@[fd00::2]:5070", "sip:5550177@[fd00::2]:5070"},
        {"sip:bob@[::1]", "sip:bob@[::1]"},
        {"sip:a%20b@host", "sip:a%20b@host"},
        {"sip:bob@host:05060", "sip:bob@host:5060"},
        {"sip:bob@host:0", ""},
        {"sip:bob@host:65536", ""},
        {"sip:bob@host:", ""},
        {"sip:bob@host:50a", ""},
        {"sip:bob@", ""},
        {"sip:@host", ""},
        {"sip:host", ""},
        {"sips:bob@host", ""},
        {"tel:5551234", ""},
        {"sip:bob:secret@host", ""},
        {"sip:bob@host;transport=tcp", ""},
        {"sip:bob@host?Subject=x", ""},
        {"sip:bob@host>", ""},
        {"sip:bob@host\r\nVia: SIP/2.0/UDP evil", ""},
        {"sip:bob%0d%0aVia:x@host", ""},
        {"sip:bob%zz@host", ""},
        {"sip:bob%2@host", ""},
        {"sip:bob smith@host", ""},
        {"sip:bob@ho st", ""},
        {"sip:bob@-host.org", ""},
        {"sip:bob@host..org", ""},
        {"sip:bob@[fd00::2", ""},
        {"sip:bob@[not:v6]", ""},
        {"sip:bob@[fd00::2]x", ""},
        {"sip:bob@a@b", ""},
        {"sip:" + std::string(65, 'a') + "@host", ""},
        {"sip:bob@" + std::string(130, 'a'), ""},
        {std::string("sip:bob@host\0x", 14), ""},
    };
    for (const Case& c : cases) {
        std::string uri = "unchanged", why;
        EXPECT_EQ(sip_address_uri(c.address, uri, &why), !c.uri.empty()) << c.address;
        if (!c.uri.empty()) {
            EXPECT_EQ(uri, c.uri);
        } else {
            EXPECT_FALSE(why.empty()) << c.address;
        }
    }
}

TEST(Sdp, TheAudioStreamOfADescription) {
    struct Case {
        const char* name;
        std::string sdp;
        bool ok;
        std::string address;
        int port, codec, telev;
        bool sends = true, receives = true;
    };
    const std::string head = "v=0\r\no=x 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n";
    const std::vector<Case> cases = {
        {"PCMU first", head + "m=audio 4000 RTP/AVP 0 8 101\r\na=rtpmap:101 telephone-event/8000\r\n", true,
         "10.0.0.9", 4000, PT_PCMU, 101},
        {"PCMA first", head + "m=audio 4002 RTP/AVP 8 0\r\n", true, "10.0.0.9", 4002, PT_PCMA, -1},
        {"no codec we take", head + "m=audio 4000 RTP/AVP 9 18 96\r\na=rtpmap:96 opus/48000/2\r\n", true,
         "10.0.0.9", 4000, -1, -1},
        {"the media's own address", head + "m=audio 4000 RTP/AVP 0\nc=IN IP4 10.1.1.1\n", true, "10.1.1.1",
         4000, PT_PCMU, -1},
        {"a refused stream", head + "m=audio 0 RTP/AVP 0\r\n", true, "10.0.0.9", 0, PT_PCMU, -1},
        // On hold: the stream stays, in neither direction or in one.
        {"inactive", head + "m=audio 4000 RTP/AVP 0\r\na=inactive\r\n", true, "10.0.0.9", 4000, PT_PCMU, -1, false,
         false},
        {"sendonly", head + "m=audio 4000 RTP/AVP 0\r\na=sendonly\r\n", true, "10.0.0.9", 4000, PT_PCMU, -1, true,
         false},
        {"recvonly", head + "m=audio 4000 RTP/AVP 0\r\na=recvonly\r\n", true, "10.0.0.9", 4000, PT_PCMU, -1, false,
         true},
        {"video only", head + "m=video 4000 RTP/AVP 96\r\n", false, "", 0, -1, -1},
        {"a bad port", head + "m=audio 99999 RTP/AVP 0\r\n", false, "", 0, -1, -1},
        {"no address", "v=0\r\nm=audio 4000 RTP/AVP 0\r\n", false, "", 0, -1, -1},
        {"a second stream is left", head + "m=audio 4000 RTP/AVP 0\r\nm=audio 5000 RTP/AVP 8\r\n", true,
         "10.0.0.9", 4000, PT_PCMU, -1},
    };
    for (const Case& c : cases) {
        SdpAudio a;
        ASSERT_EQ(parse_sdp(c.sdp, a), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(a.address, c.address) << c.name;
        EXPECT_EQ(a.port, c.port) << c.name;
        EXPECT_EQ(a.codec, c.codec) << c.name;
        EXPECT_EQ(a.telev_pt, c.telev) << c.name;
        EXPECT_EQ(a.sends, c.sends) << c.name;
        EXPECT_EQ(a.receives, c.receives) << c.name;
    }
    // Our own offer and answer read back as written.
    SdpAudio a;
    ASSERT_TRUE(parse_sdp(make_sdp("10.2.3.4", 40000, 7, -1, 101), a));
    EXPECT_EQ(a.address, "10.2.3.4");
    EXPECT_EQ(a.port, 40000);
    EXPECT_EQ(a.codec, PT_PCMU);
    EXPECT_EQ(a.telev_pt, 101);
    ASSERT_TRUE(parse_sdp(make_sdp("fd00::5", 40002, 7, PT_PCMA, -1), a));
    EXPECT_EQ(a.address, "fd00::5");
    EXPECT_EQ(a.codec, PT_PCMA);
    EXPECT_EQ(a.telev_pt, -1);
}

TEST(Rtp, PacketsAndTelephoneEvents) {
    uint8_t payload[4] = {11, 0x8a, 0x03, 0x20};  // "#", ended, 800 samples
    RtpPacket p;
    p.marker = true;
    p.pt = 101;
    p.seq = 0xfffe;
    p.timestamp = 0x01020304;
    p.ssrc = 0xdeadbeef;
    p.payload = payload;
    p.size = 4;
    auto bytes = make_rtp(p);
    RtpPacket q;
    ASSERT_TRUE(parse_rtp(bytes.data(), bytes.size(), q));
    EXPECT_TRUE(q.marker);
    EXPECT_EQ(q.pt, 101);
    EXPECT_EQ(q.seq, 0xfffe);
    EXPECT_EQ(q.timestamp, 0x01020304u);
    EXPECT_EQ(q.ssrc, 0xdeadbeefu);
    TelephoneEvent e;
    ASSERT_TRUE(parse_telephone_event(q.payload, q.size, e));
    EXPECT_EQ(e.key, '#');
    EXPECT_TRUE(e.end);
    EXPECT_EQ(e.duration, 800);
    uint8_t flash[4] = {16, 0, 0, 0};
    ASSERT_TRUE(parse_telephone_event(flash, 4, e));
    EXPECT_EQ(e.key, 0);  // not a key
    EXPECT_FALSE(parse_telephone_event(flash, 3, e));

    // One CSRC, a header extension and padding are skipped; broken packets are refused.
    std::vector<uint8_t> full = {0xb1, 0x00, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 9, 9, 9, 9,  // + CSRC
                                 0xbe, 0xde, 0, 1, 7, 7, 7, 7,                          // extension
                                 0x55, 0x66, 0, 0, 3};                                  // payload, pad
    ASSERT_TRUE(parse_rtp(full.data(), full.size(), q));
    EXPECT_EQ(q.size, 2u);
    EXPECT_EQ(q.payload[0], 0x55);
    auto broken = [](std::vector<uint8_t> b) {
        RtpPacket r;
        return !parse_rtp(b.data(), b.size(), r);
    };
    EXPECT_TRUE(broken({0x80, 0, 0, 1}));                                   // short
    EXPECT_TRUE(broken({0x40, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));           // version 1
    EXPECT_TRUE(broken({0x8f, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 2}));     // CSRCs missing
    EXPECT_TRUE(broken({0x90, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 9}));  // extension missing
    EXPECT_TRUE(broken({0xa0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 9}));     // padding too long
}

TEST(Rtp, G711RoundTrips) {
    for (int codec : {PT_PCMU, PT_PCMA}) {
        for (int v : {0, 100, -100, 1000, -5000, 20000, -32768, 32767}) {
            int16_t in = static_cast<int16_t>(v), out;
            uint8_t b;
            g711_encode(codec, &in, 1, &b);
            g711_decode(codec, &b, 1, &out);
            EXPECT_LE(std::abs(out - in), std::max(16, std::abs(v) / 16)) << codec << " " << v;
        }
    }
}

// The stream's packets as a far end on the loopback receives them.
class StreamFarEnd : public RtpHandler {
public:
    StreamFarEnd() : stream(*this) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        std::string error;
        ok = stream.bind("127.0.0.1", &error) && stream.start("127.0.0.1", ntohs(a.sin_port), PT_PCMU, 101, 0);
    }
    ~StreamFarEnd() override {
        stream.stop();
        ::close(fd);
    }
    void rtp_key(char) override {}
    void rtp_voice(bool) override {}
    void rtp_silent(bool) override {}
    void rtp_frame(const int16_t*, const int16_t*, size_t) override {}

    struct Got {
        RtpPacket p;
        bool loud = false;
        std::chrono::steady_clock::time_point at;
    };
    // The next packet (within a second).
    Got next() {
        Got g;
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 1000) <= 0) return g;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        g.at = std::chrono::steady_clock::now();
        if (n <= 0 || !parse_rtp(buf, static_cast<size_t>(n), g.p)) return g;
        if (g.p.pt == PT_PCMU) {
            int16_t pcm[RTP_FRAME];
            g711_decode(PT_PCMU, g.p.payload, std::min(g.p.size, RTP_FRAME), pcm);
            g.loud = std::any_of(pcm, pcm + RTP_FRAME, [](int16_t v) { return std::abs(v) > 1000; });
        }
        return g;
    }

    RtpStream stream;
    int fd = -1;
    bool ok = false;
    uint8_t buf[2048];
};

// Speech, a tone or a key after silence does not wait for the next 20 ms tick: its first packet
// goes at once, marked, with the timestamp one frame on; the packets after it keep the pace from
// it, unmarked; a discard makes the next packet silence.
TEST(RtpStreamTest, ATalkspurtStartsAtOnceMarkedAndThePaceFollowsIt) {
    std::vector<int16_t> speech(RTP_FRAME * 10);
    for (size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<int16_t>(8000 * std::sin(0.3 * double(i)));
    struct Case {
        const char* what;
        std::function<void(RtpStream&)> start;
        bool event;
    };
    const Case cases[] = {
        {"speech", [&](RtpStream& s) { s.play(speech.data(), speech.size()); }, false},
        {"a tone", [](RtpStream& s) { s.tone(1200, 0, 200); }, false},
        {"a key", [](RtpStream& s) { s.send_keys("5"); }, true},
    };
    for (const Case& c : cases) {
        StreamFarEnd far;
        ASSERT_TRUE(far.ok) << c.what;
        StreamFarEnd::Got last;
        for (int i = 0; i < 5; ++i) last = far.next();  // the silence before
        ASSERT_EQ(last.p.pt, PT_PCMU) << c.what;
        EXPECT_FALSE(last.loud || last.p.marker) << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));  // between two ticks
        c.start(far.stream);
        StreamFarEnd::Got first = far.next();
        EXPECT_TRUE(first.p.marker) << c.what;
        EXPECT_EQ(first.p.pt, c.event ? 101 : PT_PCMU) << c.what;
        if (!c.event) {
            EXPECT_TRUE(first.loud) << c.what;
            EXPECT_EQ(first.p.timestamp, last.p.timestamp + RTP_FRAME) << c.what;
        }
        EXPECT_EQ(first.p.seq, static_cast<uint16_t>(last.p.seq + 1)) << c.what;
        // Sent before the tick it would have waited for, 20 ms after the last silent packet.
        EXPECT_LT(first.at - last.at, std::chrono::milliseconds(17)) << c.what;
        auto prev = first;
        for (int i = 0; i < 5; ++i) {
            auto g = far.next();
            EXPECT_FALSE(g.p.marker) << c.what << " packet " << i;
            if (!c.event) {
                EXPECT_EQ(g.p.timestamp, prev.p.timestamp + RTP_FRAME) << c.what;
                EXPECT_TRUE(g.loud) << c.what << " packet " << i;
            }
            prev = g;
        }
        if (c.what == std::string("speech")) {
            far.stream.discard();  // four frames of it still queued
            far.next();            // made before the discard, perhaps
            EXPECT_FALSE(far.next().loud) << "speech after a discard";
        }
    }
}

// Speech-like sound turns the far end's voice on and silence off again; telephone tones
// (keys, ringback, busy) never do.
TEST(VoiceActivityTest, VoiceButNotTones) {
    auto frames = [](const std::function<double(size_t)>& f, int count) {
        std::vector<std::vector<int16_t>> out;
        for (int k = 0; k < count; ++k) {
            std::vector<int16_t> fr(160);
            for (size_t i = 0; i < 160; ++i) fr[i] = static_cast<int16_t>(f(k * 160 + i));
            out.push_back(fr);
        }
        return out;
    };
    auto tone2 = [](double a, double b) {
        return [a, b](size_t n) {
            return 6000 * (std::sin(2 * M_PI * a * n / 8000) + std::sin(2 * M_PI * b * n / 8000));
        };
    };
    uint32_t seed = 1;
    auto voice = [&seed](size_t n) {  // a buzz of many harmonics under a moving envelope, with noise
        seed = seed * 1103515245 + 12345;
        double v = 0;
        for (int h = 1; h < 20; ++h) v += std::sin(2 * M_PI * 130.0 * h * n / 8000 + h) / h;
        return 4000 * v * (0.6 + 0.4 * std::sin(2 * M_PI * 3.0 * n / 8000)) + double(seed >> 20) - 2048;
    };
    for (auto [name, f] : std::vector<std::pair<const char*, std::function<double(size_t)>>>{
             {"key 5", tone2(770, 1336)}, {"key #", tone2(941, 1477)}, {"ringback", tone2(440, 480)},
             {"busy", tone2(480, 620)}, {"dial tone", tone2(350, 440)}}) {
        VoiceActivity v;
        for (auto& fr : frames(f, 50)) EXPECT_FALSE(v.frame(fr.data(), fr.size())) << name;
        EXPECT_FALSE(v.talking()) << name;
    }
    VoiceActivity v;
    int changes = 0, at = -1;
    auto speech = frames(voice, 10);
    for (int k = 0; k < 10; ++k)
        if (v.frame(speech[k].data(), 160)) changes++, at = k;
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(at, 2);  // on in the third frame: 60 ms
    EXPECT_TRUE(v.talking());
    std::vector<int16_t> quiet(160, 0);
    for (int k = 0; k < 14; ++k) EXPECT_FALSE(v.frame(quiet.data(), 160));
    EXPECT_TRUE(v.frame(quiet.data(), 160));  // off after 300 ms
    EXPECT_FALSE(v.talking());
}

sockaddr_storage address_of(const char* host, uint16_t port) {
    sockaddr_storage s{};
    auto& a = reinterpret_cast<sockaddr_in&>(s);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &a.sin_addr);
    return s;
}

// Whose packets count on a media port, from the address the far end announced.
TEST(FarEndSourceTest, TheAnnouncedPortFirstAnotherOfItsHostOnlyWhenItIsQuiet) {
    constexpr int64_t S = 1'000'000'000;
    const auto far = address_of("10.0.0.5", 4000), neighbour = address_of("10.0.0.5", 4444),
               third = address_of("10.0.0.5", 5555), stranger = address_of("10.0.0.6", 4000);
    struct Step {
        const sockaddr_storage* from;
        int64_t at;
        bool taken;
    };
    const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"the announced port, never a stranger",
         {{&stranger, 0, false}, {&far, 0, true}, {&stranger, 3 * S, false}, {&far, 9 * S, true}}},
        {"another port of the host in the first seconds is not taken",
         {{&neighbour, 0, false}, {&far, S / 2, true}, {&neighbour, 3 * S, false}}},
        {"once the announced port spoke, no other port is taken",
         {{&far, 0, true}, {&neighbour, 5 * S, false}}},
        {"a far end behind a NAT: another port after the quiet, one at a time",
         {{&neighbour, 3 * S, true}, {&third, 3 * S, false}, {&neighbour, 4 * S, true}}},
        {"the announced port takes over from the NAT's",
         {{&neighbour, 3 * S, true}, {&far, 4 * S, true}, {&neighbour, 5 * S, false}}},
    };
    for (const auto& [name, steps] : cases) {
        FarEndSource source;
        source.announce(far, 1);
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(source.accept(*steps[i].from, 1 + steps[i].at), steps[i].taken) << name << ", step " << i;
    }
    // The same address announced again keeps what was heard; another one starts over.
    FarEndSource source;
    source.announce(far, 1);
    EXPECT_TRUE(source.accept(far, 2));
    source.announce(far, 10 * S);
    EXPECT_FALSE(source.accept(neighbour, 20 * S));
    const auto moved = address_of("10.0.0.5", 6000);
    source.announce(moved, 30 * S);
    EXPECT_FALSE(source.heard());
    EXPECT_FALSE(source.accept(far, 30 * S));
    EXPECT_FALSE(source.accept(neighbour, 31 * S));
    EXPECT_TRUE(source.accept(moved, 31 * S));
}

// A UDP socket on a loopback address, for a peer of the text stream.
struct UdpPeer {
    int fd = -1;
    uint16_t port = 0;
    explicit UdpPeer(const char* host) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_storage a = address_of(host, 0);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(sockaddr_in));
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(reinterpret_cast<sockaddr_in&>(a).sin_port);
    }
    ~UdpPeer() { ::close(fd); }
    void text(uint16_t to, const std::string& utf8, uint16_t seq) {
        RtpPacket p;
        p.pt = T140_PT;
        p.seq = seq;
        p.ssrc = 0x5150u + port;
        p.payload = reinterpret_cast<const uint8_t*>(utf8.data());
        p.size = utf8.size();
        auto bytes = make_rtp(p);
        sockaddr_storage a = address_of("127.0.0.1", to);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(sockaddr_in));
    }
    // The text of every packet that comes within `ms`.
    std::string heard(int ms) {
        std::string all;
        pollfd pf{fd, POLLIN, 0};
        while (::poll(&pf, 1, ms) > 0) {
            uint8_t b[2048];
            ssize_t n = ::recv(fd, b, sizeof b, 0);
            RtpPacket p;
            if (n > 0 && parse_rtp(b, static_cast<size_t>(n), p)) all.append(reinterpret_cast<const char*>(p.payload), p.size);
        }
        return all;
    }
};

// Someone on another host, or on another port of the far end's, sends text to the call's text
// port before the far end: nothing of theirs is shown, the far end's text is, and what the user
// types goes to the far end alone.
TEST(TextStream, OnlyTheFarEndIsReadAndOnlyItGetsTheUsersText) {
    UdpPeer far("127.0.0.1"), neighbour("127.0.0.1"), stranger("127.0.0.2");
    std::mutex m;
    std::u32string shown;
    TextStream stream([&](const std::u32string& t) {
        std::lock_guard<std::mutex> l(m);
        shown += t;
    });
    ASSERT_TRUE(stream.bind("127.0.0.1", nullptr));
    ASSERT_TRUE(stream.start("127.0.0.1", far.port, TextFormat{T140_PT, -1, T140_PT, -1}));
    stranger.text(stream.port(), "evil", 1);
    neighbour.text(stream.port(), "nosy", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    far.text(stream.port(), "hello", 1);
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> l(m);
            if (!shown.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(utf8_of(shown), "hello");
    }
    for (char c : std::string("my secret pin 1234")) stream.type(static_cast<char32_t>(c));
    EXPECT_NE(far.heard(1500).find("my secret pin 1234"), std::string::npos);
    EXPECT_EQ(stranger.heard(100), "");
    EXPECT_EQ(neighbour.heard(100), "");
    stream.stop();
}

}  // namespace
}  // namespace sonakern::testing
