// A whole Zoravox call over SIP with the real programs: zorprog in a pseudo-terminal, sonakern
// on the SIP line, and baresip as the other person, calling Zoravox or called by it. It hears the
// introduction and keys its answers and a sentence that the program shows as words, hears the
// user's typed sentence, and hangs up; the conversation is saved.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "sip_driver.h"
#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace sonakern::testing {
namespace {

using testing_rig::PtyTerminal;
using namespace testing_rig::keys;

// The words of rows first..last as one text: the window's frame dropped, runs of blanks as one,
// so that a sentence wrapped over two rows is found.
std::string window_words(PtyTerminal& t, int first, int last) {
    std::string all;
    for (int r = first; r <= last; ++r) {
        std::string row = t.row_text(r);
        for (const char* frame : {"\xe2\x94\x82", "\xe2\x95\x91"})  // the box's sides
            for (size_t at; (at = row.find(frame)) != std::string::npos;) row.replace(at, 3, " ");
        all += " " + row;
    }
    std::string words;
    for (char c : all)
        if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
    return words;
}

bool screen_has(PtyTerminal& t, int first, int last, const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (window_words(t, first, last).find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        t.pump(100);
    }
}

// Waits until the window's text ends (or, `ends` false, no longer ends) with `text`.
bool window_ends(PtyTerminal& t, const std::string& text, bool ends, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::string w = window_words(t, 3, 14);
        while (!w.empty() && w.back() == ' ') w.pop_back();
        bool at_end = w.size() >= text.size() && w.compare(w.size() - text.size(), text.size(), text) == 0;
        if (at_end == ends) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        t.pump(50);
    }
}

constexpr int SPEECH_MS = 60000;

// baresip as the other person (answering by itself, number 5550177), and the voice driver on the
// SIP line, its settings in the user's own closed file, calling baresip's address directly.
class SipWholeCall : public ::testing::Test {
protected:
    void SetUp() override {
        if (!peer.peer) GTEST_SKIP() << "baresip is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE(peer.ready) << peer.log();
        ASSERT_TRUE(home.made_drive);
        port = free_port();
        ASSERT_TRUE(driver.start(home, port, peer.peer_address())) << driver.log();
    }
    std::string driver_log() const { return driver.log(); }

    // Once the introduction is over: baresip keys a sentence that the program shows as words,
    // the user types a reply and F6 speaks it, baresip hangs up, which ends the call, and the
    // user saves it under the name.
    void talk_hang_up_and_save(PtyTerminal& t, const std::string& name) {
        t.pump(1000);
        peer.type("43556*469*273*968**");
        ASSERT_TRUE(screen_has(t, 16, 17, "Hello how (are, ape) you.", 20000))
            << t.row_text(16) << t.row_text(17);
        t.send("I am fine thanks");
        ASSERT_TRUE(t.wait_for(19, "I am fine thanks"));
        t.send(F6);
        ASSERT_TRUE(screen_has(t, 3, 14, "ME: I am fine thanks", 20000));
        t.pump(1000);
        // The BYE is a certain hang-up: the call ends at once with the save question.
        peer.command("/hangup");
        ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
        t.send("y");
        ASSERT_TRUE(t.wait_for(20, "Filename:"));
        t.send(name);
        ASSERT_TRUE(t.wait_for(24, "F10=Save"));
        t.send(F10);
        ASSERT_TRUE(t.wait_for(22, "The Conversation has been Saved.", 10000)) << t.row_text(22);
    }
    // Back on the main menu, F3 and y end the program well.
    static void leave(PtyTerminal& t) {
        ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000));
        t.send(F3);
        ASSERT_TRUE(t.wait_for(22, "Type y or n."));
        t.send("y");
        EXPECT_EQ(t.wait_exit(), 0);
    }

    Baresip peer{"5550177"};
    testing_rig::TestHome home{"sip-call"};
    uint16_t port = 0;
    SipDriver driver;
};

