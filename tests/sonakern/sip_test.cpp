// The SIP line against real peers on the loopback: baresip answering and calling, sipp
// scenarios for every call progress answer, and kamailio as a registrar with digest
// authentication. A peer that cannot run on this machine skips its tests, saying why.
#include <arpa/inet.h>
#include <poll.h>

#include <cmath>

#include <gtest/gtest.h>

#include "raw_sip_peer.h"
#include "sip_peers.h"
#include "sonakern/speech/captions.h"
#include "sonakern/speech/far_voice.h"
#include "sonakern/media/rtp.h"
#include "sonakern/speech/speech_engine.h"

namespace sonakern::testing {
namespace {

// A peer that is not installed skips the test; one that is installed must start.
#define NEED_PEER(p, name)                                                                  \
    do {                                                                                    \
        if (!(p).peer) GTEST_SKIP() << name " is not installed (scripts/setup.sh installs it)"; \
        ASSERT_TRUE((p).ready) << name " did not start: " << (p).log();                     \
    } while (0)

// The share of a stretch's energy at one frequency (1 for a pure tone).
double share_at(const int16_t* s, size_t n, double f) {
    double w = 2 * M_PI * f / 8000, c = 2 * std::cos(w), q1 = 0, q2 = 0, energy = 0;
    for (size_t i = 0; i < n; ++i) {
        double q0 = c * q1 - q2 + s[i];
        q2 = q1;
        q1 = q0;
        energy += double(s[i]) * s[i];
    }
    return energy > 0 ? 2 * (q1 * q1 + q2 * q2 - c * q1 * q2) / (double(n) * energy) : 0;
}

// What a recording holds, 20 ms at a time: frames of speech (loud, no single tone) and frames
// of the given tone.
struct Heard20 {
    int speech = 0, tone = 0;
};
Heard20 frames_of(const std::vector<int16_t>& s, double tone) {
    Heard20 h;
    for (size_t at = 0; at + 160 <= s.size(); at += 160) {
        double energy = 0;
        for (size_t i = at; i < at + 160; ++i) energy += double(s[i]) * s[i];
        if (std::sqrt(energy / 160) < 300) continue;
        if (share_at(&s[at], 160, tone) > 0.6) ++h.tone;
        else if (!VoiceActivity::is_tone(&s[at], 160)) ++h.speech;
    }
    return h;
}

TEST(SipBaresip, ACallOutIsAnsweredHearsTheSpeechAndTonesAndKeysBack) {
    Baresip peer;
    NEED_PEER(peer, "baresip");
    std::string error;
    auto engine = make_espeak_engine(&error);
    ASSERT_NE(engine, nullptr) << error;
    TempDir recordings;
    SipDaemon d(loopback_config(free_port(), peer.peer_address()), std::move(engine), recordings.path);
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_NO_FATAL_FAILURE(d.dial_out("5550123"));
    ASSERT_EQ(d.progress_after_rings(nullptr, 10000), RESULT_ANSWERED) << d.all_log() << peer.log();
    ASSERT_NO_FATAL_FAILURE(d.answered());
    ASSERT_EQ(d.call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
    // The speech as the program sends it, then the message tone.
    EXPECT_EQ(d.call(REQ_SPEAK, SPEECH_ID, {2}, marked({"Hello,", "this", "is", "a", "relay", "call."})), ST_OK);
    EXPECT_EQ(d.call(REQ_DETECT, SPEECH_ID), ST_AGAIN);
    EXPECT_EQ(d.call(REQ_TONE, LINE_ID, {1200, 1200, 100, 0, 0}), ST_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    {
        std::lock_guard<std::mutex> l(d.seen.m);
        EXPECT_EQ(d.seen.progress, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
    }
    peer.type("43*");
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.keys.size() >= 3; }, 8000)) << peer.log();
    EXPECT_EQ(keys_text(d.heard().keys), "43*");
    d.hang_up();
    EXPECT_TRUE(eventually([&] { return peer.log().find("terminated") != std::string::npos; }) ||
                peer.log().find("closed") != std::string::npos)
        << peer.log();
    peer.peer->stop();  // baresip writes its recordings out as it ends

    // baresip's recording of what it heard holds the speech and the tone.
    std::vector<int16_t> heard;
    for (auto& f : std::filesystem::directory_iterator(peer.dir.path))
        if (f.path().string().find("-dec.wav") != std::string::npos) heard = read_wav(f.path().string());
    ASSERT_FALSE(heard.empty()) << peer.log();
    Heard20 h = frames_of(heard, 1200);
    EXPECT_GT(h.speech, 25) << "speech frames";  // half a second and more of speech
    EXPECT_GE(h.tone, 30) << "tone frames";      // about a second of 1200 Hz
    // sonakern's own recording: what it sent on the left, what it heard on the right.
    std::vector<int16_t> both;
    int channels = 0;
    EXPECT_TRUE(eventually([&] {
        for (auto& f : std::filesystem::directory_iterator(recordings.path)) both = read_wav(f.path().string(), &channels);
        return !both.empty();
    }));
    EXPECT_EQ(channels, 2);
    std::vector<int16_t> sent;
    for (size_t i = 0; i + 1 < both.size(); i += 2) sent.push_back(both[i]);
    Heard20 mine = frames_of(sent, 1200);
    EXPECT_GT(mine.speech, 25);
    EXPECT_GE(mine.tone, 30);
    EXPECT_GT(d.far_samples.load(), 8000u);  // the far end's audio reached the listener
}

// Speech after silence starts between the stream's 20 ms ticks, its first packet marked: baresip's
// jitter buffer plays every talkspurt whole, as many frames of speech as the line sent.
TEST(SipBaresip, TalkspurtsStartedBetweenTicksArePlayedWhole) {
    Baresip peer;
    NEED_PEER(peer, "baresip");
    std::string error;
    auto engine = make_espeak_engine(&error);
    ASSERT_NE(engine, nullptr) << error;
    TempDir recordings;
    SipDaemon d(loopback_config(free_port(), peer.peer_address()), std::move(engine), recordings.path);
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_NO_FATAL_FAILURE(d.dial_out("5550123"));
    ASSERT_EQ(d.progress_after_rings(nullptr, 10000), RESULT_ANSWERED) << d.all_log() << peer.log();
    ASSERT_NO_FATAL_FAILURE(d.answered());
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500'000 + 7'300 * i));  // a new phase each time
        EXPECT_EQ(d.call(REQ_SPEAK, SPEECH_ID, {2}, marked({"Yes,", "go", "ahead."})), ST_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }
    d.hang_up();
    EXPECT_TRUE(eventually([&] { return peer.log().find("terminated") != std::string::npos; }) ||
                peer.log().find("closed") != std::string::npos)
        << peer.log();
    peer.peer->stop();
    std::vector<int16_t> heard;
    for (auto& f : std::filesystem::directory_iterator(peer.dir.path))
        if (f.path().string().find("-dec.wav") != std::string::npos) heard = read_wav(f.path().string());
    ASSERT_FALSE(heard.empty()) << peer.log();
    std::vector<int16_t> both;
    EXPECT_TRUE(eventually([&] {
        for (auto& f : std::filesystem::directory_iterator(recordings.path)) both = read_wav(f.path().string());
        return !both.empty();
    }));
    std::vector<int16_t> sent;
    for (size_t i = 0; i + 1 < both.size(); i += 2) sent.push_back(both[i]);
    const int mine = frames_of(sent, 1200).speech, theirs = frames_of(heard, 1200).speech;
    EXPECT_GT(mine, 3 * 15) << "speech frames sent";
    // A frame or so each time where a talkspurt falls across the 20 ms windows counted.
    EXPECT_GE(theirs, mine - 3) << "speech frames sent " << mine << ", played " << theirs;
}

