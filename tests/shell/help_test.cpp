// The help screen against help files on a test drive: which lines make a page, the built-in page,
// a missing file and a file that ends too early.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "shell/help.h"
#include "shell/locate_and_load.h"
#include "store/disk.h"
#include "support/rig.h"
#include "telephony/line_state.h"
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

TEST_F(Help, AFileEndingTooEarlyGoesToTheDiskErrorDialog) {
    write_help(20);
    console->on_wait = [&](int64_t) {
        if (console->row_text(22).find("to try again or F3") == std::string::npos) return false;
        platform::push_key(platform::key_f(3));  // the dialog's way out
        return true;
    };
    try {
        read_help_page(1);
        FAIL() << "the dialog did not end the program";
    } catch (const platform::ProgramEnded& end) {
        EXPECT_EQ(end.last_words, "DISK ERROR");
    }
}

TEST_F(Help, EnterOnTheDialogRetriesTheWholePage) {
    write_help(20);
    bool mended = false;
    console->on_wait = [&](int64_t) {
        if (!mended && console->row_text(22).find("to try again") != std::string::npos) {
            write_help(40);
            mended = true;
            platform::push_key(platform::KB_ENTER);
            return true;
        }
        return false;
    };
    read_help_page(1);
    refresh_screen();
    EXPECT_TRUE(mended);
    EXPECT_EQ(console->text(3, 0, 7), "line 19");
    EXPECT_EQ(console->text(20, 0, 7), "line 36");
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
