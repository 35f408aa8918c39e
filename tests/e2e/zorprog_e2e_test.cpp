// The real zorprog in a real (pseudo-)terminal: keys sent as a person sends them, the screen read
// back with its colours.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
using testing_rig::PtyTerminal;

// ANSI palette indexes the PC attributes become on a 256-colour terminal.
constexpr int ANSI_CYAN = 6, ANSI_LIGHT_CYAN = 14, ANSI_BRIGHT_WHITE = 15, ANSI_LIGHT_RED = 9;
constexpr int ANSI_GREEN = 2, ANSI_LIGHT_GREEN = 10;

std::string zorprog() { return std::string(ZOR_BINARY_DIR) + "/bin/zorprog"; }

// Without a User Now and an owner address, start-up asks for both first; F3 leaves each.
bool leave_start_up_questions(PtyTerminal& t) {
    if (!t.wait_for(0, "CHANGE THE USER NAME LIST")) return false;
    t.send("\033OR");
    if (!t.wait_for(0, "CHANGE OWNER INFORMATION")) return false;
    t.send("\033OR");
    return true;
}

// From the title screen to the main menu, as a person does it on a new data file.
bool reach_main_menu(PtyTerminal& t) {
    if (!t.wait_for(24, "Press Enter")) return false;
    t.send("\r");
    return leave_start_up_questions(t) && t.wait_for(0, "MAIN MENU");
}

// Everything the terminal shows, row after row (a long line printed after the program ends runs
// on over the next rows).
std::string shown_text(const PtyTerminal& t) {
    std::string all;
    for (int row = 0; row < 25; ++row) all += t.row_text(row);
    return all;
}

class Zorprog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.made_drive); }
    std::map<std::string, std::string> env() const { return home.env(); }
    testing_rig::TestHome home{"e2e"};
};