// baresip calls the line: the program hears rings and learns the caller's number and display
// name, answers, gets the keys, and the far end's BYE as a possible hang-up.
TEST(SipBaresip, ACallInRingsIsAnsweredKeysAndHangsUp) {
    Baresip peer("5550199", {}, "Ann Lee");
    NEED_PEER(peer, "baresip");
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, peer.peer_address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    peer.command("/dial sip:sonakern@" + test_address() + ":" + std::to_string(port));
    ASSERT_TRUE(d.wait([](const Heard& h) { return h.rings > 0; }, 8000)) << d.all_log() << peer.log();
    ASSERT_EQ(d.call(REQ_CALLER, LINE_ID), ST_OK);
    EXPECT_EQ(d.last.words[0], 7);
    EXPECT_EQ(d.last.text, "5550199Ann Lee");
    ASSERT_NO_FATAL_FAILURE(d.prepare_line());
    ASSERT_TRUE(d.go_off_hook());
    ASSERT_NO_FATAL_FAILURE(d.init_line_events());
    ASSERT_EQ(d.call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
    EXPECT_TRUE(eventually([&] { return peer.log().find("established") != std::string::npos; }, 8000)) << peer.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    peer.type("9#");
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.keys.size() >= 2; }, 8000)) << peer.log();
    EXPECT_EQ(keys_text(d.heard().keys), "9#");
    peer.command("/hangup");
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.hang_ups > 0; }, 8000)) << d.all_log() << peer.log();
    d.hang_up();
}

