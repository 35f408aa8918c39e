// The kept transcripts with the real zorprog in a real terminal: conversations and messages made
// on the data drive as the program keeps them, listed from the main menu with S and R, one read
// page by page, one printed to a file, one removed, and the data file's index byte for byte
// after the program has ended.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
using testing_rig::PtyTerminal;

constexpr int INDEX_OFFSET = 6900;
constexpr int INDEX_BYTES = 1206;
const char* const F2 = "\033OQ";
const char* const F3 = "\033OR";
const char* const F4 = "\033OS";
const char* const F5 = "\033[15~";
const char* const F7 = "\033[18~";
const char* const F8 = "\033[19~";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string lines(int n, const std::string& tag) {
    std::string out;
    for (int i = 1; i <= n; ++i) {
        std::string line = tag + " line " + std::to_string(i);
        line.resize(77, ' ');
        out += line + "\r\n";
    }
    return out;
}

class TranscriptsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.made_drive);
        // Two conversations and two unread messages, as the program keeps them.
        std::string data = read_file(dat());
        ASSERT_EQ(data.size(), 8106u);
        const auto slot = [&](int s, const std::string& name, const std::string& stamp) {
            std::string bytes = name;
            bytes.resize(8, '\0');
            data.replace(INDEX_OFFSET + 6 + 20 * s, 20, bytes + stamp);
        };
        slot(40, "MARY", " 70485 107pm");
        slot(41, "JOHN", " 70585 930  ");
        slot(0, "AUTO__00", " 70685 800  ");
        slot(1, "AUTO__01", " 70685 815  ");
        data[INDEX_OFFSET] = '\x3F';  // slots 0 and 1 not read
        std::ofstream(dat(), std::ios::binary) << data;
        std::ofstream(home.zor_folder() / "MARY.CNV", std::ios::binary) << lines(20, "ME:");
        std::ofstream(home.zor_folder() / "JOHN.CNV", std::ios::binary) << lines(3, "OTHER:");
        std::ofstream(home.zor_folder() / "AUTO__00.ANS", std::ios::binary) << lines(2, "OTHER: first");
        std::ofstream(home.zor_folder() / "AUTO__01.ANS", std::ios::binary) << lines(2, "OTHER: second");
        index_before = data.substr(INDEX_OFFSET, INDEX_BYTES);
    }
    fs::path dat() const { return home.zor_folder() / "ZOR.DAT"; }
    fs::path printout() const { return home.home / "printout.txt"; }
    std::map<std::string, std::string> env() const {
        auto e = home.env();
        e["ZOR_PRINTER"] = printout().string();
        return e;
    }
    testing_rig::TestHome home{"transcripts-e2e"};
    std::string index_before;
};

TEST_F(TranscriptsE2e, ListReadPrintAndRemove) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", env()));
    ASSERT_TRUE(t.wait_for(24, "Press Enter"));
    t.send("\r");
    ASSERT_TRUE(t.wait_for(0, "CHANGE THE USER NAME LIST"));
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "CHANGE OWNER INFORMATION"));
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU")) << t.row_text(0);
    EXPECT_TRUE(t.wait_for(1, "[2]")) << t.row_text(1);

    // S: the saved conversations, the newest first.
    t.send("s");
    ASSERT_TRUE(t.wait_for(0, "READ, PRINT, OR REMOVE SAVED CONVERSATIONS")) << t.row_text(0);
    EXPECT_TRUE(t.wait_for(5, "  1  JOHN       7-05-85    9:30"));
    EXPECT_TRUE(t.wait_for(6, "  2  MARY       7-04-85    1:07 pm"));
    EXPECT_TRUE(t.wait_for(8, "** END OF LIST **"));
    EXPECT_TRUE(t.wait_for(19, "Conversation Number: [  ]"));

    // Number 2 read page by page.
    t.send("2");
    t.send(F2);
    ASSERT_TRUE(t.wait_for(0, "READ A SAVED CONVERSATION")) << t.row_text(0);
    EXPECT_TRUE(t.wait_for(4, "  ME: line 1"));
    EXPECT_TRUE(t.wait_for(19, "  ME: line 16"));
    EXPECT_TRUE(t.wait_for(24, "F8=Page Down"));
    t.send(F8);
    EXPECT_TRUE(t.wait_for(4, "  ME: line 17")) << t.row_text(4);
    EXPECT_TRUE(t.wait_for(10, "* * * E N D   O F   C O N V E R S A T I O N * * *"));
    t.send(F7);
    EXPECT_TRUE(t.wait_for(4, "  ME: line 1 "));
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "READ, PRINT, OR REMOVE SAVED CONVERSATIONS"));

    // Number 1 printed to the file destination.
    t.send("1");
    t.send(F5);
    const std::string stars(77, '*');
    const std::string expected = stars + "\r\nZORAVOX Saved Conversation\r\nDATE:  7-05-85   TIME:  9:30   \r\n" +
                                 stars + "\r\n" + lines(3, "OTHER:") + "\r\n" + stars + "\r\n\x0C";
    for (int i = 0; i < 50 && read_file(printout()).size() < expected.size(); ++i) t.pump(100);
    EXPECT_EQ(read_file(printout()), expected);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU"));

    // R: the messages; number 1, the newest, removed.
    t.send("r");
    ASSERT_TRUE(t.wait_for(0, "READ, PRINT, OR REMOVE RECEIVED AUTO ANSWER MESSAGES")) << t.row_text(0);
    EXPECT_TRUE(t.wait_for(5, "  1  NOT READ   7-06-85    8:15"));
    EXPECT_TRUE(t.wait_for(6, "  2  NOT READ   7-06-85    8:00"));
    t.send("1");
    t.send(F4);
    ASSERT_TRUE(t.wait_for(22, "Are you sure you want to Remove this Message?  Type y or n."));
    t.send("y");
    ASSERT_TRUE(t.wait_for(22, "The Message has been Removed.")) << t.row_text(22);
    EXPECT_TRUE(t.wait_for(5, "  1  NOT READ   7-06-85    8:00"));
    EXPECT_TRUE(t.wait_for(7, "** END OF LIST **"));
    EXPECT_TRUE(t.wait_for(1, "[1]")) << t.row_text(1);  // the count blinks
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU"));
    t.send(F3);
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);

    // The removed message's slot is free and keeps its name; nothing else of the index moved.
    std::string expected_index = index_before;
    expected_index.replace(6 + 20 * 1 + 8, 12, std::string(12, ' '));
    EXPECT_EQ(read_file(dat()).substr(INDEX_OFFSET, INDEX_BYTES), expected_index);
    EXPECT_FALSE(fs::exists(home.zor_folder() / "AUTO__01.ANS"));
    EXPECT_TRUE(fs::exists(home.zor_folder() / "AUTO__00.ANS"));
    EXPECT_TRUE(fs::exists(home.zor_folder() / "MARY.CNV"));
    EXPECT_TRUE(fs::exists(home.zor_folder() / "JOHN.CNV"));
}

// A printer pipe whose reader went away must not end the program: SIGPIPE is no way out.
TEST_F(TranscriptsE2e, ABrokenPipeDoesNotEndTheProgram) {
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", env()));
    ASSERT_TRUE(t.wait_for(24, "Press Enter"));
    ASSERT_EQ(::kill(t.pid(), SIGPIPE), 0);
    t.send("\r");
    EXPECT_TRUE(t.wait_for(0, "CHANGE THE USER NAME LIST"));
    EXPECT_EQ(t.wait_exit(300), -1);
}

}  // namespace