TEST_F(Zorprog, TitleMenuAndExitInARealTerminal) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(t.wait_for(24, "Press Enter (◄──┘) to continue")) << t.row_text(24);
    EXPECT_EQ(t.row_text(15).substr(0, 80).find("Zoravox") != std::string::npos, true);
    EXPECT_EQ(t.cell(15, 36).fg, ANSI_LIGHT_CYAN);
    EXPECT_EQ(t.cell(18, 34).fg, ANSI_CYAN);
    EXPECT_EQ(t.cell(24, 13).fg, ANSI_BRIGHT_WHITE);
    EXPECT_EQ(t.cell(14, 16).ch, U'╔');

    t.send("x");  // ignored on the title screen
    t.send("\r");
    ASSERT_TRUE(leave_start_up_questions(t)) << t.row_text(0);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU   »   ZORAVOX   «   MAIN MENU")) << t.row_text(0);
    EXPECT_EQ(t.cell(0, 21).fg, ANSI_BRIGHT_WHITE);
    EXPECT_EQ(t.cell(4, 23).ch, U'A');
    EXPECT_EQ(t.cell(4, 23).fg, ANSI_BRIGHT_WHITE);
    EXPECT_EQ(t.cell(4, 27).fg, ANSI_CYAN);
    EXPECT_EQ(t.cell(1, 0).fg, ANSI_GREEN);
    EXPECT_EQ(t.cell(1, 76).fg, ANSI_LIGHT_GREEN);  // OFF
    EXPECT_EQ(t.cell(2, 40).ch, U'─');
    EXPECT_NE(t.row_text(22).find("You CAN NOT use the phone"), std::string::npos);
    EXPECT_EQ(t.cell(22, 40).fg, ANSI_LIGHT_RED);
    EXPECT_NE(t.row_text(23).find("F1=Help"), std::string::npos);
    EXPECT_EQ(t.cell(23, 0).fg, ANSI_LIGHT_GREEN);
    EXPECT_EQ(t.cell(23, 3).fg, ANSI_GREEN);
    EXPECT_EQ(t.cursor_row(), 20);
    EXPECT_EQ(t.cursor_column(), 41);

    t.send("\033OR");  // F3
    ASSERT_TRUE(t.wait_for(22, "Are you sure you want to EXIT this program?  Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);
}

// Insert and overtype look different on the terminal while the program runs, not only once it
// has ended: each Insert sends the terminal's cursor style at once (block, then underline).
TEST_F(Zorprog, InsertChangesTheCursorStyleOnTheTerminal) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(t.wait_for(24, "Press Enter (◄──┘) to continue")) << t.row_text(24);
    t.send("\r");
    ASSERT_TRUE(leave_start_up_questions(t)) << t.row_text(0);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU   »   ZORAVOX   «   MAIN MENU")) << t.row_text(0);
    for (const char* style : {"\033[2 q", "\033[4 q"}) {
        SCOPED_TRACE(style);
        const size_t before = t.output().size();
        t.send("\033[2~");  // Insert
        t.pump(2000, 200);
        EXPECT_NE(t.output().find(style, before), std::string::npos);
    }
    t.send("\033OR");
    ASSERT_TRUE(t.wait_for(22, "Are you sure you want to EXIT this program?  Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST_F(Zorprog, F1OnTheMainMenuShowsItsHelpPage) {
    // The first line of topic 0 of the help file that ships.
    std::ifstream help(std::string(ZOR_BINARY_DIR) + "/data/ZOR.HLP", std::ios::binary);
    std::string first;
    int row = 3;
    while (std::getline(help, first) && (first.empty() || first == "\r")) ++row;
    if (!first.empty() && first.back() == '\r') first.pop_back();
    ASSERT_FALSE(first.empty());

    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(reach_main_menu(t)) << t.row_text(0);
    t.send("\033OP");  // F1
    ASSERT_TRUE(t.wait_for(0, "HELP")) << t.row_text(0);
    EXPECT_TRUE(t.wait_for(row, first)) << t.row_text(row);
    EXPECT_NE(t.row_text(23).find("F3=Return"), std::string::npos);
    t.send("\033OR");
    EXPECT_TRUE(t.wait_for(0, "MAIN MENU"));
}

TEST_F(Zorprog, WithoutTheDriverItEndsOnAClearScreen) {
    home.stop_driver();
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(t.wait_for(24, "Press Enter"));
    t.send("\r");
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_NE(t.row_text(0).find("SONAKERN Not Installed."), std::string::npos) << t.row_text(0);
    EXPECT_EQ(t.row_text(24).find("Press Enter"), std::string::npos);
    // Below the system's words, what that means here and how to start the driver.
    const std::string after = shown_text(t);
    EXPECT_NE(after.find(home.driver_socket()), std::string::npos) << after;
    EXPECT_NE(after.find("make run, or sonakern /r /o 1 3 10"), std::string::npos) << after;
}

TEST_F(Zorprog, TheDriverGoingAwayAtTheMainMenuIsAHardwareFailure) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(reach_main_menu(t)) << t.row_text(0);
    home.stop_driver();
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_NE(t.row_text(0).find("SONA HARDWARE FAILURE"), std::string::npos) << t.row_text(0);
    EXPECT_EQ(t.row_text(0).find("MAIN MENU"), std::string::npos);
    const std::string after = shown_text(t);
    EXPECT_NE(after.find("stopped answering or ended"), std::string::npos) << after;
    EXPECT_NE(after.find("Start the driver again with make run"), std::string::npos) << after;
}

TEST_F(Zorprog, AStoppedDriverEndsTheExitWithinTheTimeLimit) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(reach_main_menu(t)) << t.row_text(0);
    kill(home.driver, SIGSTOP);
    t.send("\033OR");
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    const auto start = std::chrono::steady_clock::now();
    t.send("y");
    EXPECT_EQ(t.wait_exit(12000), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    kill(home.driver, SIGCONT);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(t.row_text(0).find("SONA HARDWARE FAILURE"), std::string::npos) << t.row_text(0);
    EXPECT_EQ(shown_text(t).find("MAIN MENU"), std::string::npos);
}

TEST_F(Zorprog, AStrangersSocketAtTheDriversPlaceIsRefused) {
    // A relay another user could have put there: a listening socket in a folder others may enter.
    const fs::path folder = home.home / "relay";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    const std::string path = (folder / "sonakern.sock").string();
    const int relay = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(relay, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(relay, 4), 0);
    auto environment = env();
    environment["SONAKERN_SOCKET"] = path;
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), environment));
    ASSERT_TRUE(t.wait_for(24, "Press Enter"));
    t.send("\r");
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_NE(t.row_text(0).find("SONAKERN Not Installed."), std::string::npos) << t.row_text(0);
    const std::string after = shown_text(t);
    EXPECT_NE(after.find("refused"), std::string::npos) << after;
    EXPECT_NE(after.find("open to others"), std::string::npos) << after;
    EXPECT_LT(::accept(relay, nullptr, nullptr), 0);  // nobody ever connected
    ::close(relay);
}