TEST_F(SipWholeCall, BaresipCallsF10AnswersTheIntroductionKeysAndTheSavedConversation) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    peer.command("/dial sip:zoravox@" + test_address() + ":" + std::to_string(port));
    // The ring puts up the INCOMING CALL screen; F10 answers it.
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 15000)) << t.row_text(0);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 15000)) << t.row_text(0) << driver_log();
    ASSERT_TRUE(eventually([&] { return peer.log().find("established") != std::string::npos; }, 10000)) << peer.log();
    // The introduction, shown as it is spoken; the other person keys its answers.
    ASSERT_TRUE(screen_has(t, 3, 14, "I will repeat what I have said.", SPEECH_MS)) << window_words(t, 3, 14) << driver_log();
    // The first star asks for the script again; the second goes on.
    const std::string repeat = "I will repeat what I have said.";
    ASSERT_TRUE(window_ends(t, repeat, true, SPEECH_MS)) << window_words(t, 3, 14);
    peer.type("*");
    ASSERT_TRUE(window_ends(t, repeat, false, SPEECH_MS)) << window_words(t, 3, 14);
    ASSERT_TRUE(window_ends(t, repeat, true, SPEECH_MS)) << window_words(t, 3, 14);
    peer.type("*");
    ASSERT_TRUE(screen_has(t, 3, 14, "We can start to talk now.", SPEECH_MS)) << t.row_text(14);
    ASSERT_NO_FATAL_FAILURE(talk_hang_up_and_save(t, "Sip1"));
    const std::string file = read_text((home.zor_folder() / "SIP1.CNV").string());
    EXPECT_NE(file.find("ZOR: Hello."), std::string::npos) << file;
    EXPECT_NE(file.find("OTHER: Hello how (are, ape) you."), std::string::npos) << file;
    EXPECT_NE(file.find("ME: I am fine thanks"), std::string::npos) << file;
    ASSERT_NO_FATAL_FAILURE(leave(t));
    peer.peer->stop();
    // What baresip heard: the introduction and the answer, as the line's audio.
    std::vector<int16_t> heard;
    for (auto& f : std::filesystem::directory_iterator(peer.dir.path))
        if (f.path().string().find("-dec.wav") != std::string::npos) heard = read_wav(f.path().string());
    double energy = 0;
    for (int16_t s : heard) energy += double(s) * s;
    EXPECT_GT(heard.size(), 8000u * 5);
    EXPECT_GT(std::sqrt(energy / std::max<size_t>(1, heard.size())), 200.0);
}

// Zoravox dials: MAKE A CALL with baresip's number, F10; baresip answers by itself, hears the
// introduction with the name of the person called, keys that it is that person, keys a sentence
// that the program shows as words, hears the user's typed sentence, and hangs up; the
// conversation is saved.
TEST_F(SipWholeCall, ZoravoxDialsBaresipWhoAnswersKeysHearsAndHangsUp) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    ASSERT_TRUE(testing_rig::dial_from_make_a_call(t, "Sam Peer", "5550177")) << t.row_text(0) << t.row_text(24);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 20000)) << t.row_text(0) << t.row_text(22) << driver_log();
    ASSERT_TRUE(eventually([&] { return peer.log().find("established") != std::string::npos; }, 10000))
        << peer.log();
    ASSERT_TRUE(screen_has(t, 3, 14, "press the star button, and then the 1 button.", SPEECH_MS))
        << window_words(t, 3, 14) << driver_log();
    ASSERT_TRUE(screen_has(t, 3, 14, "and then the 2 button.", SPEECH_MS)) << window_words(t, 3, 14);
    t.pump(1000);
    peer.type("*");
    t.pump(400);
    peer.type("1");
    ASSERT_TRUE(screen_has(t, 3, 14, "I will repeat what I have said.", SPEECH_MS)) << window_words(t, 3, 14);
    t.pump(1000);
    peer.type("*");
    ASSERT_TRUE(screen_has(t, 3, 14, "We can start to talk now.", SPEECH_MS)) << window_words(t, 3, 14);
    ASSERT_NO_FATAL_FAILURE(talk_hang_up_and_save(t, "Sip2"));
    const std::string file = read_text((home.zor_folder() / "SIP2.CNV").string());
    EXPECT_NE(file.find("Sam Peer"), std::string::npos) << file;
    EXPECT_NE(file.find("OTHER: Hello how (are, ape) you."), std::string::npos) << file;
    EXPECT_NE(file.find("ME: I am fine thanks"), std::string::npos) << file;
    ASSERT_NO_FATAL_FAILURE(leave(t));
}

