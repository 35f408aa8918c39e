// Locating and loading the data files on test drives: the quiet path, the insert prompt, the
// DATA FILE ERROR page in its variants, and the ways out of it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "shell/locate_and_load.h"
#include "shell/startup.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "support/rig.h"
#include "ui/form.h"
#include "ui/screen.h"
#include "wordlist/word_list.h"

namespace {

namespace fs = std::filesystem;
using platform::key_for_char;

const fs::path shipped = fs::path(ZOR_BINARY_DIR) / "data";

class Locate : public testing_rig::Rig {
  protected:
    void SetUp() override {
        Rig::SetUp();
        locate_reset();
        word_list_reset();
        root = fs::temp_directory_path() /
               ("zor-locate-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (char d : {'B', 'C'}) {
            fs::create_directories(root / std::string(1, d));
            platform::set_drive_directory(d, (root / std::string(1, d)).string());
        }
        install_critical_error_handler();
        setenv("ZOR", "C", 1);
    }
    void TearDown() override {
        unsetenv("ZOR");
        for (char d : {'B', 'C'}) platform::set_drive_directory(d, std::nullopt);
        fs::remove_all(root);
        word_list_reset();
        Rig::TearDown();
    }
    fs::path zor(char drive) { return root / std::string(1, drive) / "ZOR"; }

    // Puts the main word files, help files and a new data file on a drive.
    void complete_drive(char drive) {
        fs::create_directories(zor(drive));
        for (const auto& e : fs::directory_iterator(shipped / "words"))
            fs::copy_file(e.path(), zor(drive) / e.path().filename(),
                          fs::copy_options::overwrite_existing);
        for (const char* name : {"ZOR.HLP", "ZOR.THP"}) std::ofstream(zor(drive) / name) << "text\r\n";
        set_data_directory(drive);
        create_data_file();
    }

    std::string message() {
        std::string s = console->row_text(22);
        const auto a = s.find_first_not_of(" *"), b = s.find_last_not_of(" *");
        return a == std::string::npos ? "" : s.substr(a, b - a + 1);
    }
    bool page_lists(const std::string& name, const std::string& state) {
        for (int r = 4; r < 8; ++r)
            if (console->text(r, 27, static_cast<int>(name.size())) == name)
                return console->text(r, 67, 9) == state;
        return false;
    }