TEST_F(Zorprog, BreakKeysDoNothingWhileItRuns) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(t.wait_for(24, "Press Enter"));
    t.send("\x03\x1c\x1a");  // Ctrl+C, Ctrl+\, Ctrl+Z
    t.pump(300);
    EXPECT_EQ(t.wait_exit(100), -1);
    t.send("\r");
    ASSERT_TRUE(leave_start_up_questions(t)) << t.row_text(0);
    EXPECT_TRUE(t.wait_for(0, "MAIN MENU"));
}

TEST_F(Zorprog, AliasesOfAltF10ReachTheProgram) {
    // Alt+F10 on the main menu only flushes the keyboard; the menu must stay intact.
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(reach_main_menu(t)) << t.row_text(0);
    for (const char* seq : {"\033[21;3~", "\033[21;5~", "\033\033[21~"}) t.send(seq);
    t.pump(300);
    EXPECT_NE(t.row_text(20).find("[ ]"), std::string::npos);
    t.send("\033OR");
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("n");
    t.pump(200);
    EXPECT_EQ(t.wait_exit(100), -1);
}

TEST_F(Zorprog, TerminationRestoresTheTerminal) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(t.wait_for(24, "Press Enter"));
    kill(t.pid(), SIGTERM);
    EXPECT_EQ(t.wait_exit(), 128 + SIGTERM);
    // The alternate screen is left: the title screen is gone from view.
    EXPECT_EQ(t.row_text(24).find("Press Enter"), std::string::npos);
}

TEST_F(Zorprog, BlinkingCellsAreDrawnInTheirBackgroundEveryOtherHalfSecond) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(reach_main_menu(t)) << t.row_text(0);
    // The reminder is an error: its asterisks blink.
    const std::string row = t.row_text(22);
    const int star = static_cast<int>(row.find('*'));
    ASSERT_GE(star, 0);
    bool seen_on = false, seen_off = false;
    for (int i = 0; i < 30 && !(seen_on && seen_off); ++i) {
        t.pump(100, 100);
        (t.cell(22, star).ch == U'*' ? seen_on : seen_off) = true;
    }
    EXPECT_TRUE(seen_on);
    EXPECT_TRUE(seen_off);
    EXPECT_EQ(t.cell(22, star + 2).ch, U'Y');  // the text itself does not blink
}

TEST_F(Zorprog, ATerminalTooSmallGetsANoticeAndAResizeRedraws) {
    PtyTerminal t(20, 60);
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(t.wait_for(2, "This one is 60 x 20.")) << t.row_text(0);
    EXPECT_NE(t.row_text(1).find("of at least 80 x 25."), std::string::npos);
    t.resize(25, 80);
    EXPECT_TRUE(t.wait_for(24, "Press Enter (◄──┘) to continue")) << t.row_text(24);
    t.resize(24, 80);
    EXPECT_TRUE(t.wait_for(2, "This one is 80 x 24."));
    t.resize(30, 100);
    EXPECT_TRUE(t.wait_for(15, "Zoravox"));
    t.send("\r");
    EXPECT_TRUE(leave_start_up_questions(t)) << t.row_text(0);
    EXPECT_TRUE(t.wait_for(0, "MAIN MENU"));
}

