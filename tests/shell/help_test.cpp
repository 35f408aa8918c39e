// The help screen against help files on a test drive: which lines make a page, the built-in page,
// a missing file, damaged files, and real disk errors.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/critical.h"
#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "shell/help.h"
#include "shell/locate_and_load.h"
#include "store/disk.h"
#include "support/rig.h"
#include "state/line_state.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;

class Help : public testing_rig::Rig {
protected:
    void SetUp() override {
        Rig::SetUp();
        dir = fs::temp_directory_path() / ("zor-help-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "ZOR");
        platform::set_drive_directory('C', dir.string());
        install_critical_error_handler();
        set_data_directory('C');
        std::snprintf(help_file_path, sizeof help_file_path, "C:\\ZOR\\ZOR.HLP");
    }
    void TearDown() override {
        platform::set_drive_directory('C', std::nullopt);
        fs::remove_all(dir);
        Rig::TearDown();
    }
    // A help file of `lines` lines "line N", CR LF ended, with Ctrl+Z.
    void write_help(int lines, bool ctrl_z = true) {
        std::ofstream out(dir / "ZOR" / "ZOR.HLP", std::ios::binary);
        for (int i = 1; i <= lines; ++i) out << "line " << i << "\r\n";
        if (ctrl_z) out << '\x1a' << "garbage after the end\r\n";
    }
    fs::path dir;
};

TEST_F(Help, ATopicIsItsEighteenLines) {
    write_help(23 * 18);
    const struct {
        int topic, first;
    } cases[] = {{0, 1}, {3, 55}, {22, 397}};
    for (const auto& c : cases) {
        clear_area(0, 24, 0, 79);
        read_help_page(c.topic);
        refresh_screen();
        for (int i = 0; i < 18; ++i) {
            const std::string expected = "line " + std::to_string(c.first + i);
            EXPECT_EQ(console->text(3 + i, 0, static_cast<int>(expected.size()) + 1), expected + " ")
                << "topic " << c.topic << " row " << 3 + i;
            EXPECT_EQ(console->attr_at(3 + i, 0), 7);
        }
    }
}

TEST_F(Help, FullAndBlankLinesAndAnUnendedLastLine) {
    {
        std::ofstream out(dir / "ZOR" / "ZOR.HLP", std::ios::binary);
        out << std::string(80, 'x') << "\r\n\r\n";
        for (int i = 3; i < 18; ++i) out << "more\r\n";
        out << "last";  // no line end: loses its last character
    }
    read_help_page(0);
    refresh_screen();
    EXPECT_EQ(console->row_text(3), std::string(80, 'x'));
    EXPECT_EQ(console->row_text(4), std::string(80, ' '));
    EXPECT_EQ(console->text(20, 0, 4), "las ");
}

TEST_F(Help, AMissingFileSaysSo) {
    console->type({platform::key_f(1), platform::key_f(3)});
    show_help(0);
    EXPECT_EQ(console->text(5, 18, 44), "ZOR HELP FILE NOT FOUND.  NO HELP AVAILABLE!");
    EXPECT_EQ(console->text(0, 38, 4), "HELP");
    EXPECT_EQ(console->text(23, 32, 15), "F3=Return      ");
}

// A damaged file is no disk error: the page shows what the file holds for it (nothing: the
// missing-file text), no retry dialog comes, and F3 returns to the screen that asked.
TEST_F(Help, ADamagedFileShowsWhatItHoldsAndF3Returns) {
    std::string random(3000, '\0');
    uint32_t seed = 19;
    for (char& c : random) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    const std::string not_found = "ZOR HELP FILE NOT FOUND.  NO HELP AVAILABLE!";
    const struct {
        const char* what;
        int lines;          // a file of so many lines "line N"; -1: the bytes instead
        std::string bytes;
        int topic;
        int row, column;    // where the page shows `shows` (row -1: anything)
        std::string shows;
    } cases[] = {
        {"short: the page's first lines only", 20, "", 1, 4, 0, "line 20 "},
        {"short: ends before the page", 20, "", 3, 5, 18, not_found},
        {"empty", -1, "", 0, 5, 18, not_found},
        {"no line ends", -1, std::string(3000, 'a'), 0, 3, 0, std::string(80, 'a')},
        {"random bytes", -1, random, 0, -1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lines >= 0) {
            write_help(c.lines);
        } else {
            std::ofstream(dir / "ZOR" / "ZOR.HLP", std::ios::binary | std::ios::trunc) << c.bytes;
        }
        bool dialog = false, returned = false;
        console->on_wait = [&](int64_t) {
            if (console->row_text(22).find("to try again") != std::string::npos) dialog = true;
            if (console->text(23, 32, 9) != "F3=Return") return false;
            returned = true;
            platform::push_key(platform::key_f(3));
            console->on_wait = nullptr;
            return true;
        };
        show_help(c.topic);
        EXPECT_FALSE(dialog);
        EXPECT_TRUE(returned);
        if (c.row >= 0) {
            EXPECT_EQ(console->text(c.row, c.column, static_cast<int>(c.shows.size())), c.shows);
        }
    }
    // The short page's lines are the file's last two, and the rows after them stay empty.
    write_help(20);
    console->type({platform::key_f(3)});
    show_help(1);
    EXPECT_EQ(console->text(3, 0, 8), "line 19 ");
    EXPECT_EQ(console->row_text(5), std::string(80, ' '));
}

TEST_F(Help, ADiskErrorGoesToTheDialogAndEnterRetriesTheWholePage) {
    write_help(40);
    platform::FileFault fault;
    fault.ops = platform::FOP_READ;
    fault.path = "ZOR.HLP";
    fault.code = platform::CRIT_READ_FAULT;
    platform::inject_fault(fault);
    bool asked = false;
    console->on_wait = [&](int64_t) {
        if (!asked && console->row_text(22).find("to try again") != std::string::npos) {
            asked = true;
            platform::push_key(platform::KB_ENTER);
            return true;
        }
        return false;
    };
    read_help_page(1);
    refresh_screen();
    platform::clear_faults();
    EXPECT_TRUE(asked);
    EXPECT_EQ(console->text(3, 0, 7), "line 19");
    EXPECT_EQ(console->text(20, 0, 7), "line 36");
}

TEST_F(Help, TheDialogsF3EndsTheProgramOnADiskError) {
    write_help(40);
    platform::FileFault fault;
    fault.ops = platform::FOP_READ;
    fault.path = "ZOR.HLP";
    fault.code = platform::CRIT_READ_FAULT;
    fault.times = -1;
    platform::inject_fault(fault);
    console->on_wait = [&](int64_t) {
        if (console->row_text(22).find("to try again or F3") == std::string::npos) return false;
        platform::push_key(platform::key_f(3));
        return true;
    };
    try {
        read_help_page(1);
        ADD_FAILURE() << "the dialog did not end the program";
    } catch (const platform::ProgramEnded& end) {
        EXPECT_EQ(end.last_words, "DISK ERROR");
    }
    platform::clear_faults();
}

TEST_F(Help, TheBuiltInPageNeedsNoFile) {
    console->type({platform::KB_ENTER, platform::key_f(3)});
    show_help(HELP_DATA_FILE_ERROR);
    EXPECT_EQ(console->text(3, 27, 16), "DATA FILES ERROR");
    EXPECT_EQ(console->text(8, 10, 38), "ZOR WILL NOT RUN WITHOUT THE WORD LIST");
    EXPECT_EQ(console->text(19, 14, 32), "ZOR without the Word List files.");
    EXPECT_EQ(console->attr_at(19, 14), 7);
}

TEST_F(Help, ARingShowsTheSamePageAgainAfterTheCallScreen) {
    write_help(23 * 18);
    int shown = 0;
    console->on_wait = [&](int64_t) {
        if (console->text(3, 0, 6) == "line 1") {
            ++shown;
            if (shown == 1) {
                set_event(EV_RING);
                clear_area(0, 24, 0, 79);  // the call screen covers the page
                refresh_screen();
            } else {
                platform::push_key(platform::key_f(3));
            }
            return true;
        }
        return false;
    };
    show_help(0);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(event_flags, 0);
}

}  // namespace
