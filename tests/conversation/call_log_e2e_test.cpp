// The call log with the real programs: zorprog in a real (pseudo-)terminal, its own sonakern, and
// a scripted far-end phone on the far-end socket. A call that rang unanswered, one answered by
// hand and one the user made appear in the log newest first; the status line counts the missed
// call until the log is opened; the log is there again after a restart, and a damaged log file
// leaves the program running with an empty log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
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
constexpr int MISSED_COLUMN = 41;

std::string screen(PtyTerminal& t) {
    std::string s;
    for (int r = 0; r < 25; ++r) s += t.row_text(r) + "\n";
    return s;
}

// The text of cells [from, from + n) of a row, one character a cell (the box's edges are not
// one byte each in UTF-8).
std::string cells(PtyTerminal& t, int row, int from, int n) {
    std::string s;
    for (int c = from; c < from + n && c < 80; ++c) {
        const char32_t ch = t.cell(row, c).ch;
        s.push_back(ch < 128 ? static_cast<char>(ch) : '?');
    }
    return s;
}

class CallLogEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.made_drive);
        ASSERT_TRUE(term->start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
        ASSERT_TRUE(testing_rig::reach_menu_with_a_user(*term)) << term->row_text(0) << term->row_text(22);
        ASSERT_TRUE(phone.connect(testing_rig::farend_socket(home)));
        ASSERT_TRUE(phone.wait_line("HELLO", 5000));
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "zorprog's screen:\n" << screen(*term) << "the phone heard:" << phone.heard() << "\n";
    }

    // The phone calls and gives up; seven seconds after the last ring the menu is back.
    void missed_call(const std::string& number, const std::string& name) {
        phone.send("CALL " + number + " " + name);
        ASSERT_TRUE(phone.wait_line("OK", 5000));
        ASSERT_TRUE(term->wait_for(0, "INCOMING CALL", WAIT_MS)) << term->row_text(0);
        phone.send("HANGUP");
        ASSERT_TRUE(term->wait_for(0, "MAIN MENU", 15000)) << term->row_text(0);
    }
    // F3 and y: the program ends; started again, the title and Enter lead to the menu.
    void restart() {
        term->send(F3);
        ASSERT_TRUE(term->wait_for(22, "EXIT this program"));
        term->send("y");
        ASSERT_EQ(term->wait_exit(), 0);
        term = std::make_unique<PtyTerminal>();
        ASSERT_TRUE(term->start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
        ASSERT_TRUE(term->wait_for(24, "Press Enter"));
        term->send("\r");
        ASSERT_TRUE(term->wait_for(0, "MAIN MENU", WAIT_MS)) << screen(*term);
    }
    void open_log() {
        term->send("l");
        ASSERT_TRUE(term->wait_for(0, "CALLS MADE, ANSWERED AND MISSED")) << term->row_text(0);
    }
    std::string missed_field() { return cells(*term, 1, MISSED_COLUMN, 16); }

    testing_rig::TestHome home{"call-log-e2e"};
    std::unique_ptr<PtyTerminal> term = std::make_unique<PtyTerminal>();
    ScriptedPhone phone;
};