TEST_F(Zorprog, KeysTypedWhileTheTerminalIsTooSmallDoNothing) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(reach_main_menu(t)) << t.row_text(0);
    t.resize(20, 60);
    ASSERT_TRUE(t.wait_for(2, "This one is 60 x 20."));
    t.send("c");  // the change-lists menu, had the key reached the hidden menu
    t.pump(300);
    t.resize(25, 80);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU")) << t.row_text(0);
    t.pump(300);
    EXPECT_NE(t.row_text(0).find("MAIN MENU"), std::string::npos) << t.row_text(0);
    EXPECT_EQ(t.cell(20, 41).ch, U' ');
    // Keys typed once the screen is back act as always.
    t.send("c");
    EXPECT_TRUE(t.wait_for(0, "CHANGE")) << t.row_text(0);
}

TEST_F(Zorprog, ASecondProgramOnTheSameDriveIsRefusedUntilTheFirstEnds) {
    PtyTerminal first;
    ASSERT_TRUE(first.start(zorprog(), env()));
    ASSERT_TRUE(reach_main_menu(first)) << first.row_text(0);
    const std::string folder = (home.home / "drives" / "C").string();
    {
        PtyTerminal second;
        ASSERT_TRUE(second.start(zorprog(), env()));
        ASSERT_TRUE(second.wait_for(24, "Press Enter"));
        second.send("\r");
        EXPECT_EQ(second.wait_exit(), 1);
        EXPECT_NE(second.row_text(0).find("DATA DRIVE IN USE"), std::string::npos) << second.row_text(0);
        EXPECT_NE(shown_text(second).find(folder), std::string::npos) << shown_text(second);
    }
    // The lock goes with the process, however it ends.
    kill(first.pid(), SIGKILL);
    EXPECT_EQ(first.wait_exit(), 128 + SIGKILL);
    PtyTerminal third;
    ASSERT_TRUE(third.start(zorprog(), env()));
    EXPECT_TRUE(reach_main_menu(third)) << third.row_text(0);
}

TEST_F(Zorprog, ADriveFolderGoneAtExitIsNamedAfterTheDiskError) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(zorprog(), env()));
    ASSERT_TRUE(reach_main_menu(t)) << t.row_text(0);
    const fs::path drive = home.home / "drives" / "C";
    fs::rename(drive, home.home / "drives" / "C-elsewhere");
    t.send("\033OR");
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("y");  // the exit writes the word length table to the data file
    ASSERT_TRUE(t.wait_for(22, "to try again or F3 to Exit ZOR.")) << t.row_text(22);
    t.send("\033OR");
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_NE(t.row_text(0).find("DISK ERROR"), std::string::npos) << t.row_text(0);
    const std::string after = shown_text(t);
    EXPECT_NE(after.find("Drive C is the folder " + drive.string()), std::string::npos) << after;
    EXPECT_NE(after.find("ZOR_DRIVES"), std::string::npos) << after;
    fs::rename(home.home / "drives" / "C-elsewhere", drive);
}

TEST_F(Zorprog, BadEnvironmentsAreRefusedClearly) {
    const std::string drives = "ZOR_DRIVES=" + (home.home / "drives").string() + " ";
    const std::string bin = drives + zorprog();
    const struct {
        const char* what;
        std::string command;
        std::string says;
    } cases[] = {
        {"input not a terminal", "env " + bin + " </dev/null 2>&1", "must be started in a terminal"},
        {"no UTF-8 locale", "script -qec 'env LC_ALL=C LANG=C " + bin + "' /dev/null 2>&1",
         "UTF-8 locale"},
        {"a terminal that cannot place the cursor",
         "script -qec 'env TERM=dumb LANG=C.UTF-8 " + bin + "' /dev/null 2>&1", "cannot place"},
        {"a current drive without its folder",
         "script -qec 'env LANG=C.UTF-8 ZOR_CURRENT_DRIVE=D " + bin + "' /dev/null 2>&1",
         "Drive D is the folder " + home.home.string() + "/drives/D, which does not exist"},
    };
    for (const auto& c : cases) {
        FILE* p = popen(c.command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        const int status = pclose(p);
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(WEXITSTATUS(status), 0) << c.what;
    }
}

}  // namespace