// A key pressed while the program speaks (keys masked, as during its speech): the key's RFC 4733
// event is far-end activity, which stops the speech, and once the program enables keys again it
// is reported as a key, once.
TEST(SipBaresip, AKeyPressedDuringTheSpeechIsReportedAsAKeyOnce) {
    Baresip peer;
    NEED_PEER(peer, "baresip");
    SipDaemon d(loopback_config(free_port(), peer.peer_address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_NO_FATAL_FAILURE(d.dial_out("5550123"));
    ASSERT_EQ(d.progress_after_rings(nullptr, 10000), RESULT_ANSWERED) << d.all_log() << peer.log();
    ASSERT_NO_FATAL_FAILURE(d.answered());  // mask 5: activity and hang-ups, no keys
    EXPECT_TRUE(eventually([&] { return peer.log().find("established") != std::string::npos; }, 8000)) << peer.log();
    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i) words.push_back("word" + std::to_string(i));
    ASSERT_EQ(d.call(REQ_SPEAK, SPEECH_ID, {2}, marked(words)), ST_OK);
    ASSERT_TRUE(d.wait([](const Heard& h) { return h.progress.size() >= 3; }, 8000)) << d.all_log();
    peer.type("7");
    // The handler stopped the speech and enabled keys (6): the key is there, once.
    EXPECT_EQ(d.call(REQ_DETECT, SPEECH_ID), ST_ABANDON);
    EXPECT_TRUE(d.wait([](const Heard& h) { return !h.keys.empty(); }, 8000)) << d.all_log() << peer.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Heard h = d.heard();
    EXPECT_EQ(keys_text(h.keys), "7");
    EXPECT_GE(h.activity, 1);
    EXPECT_LT(h.progress.size(), words.size());
    // A key after the speech is a key as always.
    peer.type("#");
    EXPECT_TRUE(d.wait([](const Heard& heard) { return heard.keys.size() >= 2; }, 8000)) << peer.log();
    EXPECT_EQ(keys_text(d.heard().keys), "7#");
    d.hang_up();
}

// The far end's voice over SIP: reported as it starts and as it ends, to a program registered for
// the voice bit. baresip says a second and a half of something after a second of quiet.
TEST(SipBaresip, TheFarEndsVoiceIsReportedAsItStartsAndEnds) {
    std::vector<int16_t> voice(8000 * 4, 0);
    for (size_t i = 8000; i < 8000 + 12000; ++i) {
        const double t = double(i) / 8000;
        const double syllables = 0.6 + 0.4 * std::sin(2 * M_PI * 4 * t);  // no single steady tone
        voice[i] = static_cast<int16_t>(syllables * (3000 * std::sin(2 * M_PI * 310 * t) +
                                                     2500 * std::sin(2 * M_PI * 1130 * t) +
                                                     2000 * std::sin(2 * M_PI * 2270 * t)));
    }
    Baresip peer("5550123", voice);
    NEED_PEER(peer, "baresip");
    SipDaemon d(loopback_config(free_port(), peer.peer_address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_NO_FATAL_FAILURE(d.dial_out("5550123"));
    ASSERT_EQ(d.progress_after_rings(nullptr, 10000), RESULT_ANSWERED) << d.all_log() << peer.log();
    ASSERT_NO_FATAL_FAILURE(d.answered());
    ASSERT_EQ(d.call(REQ_HANDLER, LINE_ID, {LINE_VOICE, 2, 6, 0}), ST_OK);
    ASSERT_EQ(d.call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.voice.size() >= 2; }, 10000)) << d.all_log();
    EXPECT_EQ(d.heard().voice, (std::vector<bool>{true, false})) << d.all_log();
    d.hang_up();
}

#ifdef ZOR_HAVE_SPEECH_RUNTIME
// A caller over SIP who simply talks: baresip sends a sentence as G.711 speech, and the driver
// captions it; the words read are the sentence's.
TEST(SipBaresip, WhatTheFarEndSaysIsCaptioned) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::string model = (cache && *cache ? std::string(cache) : std::string(std::getenv("HOME")) + "/.cache") +
                              "/zoravox/captions/whisper-tiny.en";
    std::string error;
    auto recognizer = load_recognizer(model, &error);
    ASSERT_TRUE(recognizer) << error << " (scripts/setup.sh fetches the test model)";
    std::vector<int16_t> said;
    ASSERT_TRUE(synthesize_far_voice("please call the doctor tomorrow morning about the results", FAR_VOICE_DEFAULT,
                                     said, &error)) << error;
    std::vector<int16_t> voice(8000 * 2, 0);  // two seconds after the answer, then the sentence
    voice.insert(voice.end(), said.begin(), said.end());
    Baresip peer("5550123", voice);
    NEED_PEER(peer, "baresip");
    SipDaemon d(loopback_config(free_port(), peer.peer_address()));
    ASSERT_TRUE(d.started) << d.start_error;
    d.daemon->set_recognizer(std::move(recognizer));
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_NO_FATAL_FAILURE(d.dial_out("5550123"));
    ASSERT_EQ(d.progress_after_rings(nullptr, 10000), RESULT_ANSWERED) << d.all_log() << peer.log();
    ASSERT_NO_FATAL_FAILURE(d.answered());
    std::string final_text;
    EXPECT_TRUE(eventually([&] {
        for (;;) {
            if (d.call(REQ_READ_CAPTION, LINE_ID) != ST_OK || !(d.last.words[0] & CAPTION_TEXT)) return false;
            if (d.last.words[0] & CAPTION_FINAL) {
                final_text = d.last.text;
                return true;
            }
        }
    }, 30000)) << d.all_log();
    std::string words;
    for (char c : final_text) words.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    int found = 0;
    for (const char* w : {"call", "doctor", "tomorrow", "morning", "results"}) found += words.find(w) != std::string::npos;
    EXPECT_GE(found, 4) << final_text;
    d.hang_up();
}
#endif

}  // namespace
}  // namespace sonakern::testing