TEST_F(CallLogEndToEnd, CallsAreLoggedCountedUntilSeenAndKeptOverARestart) {
    // The menu offers the log under its letter.
    EXPECT_NE(term->row_text(19).find("L   Look at the calls made, answered, and missed"), std::string::npos)
        << term->row_text(19);
    EXPECT_EQ(missed_field(), std::string(16, ' '));

    ASSERT_NO_FATAL_FAILURE(missed_call("555-0188", "Bob"));
    ASSERT_TRUE(term->wait_for(1, "Missed Calls: 1", 5000)) << term->row_text(1);
    EXPECT_EQ(missed_field(), "Missed Calls: 1 ");
    EXPECT_EQ(term->cell(1, MISSED_COLUMN).fg, 2);  // a caption, in green
    // The user name and auto answer stand where they stood.
    EXPECT_EQ(term->row_text(1).substr(0, 17), "User Now: Ann Lee");
    EXPECT_NE(term->row_text(1).find("Auto Answer: OFF"), std::string::npos) << term->row_text(1);

    // A call answered by hand and hung up during the introduction.
    phone.send("CALL 555-7777 Cat Doe");
    ASSERT_TRUE(phone.wait_line("OK", 5000));
    ASSERT_TRUE(term->wait_for(0, "INCOMING CALL", WAIT_MS)) << term->row_text(0);
    term->send(F10);
    ASSERT_TRUE(term->wait_for(0, "CONVERSATION", WAIT_MS)) << term->row_text(0);
    ASSERT_TRUE(phone.wait_line("CONNECTED", WAIT_MS));
    ASSERT_TRUE(phone.wait_line("WORD", WAIT_MS));
    term->send(ALT_F10);
    ASSERT_TRUE(phone.wait_line("HANGUP", 30000));
    phone.send("HANGUP");
    ASSERT_TRUE(term->wait_for(0, "MAIN MENU", 30000)) << term->row_text(0);
    // Still one missed call: an answered one does not count.
    ASSERT_TRUE(term->wait_for(1, "Missed Calls: 1", 5000)) << term->row_text(1);

    // A call the user makes, answered by the phone, hung up during the introduction.
    ASSERT_TRUE(testing_rig::dial_from_make_a_call(*term, "Dan", "5550177"));
    ASSERT_TRUE(phone.wait_line("RING 5550177", WAIT_MS)) << term->row_text(22);
    phone.send("ANSWER");
    ASSERT_TRUE(term->wait_for(0, "CONVERSATION", WAIT_MS)) << term->row_text(0);
    ASSERT_TRUE(phone.wait_line("WORD", WAIT_MS));
    term->send(ALT_F10);
    ASSERT_TRUE(phone.wait_line("HANGUP", 30000));
    ASSERT_TRUE(term->wait_for(0, "MAIN MENU", 30000)) << term->row_text(0);

    // The log, newest first; the missed call is new to the user, in yellow; opening the log
    // ends the count at once, on its own status line.
    ASSERT_NO_FATAL_FAILURE(open_log());
    ASSERT_TRUE(term->wait_for(7, "Bob (555-0188)")) << screen(*term);
    EXPECT_EQ(missed_field(), std::string(16, ' ')) << term->row_text(1);
    const struct {
        int row;
        const char* number;
        const char* way;
        const char* ended;
        const char* who;
    } rows[] = {
        {5, "1", "Out", "Answered", "Dan (5550177)"},
        {6, "2", "In", "Answered", "Cat Doe (555-7777)"},
        {7, "3", "In", "Missed", "Bob (555-0188)"},
    };
    for (const auto& r : rows) {
        const std::string row = cells(*term, r.row, 0, 80);
        SCOPED_TRACE(row);
        EXPECT_EQ(row.substr(3, 3), std::string("  ") + r.number);
        EXPECT_EQ(row.substr(10, 1), "-");  // MM-DD-YY
        EXPECT_EQ(row.substr(20, 1), ":");  // HH:MM
        EXPECT_EQ(row.substr(28, 4).find(r.way), 0u);
        EXPECT_EQ(row.substr(33, 13).find(r.ended), 0u);
        EXPECT_EQ(row.substr(47).find(r.who), 0u);
    }
    EXPECT_EQ(term->cell(7, 33).fg, 11);  // yellow (PC 14), bright
    EXPECT_NE(term->cell(6, 33).fg, 11);
    EXPECT_NE(term->row_text(9).find("** END OF LIST **"), std::string::npos) << screen(*term);
    term->send(F3);
    ASSERT_TRUE(term->wait_for(0, "MAIN MENU")) << term->row_text(0);
    EXPECT_EQ(missed_field(), std::string(16, ' ')) << term->row_text(1);

    // After a restart the log is all there, and the missed call stays seen.
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(missed_field(), std::string(16, ' ')) << term->row_text(1);
    ASSERT_NO_FATAL_FAILURE(open_log());
    ASSERT_TRUE(term->wait_for(7, "Bob (555-0188)")) << screen(*term);
    EXPECT_NE(term->row_text(5).find("Dan (5550177)"), std::string::npos) << screen(*term);
    EXPECT_NE(term->cell(7, 33).fg, 11);

    // F4 and a number remove that call.
    term->send("2\r");
    term->send("\033OS");  // F4
    ASSERT_TRUE(term->wait_for(22, "Are you sure you want to Remove this Call?")) << term->row_text(22);
    term->send("y");
    ASSERT_TRUE(term->wait_for(22, "The Call has been Removed.")) << term->row_text(22);
    ASSERT_TRUE(term->wait_for(6, "Bob (555-0188)")) << screen(*term);
    term->send(F3);
    ASSERT_TRUE(term->wait_for(0, "MAIN MENU")) << term->row_text(0);
}