    fs::path root;
};

TEST_F(Locate, EverythingPresentShowsOnlyTheLocatingNotice) {
    complete_drive('C');
    int pages = 0;
    console->on_wait = [&](int64_t) {
        ++pages;
        return false;
    };
    EXPECT_EQ(locate_and_load(), 0);
    EXPECT_EQ(pages, 0);  // nothing asked
    EXPECT_EQ(console->text(1, 1, 30), "Locating and loading ZOR files");
    EXPECT_EQ(console->attr_at(1, 1), 15 + 128);
    EXPECT_STREQ(data_directory, "C:\\ZOR\\");
}

TEST_F(Locate, WithoutTheVariableTheInsertPromptComesFirst) {
    unsetenv("ZOR");
    complete_drive('C');
    std::string prompt;
    console->on_wait = [&](int64_t) {
        if (prompt.empty()) {
            prompt = console->row_text(10);
            EXPECT_EQ(console->text(12, 15, 49),
                      "Press Enter (\x11\xC4\xC4\xD9) to continue or F3 to exit ZOR.");
            EXPECT_EQ(console->attr_at(12, 28), 15);
            platform::push_key(platform::KB_ENTER);
            return true;
        }
        return false;
    };
    EXPECT_EQ(locate_and_load(), 0);
    EXPECT_EQ(prompt.substr(15, 52), "Insert your ZOR Data Diskette in your current drive.");
    EXPECT_EQ(no_environment, 1);

    SetUp();
    unsetenv("ZOR");
    console->type({platform::key_f(3)});
    EXPECT_EQ(locate_and_load(), 1);
}

TEST_F(Locate, OnlyTheHelpFileMissingOffersToContinue) {
    complete_drive('C');
    fs::remove(zor('C') / "ZOR.HLP");
    std::string first_message = "unset";
    console->on_wait = [&](int64_t) {
        first_message = message();
        EXPECT_TRUE(page_lists("Help Information File (ZOR.HLP)", " MISSING "));
        EXPECT_EQ(console->text(24, 64, 12), "F10=Continue");
        EXPECT_EQ(console->text(20, 6, 23), "Help Information File  ");
        EXPECT_EQ(console->text(3, 0, 20), "- There was an Error");
        platform::push_key(platform::key_f(10));
        return true;
    };
    EXPECT_EQ(locate_and_load(), 0);
    EXPECT_EQ(first_message, "");  // the first page of a run has no message
    EXPECT_EQ(help_missing, 1);
    EXPECT_EQ(data_status, DATA_PRESENT);
}

// A bad file may still hold most of the user's lists: the new file takes its place only once it
// is kept, byte for byte, as ZOR.BAK (an earlier ZOR.BAK goes), and the message line says so.
TEST_F(Locate, ADataFileOfTheWrongSizeIsBadAndF10KeepsItAsTheBackup) {
    const struct {
        const char* what;
        size_t size;
        bool earlier_backup;
    } cases[] = {
        {"a line end added", 8107, false},
        {"cut short", 8105, true},
        {"a few bytes", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(zor('C'));
        complete_drive('C');
        std::string old(c.size, '\0');
        for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>('A' + i % 26);
        std::ofstream(zor('C') / "ZOR.DAT", std::ios::binary | std::ios::trunc) << old;
        if (c.earlier_backup) std::ofstream(zor('C') / "ZOR.BAK", std::ios::binary) << "earlier";
        first_error_page = 1;
        // The notice stands for a moment before the next screen, whose own message may take the
        // line at once.
        int64_t notice_ms = 0;
        bool pressed = false;
        console->on_wait = [&](int64_t timeout) {
            if (!pressed) {
                EXPECT_TRUE(page_lists("Data Information File (ZOR.DAT)", "   BAD   "));
                platform::push_key(platform::key_f(10));
                pressed = true;
                return true;
            }
            if (timeout > 0 && message() == "Old ZOR data file kept as ZOR.BAK.") notice_ms += timeout;
            return false;
        };
        EXPECT_EQ(locate_and_load(), 0);
        console->on_wait = nullptr;
        EXPECT_GE(notice_ms, 2000);
        EXPECT_EQ(fs::file_size(zor('C') / "ZOR.DAT"), 8106u);
        std::ifstream in(zor('C') / "ZOR.BAK", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old);
        EXPECT_EQ(message(), "Old ZOR data file kept as ZOR.BAK.");
        EXPECT_EQ(console->attr_at(22, 40), 7);
        // The screen that follows (the user list on a new file) still says so, until it changes.
        clear_area(0, 24, 0, 79);
        Form form;
        std::string next_message;
        console->on_wait = [&](int64_t) {
            next_message = message();
            platform::push_key(platform::key_f(3));
            console->on_wait = nullptr;
            return true;
        };
        edit_form(form);
        EXPECT_EQ(next_message, "Old ZOR data file kept as ZOR.BAK.");
        EXPECT_EQ(pending_notice, nullptr);
    }
}

// The user's lists kept in ZOR.BAK survive a full disk: the new file is written under another
// name, so leaving the disk-error dialog with F3 leaves no short ZOR.DAT, and a file that holds
// nothing never takes the backup's place at a later start.
TEST_F(Locate, TheBackupSurvivesAFullDiskAndAnEmptyDataFile) {
    complete_drive('C');
    const std::string lists(8105, 'L');
    std::ofstream(zor('C') / "ZOR.DAT", std::ios::binary | std::ios::trunc) << lists;
    platform::inject_fault({platform::FOP_WRITE, "ZOR.$$$", 1, -1, platform::FaultKind::short_count, 0});
    bool continued = false;
    console->on_wait = [&](int64_t) {
        if (console->row_text(22).find("DISK ERROR") != std::string::npos) {
            platform::push_key(platform::key_f(3));
            return true;
        }
        if (continued) return false;  // the dialog's own wait
        continued = true;
        platform::push_key(platform::key_f(10));
        return true;
    };
    try {
        locate_and_load();
        ADD_FAILURE() << "the program went on";
    } catch (const platform::ProgramEnded& end) {
        EXPECT_EQ(end.last_words, "DISK ERROR");
    }
    platform::clear_faults();
    auto backup = [&] {
        std::ifstream in(zor('C') / "ZOR.BAK", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(backup() == lists) << "ZOR.BAK holds " << backup().size() << " bytes";
    EXPECT_FALSE(fs::exists(zor('C') / "ZOR.DAT"));
    EXPECT_FALSE(fs::exists(zor('C') / "ZOR.$$$"));

    // What a full disk left in older versions, and what the disk gave back here: neither is kept.
    for (const std::string& nothing : {std::string(), std::string(4096, '\0')}) {
        SCOPED_TRACE(nothing.size());
        std::ofstream(zor('C') / "ZOR.DAT", std::ios::binary | std::ios::trunc) << nothing;
        locate_reset();
        console->on_wait = [&](int64_t) {
            EXPECT_TRUE(page_lists("Data Information File (ZOR.DAT)", "   BAD   "));
            platform::push_key(platform::key_f(10));
            console->on_wait = nullptr;
            return true;
        };
        EXPECT_EQ(locate_and_load(), 0);
        EXPECT_EQ(fs::file_size(zor('C') / "ZOR.DAT"), 8106u);
        EXPECT_TRUE(backup() == lists) << "ZOR.BAK holds " << backup().size() << " bytes";
        EXPECT_NE(message(), "Old ZOR data file kept as ZOR.BAK.");
    }
}

TEST_F(Locate, F10WithoutADataFileMakesNoBackup) {
    complete_drive('C');
    fs::remove(zor('C') / "ZOR.DAT");
    console->on_wait = [&](int64_t) {
        EXPECT_TRUE(page_lists("Data Information File (ZOR.DAT)", " MISSING "));
        platform::push_key(platform::key_f(10));
        return true;
    };
    EXPECT_EQ(locate_and_load(), 0);
    EXPECT_EQ(fs::file_size(zor('C') / "ZOR.DAT"), 8106u);
    EXPECT_FALSE(fs::exists(zor('C') / "ZOR.BAK"));
}

// While another program holds the drive, this one ends before it reads or changes anything there.
TEST_F(Locate, ADriveInUseByAnotherProgramEndsTheStartWithoutChangingIt) {
    complete_drive('C');
    fs::resize_file(zor('C') / "ZOR.DAT", 8107);
    const int other = ::open((root / "C").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    console->on_wait = [&](int64_t) {
        ADD_FAILURE() << "the error page came: " << console->dump();
        platform::push_key(platform::key_f(10));
        return true;
    };
    try {
        locate_and_load();
        ADD_FAILURE() << "the program went on";
    } catch (const platform::ProgramEnded& end) {
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.last_words, "DATA DRIVE IN USE");
    }
    EXPECT_NE(platform::exit_note().find((root / "C").string()), std::string::npos)
        << platform::exit_note();
    EXPECT_EQ(fs::file_size(zor('C') / "ZOR.DAT"), 8107u);
    EXPECT_FALSE(fs::exists(zor('C') / "ZOR.BAK"));
    ::close(other);
    // Once the other program has ended, the drive is there to take.
    console->on_wait = nullptr;
    locate_reset();
    bool pressed = false;
    console->on_wait = [&](int64_t) {
        if (pressed) return false;
        platform::push_key(platform::key_f(10));
        pressed = true;
        return true;
    };
    EXPECT_EQ(locate_and_load(), 0);
}

// No diskette can make a missing folder ready: the page comes back at once with its message,
// listing every file as missing, without the not-ready dialog.
TEST_F(Locate, ADriveLetterWhoseFolderIsMissingShowsThePageAgain) {
    complete_drive('C');
    fs::remove(zor('C') / "ZOR.HLP");
    platform::set_drive_directory('D', (root / "D").string());
    int waits = 0;
    console->on_wait = [&](int64_t) {
        ++waits;
        EXPECT_EQ(console->row_text(22).find("to try again"), std::string::npos);
        if (waits == 1) {
            console->type({key_for_char('d'), platform::KB_ENTER});
            return false;
        }
        if (console->char_at(17, 15) == 'd' || waits < 3) return false;
        EXPECT_EQ(message(), "Missing or Bad ZOR file(s).");
        EXPECT_TRUE(page_lists("Data Information File (ZOR.DAT)", " MISSING "));
        EXPECT_TRUE(page_lists("Word List Files (S__.WRD)", " MISSING "));
        platform::push_key(platform::key_f(3));
        return true;
    };
    platform::set_exit_note("");
    EXPECT_EQ(locate_and_load(), 1);
    // Leaving there names the folder the drive would be and the variable that sets it.
    EXPECT_NE(platform::exit_note().find((root / "D").string()), std::string::npos) << platform::exit_note();
    EXPECT_NE(platform::exit_note().find("ZOR_DRIVE_D"), std::string::npos) << platform::exit_note();
    platform::set_exit_note("");
    platform::set_drive_directory('D', std::nullopt);
}

TEST_F(Locate, MissingWordFilesCannotBeSkipped) {
    complete_drive('C');
    for (int i = 1; i <= 16; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "S%02d.WRD", i);
        fs::remove(zor('C') / name);
    }
    int waits = 0;
    console->on_wait = [&](int64_t) {
        ++waits;
        EXPECT_TRUE(page_lists("Word List Files (S__.WRD)", " MISSING "));
        EXPECT_EQ(console->text(10, 0, 51), "- You CAN NOT continue without the Word List Files.");
        EXPECT_EQ(console->text(24, 64, 12), std::string(12, ' '));
        EXPECT_EQ(console->text(17, 0, 17), "Drive Letter: [C]");
        platform::push_key(waits == 1 ? platform::key_f(10) : platform::key_f(3));
        return true;
    };
    EXPECT_EQ(locate_and_load(), 1);
    EXPECT_EQ(waits, 2);  // F10 was ignored
}

TEST_F(Locate, ADriveLetterIsTriedOnlyOnEnter) {
    fs::create_directories(zor('C'));
    complete_drive('B');
    int waits = 0;
    std::string second_message;
    console->on_wait = [&](int64_t) {
        ++waits;
        switch (waits) {
            case 1:  // the field shows the candidate drive
                EXPECT_EQ(console->char_at(17, 15), 'C');
                platform::push_key(key_for_char('z'));
                break;
            case 2:
                EXPECT_EQ(console->char_at(17, 15), ' ');  // z emptied the field
                platform::push_key(key_for_char('b'));
                break;
            case 3:
                EXPECT_EQ(console->char_at(17, 15), 'b');  // nothing happens yet
                EXPECT_TRUE(page_lists("Data Information File (ZOR.DAT)", " MISSING "));
                platform::push_key(platform::KB_ENTER);
                break;
            default:
                return false;
        }
        return true;
    };
    EXPECT_EQ(locate_and_load(), 0);
    EXPECT_EQ(waits, 3);
    EXPECT_STREQ(data_directory, "B:\\ZOR\\");
}

TEST_F(Locate, LaterPagesCarryTheBlinkingMessage) {
    fs::create_directories(zor('C'));
    int waits = 0;
    console->on_wait = [&](int64_t) {
        ++waits;
        if (waits == 1) {
            EXPECT_EQ(message(), "");
            platform::push_key(platform::KB_ENTER);  // search C again
        } else {
            EXPECT_EQ(message(), "Missing or Bad ZOR file(s).");
            const int start = 40 - 27 / 2;
            EXPECT_EQ(console->char_at(22, start - 2), '*');
            EXPECT_EQ(console->attr_at(22, start - 2), 12 + 128);
            platform::push_key(platform::key_f(3));
        }
        return true;
    };
    EXPECT_EQ(locate_and_load(), 1);
}

}  // namespace
