// A whole text call with the real programs: zorprog in a pseudo-terminal, sonakern on the SIP
// line, and the liblinphone test phone as the other person, who calls with real-time text and
// types. The screen shows the characters as they arrive (a mistyped one erased again), the line
// goes into the transcript as the other party's, the user's typing reaches the phone character
// by character (and its correction), the caller's hang-up ends the call, and the saved
// conversation holds the corrected line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "rtt_phone.h"
#include "sip_driver.h"
#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace sonakern::testing {
namespace {

using testing_rig::PtyTerminal;
using namespace testing_rig::keys;

std::string rows(PtyTerminal& t, int first, int last) {
    std::string all;
    for (int r = first; r <= last; ++r) all += t.row_text(r) + "\n";
    return all;
}

class TextCall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(phone.ready) << "the liblinphone test phone did not start: " << phone.log();
        ASSERT_TRUE(home.made_drive);
        port = free_port();
        ASSERT_TRUE(driver.start(home, port, phone.address())) << driver.log();
    }
    std::string driver_log() const { return driver.log(); }
    // The user starts the program and dials the phone from MAKE A CALL; it answers with text.
    void dial_the_phone(PtyTerminal& t) {
        ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
        ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
        ASSERT_TRUE(testing_rig::dial_from_make_a_call(t, "Sam Peer", "5550177")) << t.row_text(0) << t.row_text(24);
        ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 20000)) << t.row_text(0) << t.row_text(22) << driver_log();
        ASSERT_TRUE(phone.logged("text on")) << phone.log();
    }

    RttPhone phone;
    testing_rig::TestHome home{"rtt-call"};
    uint16_t port = 0;
    SipDriver driver;
};

TEST_F(TextCall, ThePhoneCallsWithTextTypesAndReadsTheUsersReply) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    phone.command("call sip:zoravox@" + test_address() + ":" + std::to_string(port));
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 15000)) << t.row_text(0) << driver_log();
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 15000)) << t.row_text(0) << driver_log();
    ASSERT_TRUE(phone.logged("text on")) << phone.log();
    // The status line says the call carries text, and the introduction tells the caller once.
    EXPECT_TRUE(t.wait_for(1, "Text Call", 5000)) << t.row_text(1);
    ASSERT_TRUE(t.wait_for_rows(3, 14, "text keyboard", 60000, 50)) << rows(t, 3, 14) << driver_log();

    // The caller types; the other party's area follows each character.
    phone.command("type hello how are yoi");
    std::set<std::string> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        std::string other = t.row_text(16);
        seen.insert(other);
        if (other.find("hello how are yoi") != std::string::npos) break;
        t.pump(30);
    }
    ASSERT_NE(t.row_text(16).find("hello how are yoi"), std::string::npos) << t.row_text(16) << phone.log();
    EXPECT_GT(seen.size(), 5u) << "the line grew a few characters at a time";
    // The mistyped character is erased and typed again.
    phone.command("type \\bu");
    ASSERT_TRUE(t.wait_for_rows(16, 16, "hello how are you", 10000, 50)) << t.row_text(16) << phone.log();
    // The line break puts the line into the transcript as the other party's.
    phone.command("type \\n");
    ASSERT_TRUE(t.wait_for_rows(3, 14, "OTHER: hello how are you", 10000, 50)) << rows(t, 3, 14);

    // The user's typing reaches the phone as it is typed, a correction with it; the
    // introduction is still being spoken.
    t.send("fine thankz");
    ASSERT_TRUE(eventually([&] { return phone.received() == "fine thankz"; }, 10000)) << phone.log();
    t.send("\x7f");
    t.send("s");
    ASSERT_TRUE(eventually([&] { return phone.received() == "fine thanks"; }, 10000)) << phone.log();
    EXPECT_NE(phone.log().find("got U+0008"), std::string::npos);

    t.pump(500);
    // The BYE is a certain hang-up: the call ends at once with the save question.
    phone.command("hangup");
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 15000)) << t.row_text(22);
    t.send("y");
    ASSERT_TRUE(t.wait_for(20, "Filename:"));
    t.send("Text1");
    ASSERT_TRUE(t.wait_for(24, "F10=Save"));
    t.send(F10);
    ASSERT_TRUE(t.wait_for(22, "The Conversation has been Saved.", 10000)) << t.row_text(22);
    const std::string file = read_text((home.zor_folder() / "TEXT1.CNV").string());
    EXPECT_NE(file.find("OTHER: hello how are you"), std::string::npos) << file;
    EXPECT_EQ(file.find("yoi"), std::string::npos) << file;
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000));
    t.send(F3);
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);
}