TEST_F(CallLogEndToEnd, ADamagedLogIsSetAsideAndTheNextCallIsKept) {
    ASSERT_NO_FATAL_FAILURE(missed_call("555-0188", "Bob"));
    ASSERT_TRUE(term->wait_for(1, "Missed Calls: 1", 5000)) << term->row_text(1);
    const std::filesystem::path log = home.zor_folder() / "CALLLOG.DAT";
    ASSERT_TRUE(std::filesystem::exists(log));
    {
        std::ofstream(log, std::ios::binary | std::ios::trunc) << "ZORCALLS, but not a call log";
    }
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(missed_field(), std::string(16, ' ')) << term->row_text(1);
    EXPECT_TRUE(std::filesystem::exists(home.zor_folder() / "CALLLOG.BAD"));
    ASSERT_NO_FATAL_FAILURE(open_log());
    ASSERT_TRUE(term->wait_for(22, "There are no Calls in the log.")) << screen(*term);
    term->send(F3);
    ASSERT_TRUE(term->wait_for(0, "MAIN MENU")) << term->row_text(0);

    ASSERT_NO_FATAL_FAILURE(missed_call("5551234", "Ann"));
    ASSERT_TRUE(term->wait_for(1, "Missed Calls: 1", 5000)) << term->row_text(1);
    ASSERT_NO_FATAL_FAILURE(open_log());
    ASSERT_TRUE(term->wait_for(5, "Ann (5551234)")) << screen(*term);
}

// An automatic call that keeps a message: the log says a message was left, and the received
// messages list and the message itself say who left it.
TEST_F(CallLogEndToEnd, AMessageLeftSaysWhoLeftIt) {
    term->send("a");
    ASSERT_TRUE(term->wait_for(0, "TURN AUTO ANSWER ON")) << term->row_text(0);
    term->send("Ann is not at home.");
    ASSERT_TRUE(term->wait_for(24, "F10=Use New Msg"));
    term->send(F10);
    ASSERT_TRUE(term->wait_for(1, "Auto Answer: ON")) << term->row_text(1);

    phone.send("CALL 555-7777 Cat Doe");
    ASSERT_TRUE(phone.wait_line("OK", 5000));
    ASSERT_TRUE(term->wait_for(0, "INCOMING CALL", WAIT_MS)) << term->row_text(0);
    ASSERT_TRUE(phone.wait_line("CONNECTED", WAIT_MS));
    ASSERT_TRUE(phone.wait_line("TONE 1200 1200", 30000)) << phone.heard();
    usleep(1200 * 1000);
    phone.send("KEY 5551234");
    usleep(1500 * 1000);
    phone.send("HANGUP");
    ASSERT_TRUE(term->wait_for(0, "MAIN MENU", 20000)) << term->row_text(0);
    ASSERT_TRUE(term->wait_for(1, "[1]")) << term->row_text(1);
    EXPECT_EQ(missed_field(), std::string(16, ' ')) << term->row_text(1);

    term->send("r");
    ASSERT_TRUE(term->wait_for(0, "RECEIVED AUTO ANSWER MESSAGES")) << term->row_text(0);
    ASSERT_TRUE(term->wait_for(5, "NOT READ")) << screen(*term);
    EXPECT_EQ(cells(*term, 4, 59, 4), "From");
    EXPECT_EQ(cells(*term, 5, 59, 18), "Cat Doe (555-7777)");
    term->send("1");
    term->send("\033OQ");  // F2
    ASSERT_TRUE(term->wait_for(0, "READ A RECEIVED MESSAGE")) << term->row_text(0);
    EXPECT_EQ(cells(*term, 3, 2, 24), "From: Cat Doe (555-7777)") << screen(*term);
    term->send(F3);
    ASSERT_TRUE(term->wait_for(0, "RECEIVED AUTO ANSWER MESSAGES")) << term->row_text(0);
    term->send(F3);
    ASSERT_TRUE(term->wait_for(0, "MAIN MENU")) << term->row_text(0);

    ASSERT_NO_FATAL_FAILURE(open_log());
    ASSERT_TRUE(term->wait_for(5, "Cat Doe (555-7777)")) << screen(*term);
    EXPECT_EQ(cells(*term, 5, 28, 17), "In   Message left");
}

}  // namespace