namespace sonakern::testing {
namespace {

// A sipp scenario that answers one INVITE: `script` is what it does after the INVITE, in
// sipp's own XML, with the usual response headers at hand as HEADERS.
std::string uas_scenario(const std::string& script) {
    const std::string headers = "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]SIPpTag01[call_number]\n"
                                "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:[local_ip]:[local_port];transport=[transport]>\n";
    std::string s = script;
    for (size_t at; (at = s.find("HEADERS")) != std::string::npos;) s.replace(at, 7, headers);
    // The caller's From header, kept only when a request in the dialog needs it.
    std::string keep;
    if (s.find("[$caller]") != std::string::npos)
        keep += "<ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" assign_to=\"caller\"/>";
    if (s.find("[$invite]") != std::string::npos)
        keep += "<ereg regexp=\"[0-9]+\" search_in=\"hdr\" header=\"CSeq:\" assign_to=\"invite\"/>";
    if (!keep.empty()) keep = "  <action>" + keep + "</action>\n";
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"zoravox\">\n"
           "<recv request=\"INVITE\" rrs=\"true\">\n" + keep + "</recv>\n" + s + "</scenario>\n";
}

std::string response(int code, const std::string& reason, bool sdp = false) {
    std::string r = "<send><![CDATA[\nSIP/2.0 " + std::to_string(code) + " " + reason + "\nHEADERS";
    if (sdp)
        r += "Content-Type: application/sdp\nContent-Length: [len]\n\nv=0\no=user1 53655765 2353687637 IN IP[local_ip_type] [local_ip]\n"
             "s=-\nc=IN IP[media_ip_type] [media_ip]\nt=0 0\nm=audio [media_port] RTP/AVP 0 101\n"
             "a=rtpmap:0 PCMU/8000\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\n";
    else
        r += "Content-Length: 0\n";
    return r + "]]></send>\n";
}

// A request sipp sends in the dialog it answered.
std::string in_dialog(const std::string& method, const std::string& type, const std::string& body) {
    return "<send retrans=\"500\"><![CDATA[\n" + method + " [next_url] SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:5550123@[local_ip]:[local_port]>;tag=[pid]SIPpTag01[call_number]\n"
           "To:[$caller]\n[last_Call-ID:]\nCSeq: [cseq] " + method + "\n"
           "Contact: <sip:[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
           (type.empty() ? "" : "Content-Type: " + type + "\n") + "Content-Length: [len]\n\n" + body +
           "]]></send>\n<recv response=\"200\"/>\n";
}

// sipp answering one call by the scenario, on a port of its own.
class Sipp {
public:
    explicit Sipp(const std::string& scenario) {
        port = free_port();
        std::string bin = which("sipp");
        if (bin.empty()) return;
        std::string file = dir.file("scenario.xml", uas_scenario(scenario));
        peer = std::make_unique<Peer>(std::vector<std::string>{bin, "-sf", file, "-i", test_address(), "-p",
                                                               std::to_string(port), "-mp", std::to_string(free_port()),
                                                               "-m", "1", "-nostdin", "-timeout", "30s",
                                                               "-trace_err", "-trace_msg"},
                                      dir.path + "/log", dir.path);
        ready = eventually([&] { return peer->running(); }, 500);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ready = ready && peer->running();
    }
    // sipp's exit status once the call is over: 0 when the whole scenario went as written.
    int finished(int ms = 15000) { return peer ? peer->wait(ms) : -1; }
    std::string messages() {
        std::string all;
        for (auto& f : std::filesystem::directory_iterator(dir.path))
            if (f.path().extension() == ".log") all += read_text(f.path().string());
        return all + read_text(dir.path + "/log");
    }
    std::string address() const { return test_address() + ":" + std::to_string(port); }
    std::string log() { return messages(); }