// A phone on a network with IPv6 offers its media there: the call is heard on the phone and
// outlasts the phone's media time-out, the text flows both ways, and the phone's hang-up ends it.
TEST_F(TextCall, APhoneOfferingIpv6MediaHearsTheCallAndIsNotCutOff) {
    TestIpv6 ipv6;
    if (!ipv6.add()) GTEST_SKIP() << "the test network takes no IPv6 address";
    // The line finds the host's IPv6 address as it starts.
    port = free_port();
    ASSERT_TRUE(driver.start(home, port, phone.address())) << driver.log();
    phone.command("ipv6");
    phone.command("nortp 3");
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    phone.command("call sip:zoravox@" + test_address() + ":" + std::to_string(port));
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 15000)) << t.row_text(0) << driver_log();
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 15000)) << t.row_text(0) << driver_log();
    ASSERT_TRUE(phone.logged("text on")) << phone.log();
    // Twice the phone's media time-out: it hears the line and keeps the call.
    EXPECT_FALSE(eventually([&] {
        t.pump(50);
        return phone.log().find("ended") != std::string::npos;
    }, 6000)) << phone.log() << driver_log();
    phone.command("audio");
    ASSERT_TRUE(phone.logged("audio packets")) << phone.log();
    const std::string l = phone.log();
    const size_t at = l.find("audio packets ");
    EXPECT_GT(std::stoul(l.substr(at + 14)), 200u) << l;
    EXPECT_NE(l.find(" over IPv6", at), std::string::npos) << l;
    phone.command("type still here");
    ASSERT_TRUE(t.wait_for_rows(16, 16, "still here", 10000, 50)) << t.row_text(16) << phone.log();
    t.send("me too");
    ASSERT_TRUE(eventually([&] { return phone.received() == "me too"; }, 10000)) << phone.log();
    phone.command("hangup");
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 15000)) << t.row_text(22);
    EXPECT_NE(t.row_text(18).find("The call was ended by the other phone."), std::string::npos) << t.row_text(18);
}

// A phone whose sound never reaches the line: the line gives the call up after its time-out, and
// the user is told why on the message line (nothing was said, so nothing is offered for saving).
TEST_F(TextCall, ACallWhoseSoundNeverComesSaysWhyItEnded) {
    port = free_port();
    ASSERT_TRUE(driver.start(home, port, phone.address(), "rtp_timeout = 3\n")) << driver.log();
    phone.command("lose 100");
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    phone.command("call sip:zoravox@" + test_address() + ":" + std::to_string(port));
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 15000)) << t.row_text(0) << driver_log();
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 15000)) << t.row_text(0) << driver_log();
    EXPECT_TRUE(t.wait_for(22, "The call was ended: no sound came from the other phone.", 20000))
        << rows(t, 0, 24) << driver_log();
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000)) << t.row_text(0);
}

// Zoravox dials the phone, which answers with text: the user types a reply and the phone receives
// it character by character, its correction too; the phone types back.
TEST_F(TextCall, ZoravoxCallsThePhoneAndTheUsersReplyArrivesAsTyped) {
    PtyTerminal t;
    ASSERT_NO_FATAL_FAILURE(dial_the_phone(t));
    EXPECT_TRUE(t.wait_for(1, "Text Call", 5000)) << t.row_text(1);
    t.send("I am typing");
    ASSERT_TRUE(eventually([&] { return phone.received() == "I am typing"; }, 10000)) << phone.log();
    for (int i = 0; i < 6; ++i) t.send("\x7f");
    t.send("reading");
    ASSERT_TRUE(eventually([&] { return phone.received() == "I am reading"; }, 10000)) << phone.log();
    const std::string l = phone.log();
    size_t reports = 0;
    for (size_t at = 0; (at = l.find("got U+", at)) != std::string::npos; at += 6) ++reports;
    EXPECT_EQ(reports, std::string("I am typing").size() + 6 + std::string("reading").size()) << l;
    phone.command("type ok");
    ASSERT_TRUE(t.wait_for_rows(16, 16, "ok", 10000, 50)) << t.row_text(16);
    phone.command("hangup");
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 15000)) << t.row_text(22);
}

// Past the introduction, in the free conversation: F6 speaks the typing lines and ends the line
// on the phone, and what the user types while the line plays them begins the next line there.
TEST_F(TextCall, F6InTheFreeConversationEndsTheLineOnThePhone) {
    PtyTerminal t;
    ASSERT_NO_FATAL_FAILURE(dial_the_phone(t));
    // The phone keys that it is the person called, and that it understood.
    ASSERT_TRUE(t.wait_for_rows(3, 14, "2 button", 60000, 50)) << rows(t, 3, 14);
    t.pump(1000);
    phone.command("keys *1");
    ASSERT_TRUE(t.wait_for_rows(3, 14, "repeat", 60000, 50)) << rows(t, 3, 14) << phone.log();
    t.pump(1000);
    phone.command("keys *");
    ASSERT_TRUE(t.wait_for_rows(3, 14, "to talk now", 60000, 50)) << rows(t, 3, 14) << phone.log();
    // The introduction ends with its speech: the notice of row 22 goes.
    ASSERT_TRUE(eventually([&] {
        t.pump(50);
        return t.row_text(22).find("SPEAKING") == std::string::npos;
    }, 20000)) << t.row_text(22);
    t.pump(1000);

    t.send("I am fine");
    ASSERT_TRUE(eventually([&] { return phone.received() == "I am fine"; }, 10000)) << phone.log();
    t.send(F6);
    t.send("and you");
    ASSERT_TRUE(eventually([&] { return phone.received() == "I am fine\nand you"; }, 10000))
        << rows(t, 0, 24) << "[" << phone.received() << "]" << phone.log();
    ASSERT_TRUE(t.wait_for_rows(3, 14, "ME: I am fine", 20000, 50)) << rows(t, 3, 14);
    EXPECT_TRUE(t.wait_for_rows(19, 19, "and you", 5000, 50)) << t.row_text(19);
    phone.command("hangup");
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 15000)) << t.row_text(22);
}

}  // namespace
}  // namespace sonakern::testing