// Another SIP phone is called by its address in the number field, with no settings for it: the
// driver's settings name no domain, and the call goes to the address as typed. When baresip hangs
// up, the reason stands above the save question. An address the driver will not call (with a
// parameter) is refused with its reason, and nothing is sent.
TEST_F(SipWholeCall, ZoravoxDialsBaresipByItsSipAddressWithNoSettingsForIt) {
    port = free_port();
    ASSERT_TRUE(driver.start(home, port, "")) << driver.log();
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    const std::string address = "sip:5550177@" + peer.peer_address();
    ASSERT_TRUE(testing_rig::dial_from_make_a_call(t, "Sam Peer", address)) << t.row_text(0) << t.row_text(24);
    ASSERT_TRUE(t.wait_for(22, "Calling " + address + " ...", 10000)) << t.row_text(22) << driver_log();
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 20000)) << t.row_text(0) << t.row_text(22) << driver_log();
    ASSERT_TRUE(eventually([&] { return peer.log().find("established") != std::string::npos; }, 10000))
        << peer.log();
    EXPECT_NE(driver_log().find("calling " + address), std::string::npos) << driver_log();
    ASSERT_TRUE(screen_has(t, 3, 14, "press the star button, and then the 1 button.", SPEECH_MS))
        << window_words(t, 3, 14) << driver_log();
    t.pump(1000);
    peer.type("*");
    t.pump(400);
    peer.type("1");
    ASSERT_TRUE(screen_has(t, 3, 14, "I will repeat what I have said.", SPEECH_MS)) << window_words(t, 3, 14);
    t.pump(1000);
    peer.type("*");
    ASSERT_TRUE(screen_has(t, 3, 14, "We can start to talk now.", SPEECH_MS)) << window_words(t, 3, 14);
    t.pump(1000);
    peer.type("43556*");
    ASSERT_TRUE(screen_has(t, 16, 17, "Hello", 20000)) << t.row_text(16);
    peer.command("/hangup");
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
    EXPECT_NE(t.row_text(18).find("The call was ended by the other phone."), std::string::npos) << t.row_text(18);
    t.send("n");
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000)) << t.row_text(0);

    const size_t calls_before = peer.log().size();
    ASSERT_TRUE(testing_rig::dial_from_make_a_call(t, "Sam Peer", "sip:5550177@" + test_address() + ";maddr=x"));
    ASSERT_TRUE(t.wait_for(22, "That SIP address can not be called -- Hang up and type sip:user@host:port.", 10000))
        << t.row_text(22) << driver_log();
    EXPECT_NE(driver_log().find("a dialled SIP address refused"), std::string::npos) << driver_log();
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "MAKE A CALL", 10000)) << t.row_text(0);
    EXPECT_EQ(peer.log().find("incoming call", calls_before), std::string::npos) << peer.log();
    t.send(F3);
    ASSERT_NO_FATAL_FAILURE(leave(t));
}