    TempDir dir;
    uint16_t port = 0;
    std::unique_ptr<Peer> peer;
    bool ready = false;
};

// What the program's answer wait ends with for each final answer of the called side.
TEST(SipSipp, FinalAnswersAreCallProgressResults) {
    struct Case {
        int code;
        const char* reason;
        int result;  // the first result other than ringing; -1: none (nothing detected)
    };
    const std::vector<Case> cases = {
        {486, "Busy Here", RESULT_BUSY},
        {600, "Busy Everywhere", RESULT_BUSY},
        {503, "Service Unavailable", RESULT_CIRCUITS_BUSY},
        {404, "Not Found", RESULT_NOTHING},
        {480, "Temporarily Unavailable", RESULT_NOTHING},
    };
    for (const Case& c : cases) {
        Sipp sipp(response(180, "Ringing") + "<pause milliseconds=\"300\"/>\n" + response(c.code, c.reason) +
                  "<recv request=\"ACK\"/>\n");
        NEED_PEER(sipp, "sipp");
        SipDaemon d(loopback_config(free_port(), sipp.address()));
        ASSERT_TRUE(d.started) << d.start_error;
        ASSERT_NO_FATAL_FAILURE(d.open_driver());
        ASSERT_NO_FATAL_FAILURE(d.dial_out("5550123"));
        int r = d.detect(75, 70, 1, 1, 9000);
        while (r == RESULT_RINGING) r = d.detect(75, 70, 1, 1, 9000);
        EXPECT_EQ(r, c.result) << c.code << "\n" << d.all_log();
        EXPECT_EQ(sipp.finished(), 0) << c.code << "\n" << sipp.messages();
        d.hang_up();
    }
}

// The program hangs up while the far end rings: the INVITE is cancelled.
TEST(SipSipp, HangingUpWhileRingingCancels) {
    std::string terminated = response(487, "Request Terminated");
    terminated.replace(terminated.find("HEADERS"), 7,
                       "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]SIPpTag01[call_number]\n"
                       "[last_Call-ID:]\nCSeq: [$invite] INVITE\n");
    Sipp sipp(response(180, "Ringing") + "<recv request=\"CANCEL\"/>\n" + response(200, "OK") + terminated +
              "<recv request=\"ACK\"/>\n");
    NEED_PEER(sipp, "sipp");
    SipDaemon d(loopback_config(free_port(), sipp.address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_NO_FATAL_FAILURE(d.dial_out("5550123"));
    EXPECT_EQ(d.detect(75, 70, 1, 1, 9000), RESULT_RINGING);
    d.hang_up();
    EXPECT_EQ(sipp.finished(), 0) << sipp.messages();
}

// Early media (183 with a description), then the answer; keys from the scenario's own RFC 2833
// recording and by SIP INFO reach the program once each; the far end hangs up with BYE.
TEST(SipSipp, EarlyMediaThenKeysByEventsAndInfoThenBye) {
    const std::string pcap = "/usr/share/sip-tester/dtmf_2833_5.pcap";
    if (::access(pcap.c_str(), R_OK) != 0) GTEST_SKIP() << "sipp's recordings are not installed";
    Sipp sipp(response(183, "Session Progress", true) + "<pause milliseconds=\"500\"/>\n" +
              response(200, "OK", true) + "<recv request=\"ACK\"/>\n" +
              "<pause milliseconds=\"1000\"/>\n<nop><action><exec play_pcap_audio=\"" + pcap + "\"/></action></nop>\n"
              "<pause milliseconds=\"1500\"/>\n" +
              in_dialog("INFO", "application/dtmf-relay", "Signal=7\nDuration=160\n") +
              in_dialog("INFO", "application/dtmf-relay", "Signal=11\nDuration=160\n") +
              "<pause milliseconds=\"500\"/>\n" + in_dialog("BYE", "", ""));
    NEED_PEER(sipp, "sipp");
    SipDaemon d(loopback_config(free_port(), sipp.address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_NO_FATAL_FAILURE(d.dial_out("5550123"));
    int r = d.detect(75, 70, 1, 1, 9000);
    while (r == RESULT_RINGING) r = d.detect(75, 70, 1, 1, 9000);
    ASSERT_EQ(r, RESULT_ANSWERED) << d.all_log() << sipp.messages();
    EXPECT_TRUE(d.logged("early media"));
    ASSERT_NO_FATAL_FAILURE(d.answered());
    ASSERT_EQ(d.call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.hang_ups > 0; }, 12000)) << d.all_log() << sipp.messages();
    EXPECT_EQ(keys_text(d.heard().keys), "57#");
    EXPECT_EQ(sipp.finished(), 0) << sipp.messages();
    d.hang_up();
}

}  // namespace
}  // namespace sonakern::testing

namespace sonakern::testing {
namespace {

// kamailio as a registrar that asks for digest authentication, the password "s3cret".
class Kamailio {
public:
    Kamailio() {
        port = free_port();
        std::string bin = which("kamailio");
        if (bin.empty()) return;
        std::string cfg = "#!KAMAILIO\ndebug=2\nlog_stderror=yes\nfork=yes\nchildren=1\ntcp_children=1\n"
                          "disable_tcp=yes\nlisten=udp:" + test_address() + ":" + std::to_string(port) + "\n"
                          "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
                          "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"pv.so\"\n"
                          "loadmodule \"xlog.so\"\nloadmodule \"auth.so\"\nloadmodule \"usrloc.so\"\n"
                          "loadmodule \"registrar.so\"\n"
                          "modparam(\"registrar\", \"min_expires\", 5)\n"
                          "request_route {\n"
                          "  if (method == \"REGISTER\") {\n"
                          "    if (!pv_auth_check(\"$fd\", \"s3cret\", \"0\", \"1\")) {\n"
                          "      xlog(\"L_ERR\", \"CHALLENGED $fu\\n\");\n"
                          "      auth_challenge(\"$fd\", \"0\");\n      exit;\n    }\n"
                          "    if (!save(\"location\")) { sl_reply_error(); exit; }\n"
                          "    xlog(\"L_ERR\", \"REGISTERED $fu\\n\");\n    exit;\n  }\n"
                          "  sl_send_reply(\"404\", \"Not here\");\n}\n";
        std::string file = dir.file("kamailio.cfg", cfg);
        peer = std::make_unique<Peer>(std::vector<std::string>{bin, "-f", file, "-DD", "-E", "-Y", dir.path,
                                                               "-P", dir.path + "/pid", "-w", dir.path},
                                      dir.path + "/log", dir.path);
        ready = eventually([&] { return log().find("INFO") != std::string::npos; }, 5000) && peer->running();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::string log() { return read_text(dir.path + "/log"); }
    int count(const std::string& what) {
        std::string l = log();
        int n = 0;
        for (size_t at = 0; (at = l.find(what, at)) != std::string::npos; at += what.size()) ++n;
        return n;
    }
    std::string address() const { return test_address() + ":" + std::to_string(port); }

    TempDir dir;
    uint16_t port = 0;
    std::unique_ptr<Peer> peer;
    bool ready = false;
};

TEST(SipKamailio, AWrongPasswordIsRefusedARightOneRegistersAndRefreshes) {
    Kamailio registrar;
    NEED_PEER(registrar, "kamailio");
    SipConfig cfg = loopback_config(free_port(), "");
    cfg.registrar = registrar.address();
    cfg.user = "alice";
    cfg.domain = test_address();
    cfg.register_expires = 10;
    {
        cfg.password = "wrong";
        SipDaemon d(cfg);
        ASSERT_TRUE(d.started) << d.start_error;
        EXPECT_TRUE(eventually([&] { return d.logged("registration refused"); }, 8000)) << d.all_log() << registrar.log();
        EXPECT_FALSE(d.logged("registered as"));
        EXPECT_EQ(registrar.count("REGISTERED"), 0);
        EXPECT_EQ(d.all_log().find("wrong"), std::string::npos);  // the password is never logged
    }
    cfg.password = "s3cret";
    {
        // A realm set in the settings is the only one the password answers.
        cfg.realm = "elsewhere";
        cfg.local_port = free_port();
        SipDaemon d(cfg);
        ASSERT_TRUE(d.started) << d.start_error;
        EXPECT_TRUE(eventually([&] { return d.logged("registration refused"); }, 8000)) << d.all_log();
        EXPECT_FALSE(d.logged("registered as"));
        cfg.realm = "";
    }
    cfg.local_port = free_port();
    SipDaemon d(cfg);
    ASSERT_TRUE(d.started) << d.start_error;
    EXPECT_TRUE(eventually([&] { return d.logged("registered as sip:alice@"); }, 8000)) << d.all_log() << registrar.log();
    // The registration is refreshed before it runs out.
    EXPECT_TRUE(eventually([&] { return registrar.count("REGISTERED sip:alice@") >= 2; }, 15000)) << registrar.log();
    EXPECT_FALSE(d.logged("registration refused"));
    EXPECT_EQ(d.all_log().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace sonakern::testing

namespace sonakern::testing {
namespace {

size_t open_descriptors() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n;
}

size_t resident_kb() {
    std::ifstream in("/proc/self/statm");
    size_t pages = 0, rss = 0;
    in >> pages >> rss;
    return rss * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// Garbage and malformed messages, an offer of no codec we take, and RTP of the wrong kind: the
// line answers what it can, refuses the rest, and goes on; a flood of keys reaches the program
// no faster than its ring holds them; a far end that vanishes is a possible hang-up.
TEST(SipBadInput, TheLineSurvivesWhatPeersShouldNotSend) {
    uint16_t port = free_port();
    SipConfig cfg = loopback_config(port, test_address());
    cfg.rtp_timeout = 2;
    SipDaemon d(cfg);
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    RawCaller caller(port);
    for (const std::string& junk : {std::string("\x00\x01\x02garbage", 10), std::string("INVITE\r\n\r\n"),
                                    std::string("SIP/2.0 200 OK\r\n\r\n"),
                                    std::string("INVITE sip:x SIP/2.0\r\nVia: bad\r\nContent-Length: 99999\r\n\r\n"),
                                    std::string(3000, 'A')})
        caller.send_sip(junk);
    // No codec in common: 488, and the program hears nothing of it.
    caller.send_sip(caller.request("INVITE", 1, "", caller.sdp("96 97")));
    EXPECT_NE(caller.until("SIP/2.0 488").find("488 Not Acceptable"), std::string::npos);
    caller.send_sip(caller.request("ACK", 1, "x", "", "INVITE"));
    EXPECT_EQ(d.heard().rings, 0);

    // A good call, answered by the program.
    caller.send_sip(caller.request("INVITE", 2, "", caller.sdp("0 101\r\na=rtpmap:101 telephone-event/8000")));
    ASSERT_TRUE(d.wait([](const Heard& h) { return h.rings > 0; })) << d.all_log();
    ASSERT_NO_FATAL_FAILURE(d.prepare_line());
    ASSERT_TRUE(d.go_off_hook());
    ASSERT_NO_FATAL_FAILURE(d.init_line_events());
    ASSERT_EQ(d.call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
    std::string ok = caller.until("SIP/2.0 200");
    ASSERT_FALSE(ok.empty());
    caller.send_sip(caller.request("ACK", 2, RawCaller::to_tag(ok), "", "ack"));
    uint16_t media = RawCaller::media_port(ok);
    ASSERT_NE(media, 0);
    // Queued texts play one after the other on the SIP line too.
    for (const auto& text : {marked({"Hello."}, 1), marked({"This", "is"}, 2), marked({"a", "call."}, 4)})
        EXPECT_EQ(d.call(REQ_SPEAK, SPEECH_ID, {2}, text), ST_OK);
    EXPECT_EQ(d.call(REQ_DETECT, SPEECH_ID), ST_AGAIN);
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.finished >= 3; }));
    EXPECT_EQ(d.heard().progress, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
    RtpPacket p;
    p.ssrc = 99;
    std::vector<uint8_t> big(1400, 0x55), ev = {5, 0, 0, 160};
    uint16_t seq = 0;
    auto packet = [&](uint8_t pt, const uint8_t* payload, size_t n, uint32_t ts) {
        p.pt = pt;
        p.seq = seq++;
        p.timestamp = ts;
        p.payload = payload;
        p.size = n;
        return make_rtp(p);
    };
    caller.send_rtp(media, packet(96, big.data(), 160, 0));        // a payload type never agreed
    caller.send_rtp(media, packet(0, big.data(), big.size(), 0));  // too big for a packet of audio
    caller.send_rtp(media, {0x80, 0x00, 0x01});                    // truncated
    caller.send_rtp(media, packet(101, ev.data(), 2, 5));          // an event too short
    // A flood: a thousand key events, each new.
    for (uint32_t k = 0; k < 1000; ++k) {
        ev[0] = static_cast<uint8_t>(k % 10);
        caller.send_rtp(media, packet(101, ev.data(), ev.size(), 1000 + k * 160));
    }
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.keys.size() >= 200; }, 8000)) << d.heard().keys.size();
    // The far end is gone without a word: after the silence, a possible hang-up.
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.hang_ups > 0; }, 8000)) << d.all_log();
    EXPECT_LE(d.heard().keys.size(), 1000u);
    d.hang_up();
    EXPECT_FALSE(caller.until("BYE").empty());
}

// The caller the line reports for a From header: its display name and user part, as plain
// printable text whatever bytes they hold (control characters, terminal escapes, %-escapes).
TEST(SipBadInput, TheCallerIsPlainTextWhateverTheFromHolds) {
    const struct {
        std::string from_name, from_user, number, name;
    } cases[] = {
        {"\"Ann Lee\"", "5550199", "5550199", "Ann Lee"},
        {"", "alice", "alice", ""},
        {"\"\x1b[2J\x1b]0;owned\x07" "Eve \\\"E\\\"\"", "%1b[31m555%0d%0a0199", "[31m5550199", "[2J]0;ownedEve \"E\""},
        {"Bob\x01\x7f", "555%2d0100", "555-0100", "Bob"},
    };
    for (const auto& c : cases) {
        uint16_t port = free_port();
        SipDaemon d(loopback_config(port, test_address()));
        ASSERT_TRUE(d.started) << d.start_error;
        ASSERT_NO_FATAL_FAILURE(d.open_driver());
        ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
        RawCaller caller(port);
        caller.from = c.from_name + (c.from_name.empty() ? "" : " ") + "<sip:" + c.from_user + "@" + test_address() + ">";
        caller.send_sip(caller.request("INVITE", 1, "", caller.sdp("0")));
        ASSERT_TRUE(d.wait([](const Heard& h) { return h.rings > 0; })) << d.all_log();
        ASSERT_EQ(d.call(REQ_CALLER, LINE_ID), ST_OK);
        const size_t n = d.last.words[0];
        ASSERT_EQ(n + d.last.words[1], d.last.text.size());
        EXPECT_EQ(d.last.text.substr(0, n), c.number) << c.from_user;
        EXPECT_EQ(d.last.text.substr(n), c.name) << c.from_name;
        caller.send_sip(caller.request("CANCEL", 1, "", "", "INVITE"));
        caller.until("SIP/2.0 487");
    }
}

// Two hundred calls in and their cancels leave no descriptor and no memory behind.
TEST(SipBadInput, ManyCallsLeaveNothingBehind) {
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, test_address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    RawCaller caller(port);
    auto one_call = [&](int n) {
        caller.send_sip(caller.request("INVITE", n, "", caller.sdp("8")));
        ASSERT_FALSE(caller.until("SIP/2.0 180").empty()) << n;
        caller.send_sip(caller.request("CANCEL", n, "", "", "INVITE"));
        std::string terminated = caller.until("SIP/2.0 487");
        ASSERT_FALSE(terminated.empty()) << n;
        caller.send_sip(caller.request("ACK", n, RawCaller::to_tag(terminated), "", "INVITE"));
    };
    for (int n = 0; n < 20; ++n) ASSERT_NO_FATAL_FAILURE(one_call(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    size_t fds = open_descriptors(), kb = resident_kb();
    for (int n = 20; n < 220; ++n) ASSERT_NO_FATAL_FAILURE(one_call(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(open_descriptors(), fds);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer holds freed memory back on purpose; its leak check covers that build.)
    EXPECT_LT(resident_kb(), kb + 2048) << "memory grew over 200 calls";
#else
    (void)kb;
#endif
    EXPECT_GE(d.heard().rings, 1);
}

}  // namespace
}  // namespace sonakern::testing
