// The real zorprog in a real (pseudo-)terminal with no data: start-up asks for a user and the
// owner's information, both are typed in as a person types them, and the main menu then shows
// the User Now and no reminder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
using testing_rig::PtyTerminal;

constexpr const char* F3 = "\033OR";
constexpr const char* F9 = "\033[20~";
constexpr const char* F10 = "\033[21~";
constexpr int ANSI_LIGHT_RED = 9;

TEST(ListsInARealTerminal, StartUpAsksForTheUserAndTheOwnerAndTheMenuThenHasNoReminder) {
    testing_rig::TestHome home("lists-e2e");
    ASSERT_TRUE(home.made_drive);
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(t.wait_for(24, "Press Enter"));
    t.send("\r");
    ASSERT_TRUE(t.wait_for(0, "CHANGE THE USER NAME LIST")) << t.row_text(0);
    EXPECT_NE(t.row_text(22).find("You must ADD your name"), std::string::npos);
    EXPECT_EQ(t.cell(22, 40).fg, ANSI_LIGHT_RED);
    t.send(F9);
    t.send("1");
    ASSERT_TRUE(t.wait_for(0, "ADD A USER NAME/IMPAIRMENTS")) << t.row_text(0);
    t.send("Ann Lee");
    ASSERT_TRUE(t.wait_for(24, "F10=Save"));
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CHANGE THE USER NAME LIST")) << t.row_text(22);
    ASSERT_TRUE(t.wait_for(5, "User Now"));
    EXPECT_EQ(t.cell(5, 30).bg, 7);  // the User Now in reverse video
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "CHANGE OWNER INFORMATION")) << t.row_text(0);
    ASSERT_TRUE(t.wait_for(22, "You must type an Address and Phone Number before you continue."));
    t.send("12 Oak Street\r555 0101\rp");
    ASSERT_TRUE(t.wait_for(24, "F10=Save Changes"));
    EXPECT_TRUE(t.wait_for(13, "[P]")) << t.row_text(13);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU")) << t.row_text(0);
    t.pump(300);
    EXPECT_EQ(t.row_text(22).find_first_not_of(' '), std::string::npos) << t.row_text(22);
    EXPECT_NE(t.row_text(1).find("User Now: Ann Lee"), std::string::npos);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);

    // Started again, the program finds both kept: no questions, the User Now on the menu.
    PtyTerminal again;
    ASSERT_TRUE(again.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(again.wait_for(24, "Press Enter"));
    again.send("\r");
    ASSERT_TRUE(again.wait_for(0, "MAIN MENU")) << again.row_text(0);
    ASSERT_TRUE(again.wait_for(1, "User Now: Ann Lee")) << again.row_text(1);
    again.pump(200);
    EXPECT_EQ(again.row_text(22).find_first_not_of(' '), std::string::npos) << again.row_text(22);
    again.send("C");
    ASSERT_TRUE(again.wait_for(0, "CHANGE LISTS")) << again.row_text(0);
    again.send("O");
    ASSERT_TRUE(again.wait_for(0, "CHANGE OWNER INFORMATION")) << again.row_text(0);
    bool address = false;
    for (int r = 3; r < 21; ++r) address |= again.row_text(r).find("12 Oak Street") != std::string::npos;
    EXPECT_TRUE(address);
}

}  // namespace
