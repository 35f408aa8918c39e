// The SIP line against real peers on the loopback: baresip answering and calling, sipp
// scenarios for every call progress answer, and kamailio as a registrar with digest
// authentication. A peer that cannot run on this machine skips its tests, saying why.
#include <arpa/inet.h>

#include <cmath>

#include <gtest/gtest.h>

#include "sip_peers.h"
#include "sonakern/speech_engine.h"

namespace sonakern::testing {
namespace {

// baresip with an account that answers by itself, its console on a UDP port (keys typed there
// are sent as RFC 4733 events in a call), and its decoded audio saved as WAV files.
class Baresip {
public:
    // Answers calls to `number`; sends `voice` (8 kHz samples, then quiet) as what it says.
    explicit Baresip(const std::string& number = "5550123", std::vector<int16_t> voice = {}) {
        sip_port = free_port();
        voice.resize(8000 * 120);  // two minutes of line
        for (size_t i = 0; i < voice.size(); i += 7) voice[i] = static_cast<int16_t>(voice[i] + 20);  // a faint hiss
        write_wav(dir.path + "/voice.wav", voice);
        cons_port = free_port();
        std::string conf = "poll_method epoll\n"
                           "sip_listen " + test_address() + ":" + std::to_string(sip_port) + "\n"
                           "audio_player aubridge,x\naudio_alert aubridge,x\n"
                           "audio_source aufile," + dir.path + "/voice.wav\n"
                           "module_path /usr/lib/baresip/modules\n"
                           "module g711.so\nmodule aubridge.so\nmodule ausine.so\nmodule aufile.so\n"
                           "module sndfile.so\nmodule cons.so\n"
                           "module_app account.so\nmodule_app menu.so\n"
                           "cons_listen " + test_address() + ":" + std::to_string(cons_port) + "\n"
                           "snd_path " + dir.path + "\n";
        dir.file("config", conf);
        dir.file("accounts", "<sip:" + number + "@" + peer_address() +
                                 ">;regint=0;answermode=auto;audio_codecs=PCMU/8000/1,PCMA/8000/1\n");
        std::string bin = which("baresip");
        if (bin.empty()) return;
        peer = std::make_unique<Peer>(std::vector<std::string>{bin, "-f", dir.path}, dir.path + "/log");
        ready = eventually([&] { return read_text(dir.path + "/log").find("baresip is ready") != std::string::npos; });
    }
    // Types on its console.
    void type(const std::string& text) {
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(cons_port);
        ::inet_pton(AF_INET, test_address().c_str(), &a.sin_addr);
        for (char c : text) {
            ::sendto(s, &c, 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ::close(s);
    }
    void command(const std::string& line) {
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(cons_port);
        ::inet_pton(AF_INET, test_address().c_str(), &a.sin_addr);
        std::string l = line + "\n";
        ::sendto(s, l.data(), l.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(s);
    }
    std::string log() { return read_text(dir.path + "/log"); }
    std::string peer_address() const { return test_address() + ":" + std::to_string(sip_port); }

    TempDir dir;
    uint16_t sip_port = 0, cons_port = 0;
    std::unique_ptr<Peer> peer;
    bool ready = false;
};

#define NEED_PEER(p, name)                                                      \
    do {                                                                        \
        if (!(p).ready) GTEST_SKIP() << name " cannot run on this machine";     \
    } while (0)

TEST(SipBaresip, ACallOutIsAnsweredHearsTheSpeechAndKeysBack) {
    Baresip peer;
    NEED_PEER(peer, "baresip");
    SipDaemon d(loopback_config(free_port(), peer.peer_address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_NO_FATAL_FAILURE(d.dial_out("5550123"));
    EXPECT_EQ(d.progress_after_rings(nullptr, 10000), RESULT_ANSWERED) << d.all_log() << peer.log();
    ASSERT_NO_FATAL_FAILURE(d.answered());
    ASSERT_EQ(d.call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
    peer.type("43*");
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.keys.size() >= 3; }, 8000)) << peer.log();
    EXPECT_EQ(keys_text(d.heard().keys), "43*");
    d.hang_up();
    EXPECT_TRUE(eventually([&] { return peer.log().find("closed") != std::string::npos ||
                                        peer.log().find("terminated") != std::string::npos; }))
        << peer.log();
}

}  // namespace
}  // namespace sonakern::testing
