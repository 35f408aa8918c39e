// The real zorprog in a real (pseudo-)terminal with the real sonakern behind it (the simulated
// line with its demo parties) and a far-end phone on the far-end socket: a directory entry added
// from the change-lists menu, then M, its nickname, Enter and F10; the phone rings, answers,
// hears the introduction name the person called, answers *1 and * and hears what the user types.
// A call to the busy demo party comes back to the screen with the fields filled.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/far_end_phone.h"
#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

using testing_rig::PtyTerminal;
using testing_rig::ScriptedPhone;
using namespace testing_rig::keys;

constexpr int WAIT_MS = 10000;
constexpr int SPEECH_MS = 120000;

// A home with a data drive, and a driver of its own that offers the demo parties.
class CallsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.made_drive);
        home.stop_driver();
        const std::string program = std::string(ZOR_BINARY_DIR) + "/bin/sonakern";
        const std::string socket = home.driver_socket();
        const std::string farend = testing_rig::farend_socket(home);
        // The stopped driver's sockets stay behind; the new one makes its own.
        std::filesystem::remove(socket);
        std::filesystem::remove(farend);
        driver = fork();
        if (driver == 0) {
            execl(program.c_str(), "sonakern", "--foreground", "--socket", socket.c_str(),
                  "--engine", "tone", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && !std::filesystem::exists(farend); ++i) usleep(10000);
        ASSERT_TRUE(phone.connect(farend));
        ASSERT_TRUE(phone.wait_line("HELLO", WAIT_MS));
    }
    void TearDown() override {
        if (driver > 0) {
            kill(driver, SIGKILL);
            waitpid(driver, nullptr, 0);
        }
    }
    testing_rig::TestHome home{"calls-e2e"};
    pid_t driver = -1;
    ScriptedPhone phone;
};

// From the main menu: the change-lists menu's T, an entry added, and back to the main menu.
void add_directory_entry(PtyTerminal& t) {
    t.send("C");
    ASSERT_TRUE(t.wait_for(0, "CHANGE LISTS")) << t.row_text(0);
    t.send("T");
    ASSERT_TRUE(t.wait_for(0, "CHANGE THE TELEPHONE DIRECTORY")) << t.row_text(0);
    t.send(F9);
    t.send("grandma\r");
    ASSERT_TRUE(t.wait_for(0, "ADD A DIRECTORY ENTRY")) << t.row_text(0);
    t.send("Mary Smith\r1-800-555-1212\r");
    ASSERT_TRUE(t.wait_for(24, "F10=Save"));
    t.send(F10);
    ASSERT_TRUE(t.wait_for(5, "grandma")) << t.row_text(5);
    EXPECT_NE(t.row_text(5).find("Mary Smith"), std::string::npos);
    EXPECT_EQ(t.cell(5, 4).ch, U'→');
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "CHANGE LISTS"));
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU"));
}

// M, the nickname, Enter: the entry fills the fields; F10 dials and the phone rings.
void call_grandma(PtyTerminal& t, ScriptedPhone& phone) {
    t.send("M");
    ASSERT_TRUE(t.wait_for(0, "MAKE A CALL")) << t.row_text(0);
    t.send("grandma\r");
    ASSERT_TRUE(t.wait_for(17, "Mary Smith")) << t.row_text(17);
    ASSERT_TRUE(t.wait_for(19, "1-800-555-1212")) << t.row_text(19);
    ASSERT_TRUE(t.wait_for(24, "F10=Dial Number"));
    t.send(F10);
    // Between the dialling and the first ring the message line says whom it calls.
    ASSERT_TRUE(t.wait_for(22, "Calling 1-800-555-1212 ...", WAIT_MS)) << t.row_text(22);
    ASSERT_TRUE(phone.wait_line("RING 18005551212", WAIT_MS)) << t.row_text(22);
    phone.send("ANSWER");
    ASSERT_TRUE(phone.wait_words("I am trying to reach Mary Smith.", SPEECH_MS)) << phone.heard();
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION")) << t.row_text(0);
}

// Alt+F10 hangs up and the main menu is back: once the conversation has begun, after the question
// whether to keep it (no); during the introduction, at once.
void hang_up(PtyTerminal& t, ScriptedPhone& phone, bool conversation_begun) {
    t.send(ALT_F10);
    if (conversation_begun) {
        ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 30000)) << t.row_text(22);
        t.send("n");
    }
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 30000)) << t.row_text(0);
    EXPECT_TRUE(phone.wait_line("HANGUP", WAIT_MS));
}

TEST_F(CallsEndToEnd, AnEntryAddedThenCalledByItsNicknameAndABusyCallComingBack) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << "\n" << t.row_text(22);
    ASSERT_NO_FATAL_FAILURE(add_directory_entry(t));
    ASSERT_NO_FATAL_FAILURE(call_grandma(t, phone));
    ASSERT_NO_FATAL_FAILURE(hang_up(t, phone, false));

    // The busy demo party: the message, F10, and the screen back with the fields.
    t.send("M");
    ASSERT_TRUE(t.wait_for(0, "MAKE A CALL"));
    ASSERT_TRUE(t.wait_for(23, "F5=Last Number"));
    t.send("The busy one\r5550101");
    ASSERT_TRUE(t.wait_for(24, "F10=Dial Number"));
    t.send(F10);
    ASSERT_TRUE(t.wait_for(22, "The number you called is BUSY.")) << t.row_text(22);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "MAKE A CALL")) << t.row_text(0);
    ASSERT_TRUE(t.wait_for(17, "The busy one")) << t.row_text(17);
    EXPECT_NE(t.row_text(19).find("5550101"), std::string::npos) << t.row_text(19);
    EXPECT_NE(t.row_text(23).find("F5=Last Number"), std::string::npos);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU")) << t.row_text(0);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);
}

// The far end answers the introduction on its keypad, the conversation begins, and the phone
// hears what the user types.
TEST_F(CallsEndToEnd, TheFarEndAnswersTheIntroductionAndTheConversationRuns) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << "\n" << t.row_text(22);
    ASSERT_NO_FATAL_FAILURE(add_directory_entry(t));
    ASSERT_NO_FATAL_FAILURE(call_grandma(t, phone));
    ASSERT_TRUE(phone.wait_words("If you are not Mary Smith, press the star button, and then the 2 button.",
                                 SPEECH_MS))
        << phone.heard();
    EXPECT_NE(phone.heard().find("If you are Mary Smith, please press the star button, and then "
                                 "the 1 button."),
              std::string::npos)
        << phone.heard();
    // Star, then 1, at a person's pace.
    phone.send("KEY *");
    usleep(400000);
    phone.send("KEY 1");
    ASSERT_TRUE(phone.wait_words("I will repeat what I have said.", SPEECH_MS)) << phone.heard();
    phone.send("KEY *");
    ASSERT_TRUE(phone.wait_words("We can start to talk now.", SPEECH_MS)) << phone.heard();
    t.send("Hello Mary");
    ASSERT_TRUE(t.wait_for(19, "Hello Mary")) << t.row_text(19);
    t.send(F6);
    ASSERT_TRUE(phone.wait_words("Hello Mary", SPEECH_MS)) << phone.heard();
    ASSERT_NO_FATAL_FAILURE(hang_up(t, phone, true));
    t.send(F3);
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
