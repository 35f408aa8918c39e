// What a deaf user sees of a call, with the real programs: zorprog in a real (pseudo-)terminal,
// its own sonakern, and far-end phones (a scripted one and zorphone) on the far-end socket. Who is
// calling, named by the directory; a call that rang and was not answered, told on the main menu
// until a key; help on the conversation screen while the other party keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>

#include "support/far_end_phone.h"
#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

using testing_rig::PtyTerminal;
using testing_rig::ScriptedPhone;

using namespace testing_rig::keys;

constexpr int SPEECH_MS = 120000;
constexpr const char* F1 = "\033OP";

std::string screen(PtyTerminal& t) {
    std::string s;
    for (int r = 0; r < 25; ++r) s += t.row_text(r) + "\n";
    return s;
}

class CallerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.made_drive);
        ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
        ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
        ASSERT_TRUE(phone.connect(testing_rig::farend_socket(home)));
        ASSERT_TRUE(phone.wait_line("HELLO", 5000));
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "zorprog's screen:\n" << screen(t) << "the phone heard:" << phone.heard() << "\n";
    }
    // Robert Smith at 555-0188 in the directory.
    void add_robert() {
        t.send("c");
        ASSERT_TRUE(t.wait_for(0, "CHANGE LISTS")) << t.row_text(0);
        t.send("t");
        ASSERT_TRUE(t.wait_for(0, "CHANGE THE TELEPHONE DIRECTORY")) << t.row_text(0);
        t.send(F9);
        t.send("BOB\r");
        ASSERT_TRUE(t.wait_for(0, "ADD A DIRECTORY ENTRY")) << t.row_text(0);
        t.send("Robert Smith\r555-0188");
        ASSERT_TRUE(t.wait_for(24, "F10=Save"));
        t.send(F10);
        ASSERT_TRUE(t.wait_for(0, "CHANGE THE TELEPHONE DIRECTORY")) << t.row_text(0);
        t.send(F3);
        ASSERT_TRUE(t.wait_for(0, "CHANGE LISTS"));
        t.send(F3);
        ASSERT_TRUE(t.wait_for(0, "MAIN MENU"));
    }

    testing_rig::TestHome home{"caller-e2e"};
    PtyTerminal t;
    ScriptedPhone phone;
};

// zorphone calls as 5550188 and gives up: the INCOMING CALL screen names the caller by the
// directory, and the main menu tells of the missed call until a key is pressed there. A call
// answered by hand leaves no such notice.
TEST_F(CallerEndToEnd, TheCallerIsNamedAndAMissedCallIsToldUntilAKey) {
    ASSERT_NO_FATAL_FAILURE(add_robert());
    PtyTerminal zorphone;
    ASSERT_TRUE(zorphone.start(std::string(ZOR_BINARY_DIR) + "/bin/zorphone",
                               {"--no-audio", "--number", "5550188", "--name", "Bob"}, home.env()));
    ASSERT_TRUE(zorphone.wait_for(1, "Line: on hook", 5000)) << zorphone.row_text(1);
    zorphone.send("c");
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 10000)) << t.row_text(0);
    ASSERT_TRUE(t.wait_for(5, "Call from Robert Smith (5550188)", 5000)) << t.row_text(5);
    EXPECT_EQ(t.cell(5, static_cast<int>(t.row_text(5).find("Call from"))).fg, 15);
    zorphone.send("h");
    // Seven seconds after the last ring the screen goes; the menu says whose call was missed.
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 15000)) << t.row_text(0);
    ASSERT_TRUE(t.wait_for(22, "Missed call from Robert Smith (5550188) at ", 5000)) << t.row_text(22);
    EXPECT_NE(t.row_text(22).find("m."), std::string::npos) << t.row_text(22);
    // It stands while the menu waits; a key on the menu ends it.
    t.pump(1500);
    EXPECT_NE(t.row_text(22).find("Missed call from Robert Smith"), std::string::npos) << t.row_text(22);
    t.send("x");
    t.pump(800);
    EXPECT_EQ(t.row_text(22).find("Missed call"), std::string::npos) << t.row_text(22);

    // A caller the line names and the directory does not know, answered by hand.
    phone.send("CALL 555-7777 Cat Doe");
    ASSERT_TRUE(phone.wait_line("OK", 5000));
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 10000)) << t.row_text(0);
    ASSERT_TRUE(t.wait_for(5, "Call from Cat Doe (555-7777)", 5000)) << t.row_text(5);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 10000)) << t.row_text(0);
    ASSERT_TRUE(phone.wait_line("CONNECTED", 10000));
    ASSERT_TRUE(phone.wait_line("WORD", 10000));
    t.send(ALT_F10);
    ASSERT_TRUE(phone.wait_line("HANGUP", 30000));
    phone.send("HANGUP");
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 30000)) << t.row_text(0);
    t.pump(500);
    EXPECT_EQ(t.row_text(22).find("Missed"), std::string::npos) << t.row_text(22);
}

// F1 during the conversation shows its help page; the other party keys a sentence meanwhile,
// and F3 brings the conversation back with the sentence as words and the user's typing kept.
TEST_F(CallerEndToEnd, HelpDuringACallWhileTheOtherPartyKeys) {
    phone.send("CALL 5551234 Ann");
    ASSERT_TRUE(phone.wait_line("OK", 5000));
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 10000)) << t.row_text(0);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 10000)) << t.row_text(0);
    ASSERT_TRUE(phone.wait_line("CONNECTED", 10000));
    ASSERT_TRUE(phone.wait_words("I will repeat what I have said.", SPEECH_MS)) << phone.heard();
    usleep(1500000);
    phone.send("KEY *");
    ASSERT_TRUE(phone.wait_words("I will repeat what I have said.", SPEECH_MS)) << phone.heard();
    usleep(1500000);
    phone.send("KEY *");
    ASSERT_TRUE(phone.wait_words("We can start to talk now.", SPEECH_MS)) << phone.heard();
    ASSERT_TRUE(t.wait_for(23, "F1=Help", 5000)) << t.row_text(23);
    t.send("I am");
    ASSERT_TRUE(t.wait_for(19, "I am"));
    t.send(F1);
    ASSERT_TRUE(t.wait_for(0, "HELP", 5000)) << t.row_text(0);
    ASSERT_TRUE(t.wait_for(3, "CONVERSATION: type on the two lines", 5000)) << t.row_text(3);
    usleep(1000000);
    phone.send("KEY 43556*469*273*968**");
    // The page stays while the keys arrive; the call is not ended.
    t.pump(4000);
    EXPECT_NE(t.row_text(0).find("HELP"), std::string::npos) << screen(t);
    EXPECT_NE(t.row_text(3).find("CONVERSATION: type"), std::string::npos) << screen(t);
    EXPECT_EQ(t.row_text(16).find("Other:"), std::string::npos) << screen(t);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 5000)) << t.row_text(0);
    EXPECT_TRUE(t.wait_for_rows(3, 17, "Hello how (are, ape) you.", 5000)) << screen(t);
    EXPECT_NE(t.row_text(19).find("I am"), std::string::npos) << screen(t);
    // The call goes on: the rest of the typing is spoken.
    t.send(" fine");
    t.send(F6);
    ASSERT_TRUE(phone.wait_words("I am fine", SPEECH_MS)) << phone.heard();
    t.send(ALT_F10);
    ASSERT_TRUE(phone.wait_line("HANGUP", 10000));
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
    t.send("n");
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 30000)) << t.row_text(0);
}

}  // namespace