// A SIP address with an IPv6 host in brackets is called from the host's IPv6 address, though the
// line listens on IPv4: baresip on IPv6 only answers it.
TEST(SipAddress, AnIpv6HostInBracketsIsCalled) {
    if (which("baresip").empty()) GTEST_SKIP() << "baresip is not installed (scripts/setup.sh installs it)";
    TestIpv6 ipv6;
    if (!ipv6.add()) GTEST_SKIP() << "the test network takes no IPv6 address";
    const std::string v6 = TestIpv6::address();
    Baresip peer{"5550177", {}, "", "[" + v6 + "]"};
    ASSERT_TRUE(peer.ready) << peer.log();
    testing_rig::TestHome home{"sip-v6"};
    ASSERT_TRUE(home.made_drive);
    SipDriver driver;
    ASSERT_TRUE(driver.start(home, free_port(), "")) << driver.log();
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    const std::string address = "sip:5550177@" + peer.peer_address();
    ASSERT_TRUE(testing_rig::dial_from_make_a_call(t, "Sam Peer", address)) << t.row_text(24);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 20000)) << t.row_text(22) << driver.log();
    ASSERT_TRUE(eventually([&] { return peer.log().find("established") != std::string::npos; }, 10000))
        << peer.log() << driver.log();
    EXPECT_NE(driver.log().find("calling " + address), std::string::npos) << driver.log();
    peer.command("/hangup");
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 20000)) << t.row_text(0) << t.row_text(22);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);
}

// The README's way to try the SIP line, as written: the softphone script in one terminal and
// `ZOR_LINE=sip make run` (its start script) in another, on a home where the simulated driver is
// loaded already; a call to 5550100 is answered by the softphone.
TEST(SipRecipe, TheSoftphoneScriptAndZorLineSipMakeACall) {
    if (which("baresip").empty()) GTEST_SKIP() << "baresip is not installed (scripts/setup.sh installs it)";
    testing_rig::TestHome home{"sip-recipe"};
    ASSERT_TRUE(home.made_drive);
    const std::string config = (home.home / ".config").string();
    const uint16_t phone_port = free_port(), line_port = free_port();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("ZOR_SOFTPHONE_AUDIO", "file", 1);
    ::setenv("ZOR_SOFTPHONE_PORT", std::to_string(phone_port).c_str(), 1);
    ::setenv("ZOR_SIP_LINE_PORT", std::to_string(line_port).c_str(), 1);
    const std::string phone_log = (home.home / "softphone.log").string();
    Peer phone({std::string(ZOR_SOURCE_DIR) + "/scripts/sip-softphone.sh"}, phone_log);
    ASSERT_TRUE(eventually([&] { return read_text(phone_log).find("baresip is ready") != std::string::npos; },
                           60000))
        << read_text(phone_log);
    auto env = home.env();
    env["XDG_CONFIG_HOME"] = config;
    env["ZOR_LINE"] = "sip";
    env["ZOR_BUILD_DIR"] = ZOR_BINARY_DIR;
    struct Stop {
        std::string socket;
        ~Stop() { std::system((std::string(ZOR_BINARY_DIR) + "/bin/sonakern --stop --socket " + socket + " >/dev/null").c_str()); }
    } stop{home.driver_socket()};
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_SOURCE_DIR) + "/scripts/run.sh", env));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    t.send("M");
    ASSERT_TRUE(t.wait_for(0, "MAKE A CALL")) << t.row_text(0);
    t.send("Soft Phone\r5550100");
    ASSERT_TRUE(t.wait_for(24, "F10=Dial Number")) << t.row_text(24);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 20000)) << t.row_text(0) << t.row_text(22);
    EXPECT_TRUE(eventually([&] { return read_text(phone_log).find("established") != std::string::npos; }, 10000))
        << read_text(phone_log);
    int status = -1;
    FILE* p = ::popen((std::string(ZOR_BINARY_DIR) + "/bin/sonakern --status --socket " +
                       home.driver_socket()).c_str(), "r");
    char text[256] = {};
    if (p) {
        std::fgets(text, sizeof text, p);
        status = ::pclose(p);
    }
    EXPECT_EQ(status, 0);
    EXPECT_NE(std::string(text).find("on the SIP line"), std::string::npos) << text;
    ::unsetenv("ZOR_SOFTPHONE_AUDIO");
    ::unsetenv("ZOR_SOFTPHONE_PORT");
    ::unsetenv("ZOR_SIP_LINE_PORT");
}

}  // namespace
}  // namespace sonakern::testing
