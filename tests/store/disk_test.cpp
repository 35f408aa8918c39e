// The critical-error handler's messages, the dialog's wait and its two ways out, and the small
// disk services: free space, deleting a file, probing the data drive.
#include "store/disk.h"

#include <cstring>
#include <filesystem>

#include "platform/keyboard.h"
#include "store/store_rig.h"
#include "telephony/fatal_exit.h"
#include "state/line_state.h"
#include "ui/disk_error_dialog.h"
#include "ui/screen.h"
#include "ui/timer.h"

using namespace store_testing;

namespace {

using Disk = StoreRig;

TEST_F(Disk, HandlerMessagesFollowTheCodeAndTheFlags) {
    struct Case {
        int code;
        uint8_t reading, printing;
        const char* message;
    };
    const Case cases[] = {
        {1, 0, 0, "ERROR - Disk is Write Protected. Can not save on disk."},
        {3, 1, 0, "DISK ERROR - Make sure disk is properly inserted."},
        {5, 1, 0, "DISK ERROR - Can not read disk."},
        {5, 0, 0, "DISK ERROR - Can not write on disk."},
        {7, 1, 0, "DISK ERROR - Can not read disk."},
        {8, 0, 0, "DISK ERROR - Can not write on disk."},
        {9, 1, 0, "DISK ERROR - Can not read disk."},
        {10, 0, 0, "CAN NOT PRINT. Printer may not be turned on."},
        {11, 0, 1, "CAN NOT PRINT. Printer may not be turned on."},
        {11, 1, 0, "DISK ERROR - Can not write on disk."},
        {12, 0, 0, "DISK ERROR - Can not read disk."},
        {2, 0, 0, "ERROR - Please wait."},
        {4, 0, 0, "ERROR - Please wait."},
        {6, 0, 0, "ERROR - Please wait."},
        {13, 0, 0, "ERROR - Please wait."},
    };
    install_critical_error_handler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        reading_flag = c.reading;
        printing_flag = c.printing;
        disk_error_code = 0;
        console->bells = 0;
        const auto action = platform::raise_critical_error({c.code - 1, 'B', false});
        EXPECT_EQ(action, platform::CriticalAction::ignore);
        EXPECT_EQ(disk_error_code, c.code);
        EXPECT_EQ(console->bells, 1);
        EXPECT_EQ(trimmed(console->row_text(22)), std::string("* ") + c.message + " *");
        EXPECT_EQ(console->attr_at(22, 40 - static_cast<int>(std::strlen(c.message)) / 2), ATTR_ERROR);
    }
    // Codes past the table are general failures.
    platform::raise_critical_error({40, 'B', false});
    EXPECT_EQ(disk_error_code, 13);
    // While printing after a printer error, the handler asks for the retry in silence.
    printing_flag = 1;
    disk_error_code = 10;
    console->bells = 0;
    EXPECT_EQ(platform::raise_critical_error({platform::CRIT_OUT_OF_PAPER, 0, true}),
              platform::CriticalAction::retry);
    EXPECT_EQ(console->bells, 0);
}

TEST_F(Disk, DialogWaitsTwoSecondsThenTakesOnlyEnter) {
    set_event(EV_RING | EV_TIMER);
    show_message("DISK ERROR - Can not read disk.", ATTR_ERROR);
    console->type({'x', platform::KB_ESC, platform::key_f(2), platform::KB_ENTER});
    disk_error_dialog();
    EXPECT_EQ(trimmed(first_timed_message), "* DISK ERROR - Can not read disk. *");
    ASSERT_EQ(key_waits.size(), 4u);
    EXPECT_EQ(key_waits[0].at_ms, 2000);
    EXPECT_EQ(console->keys_left(), 0u);
    EXPECT_NE(key_waits[0].screen.find("F3=Exit ZOR"), std::string::npos) << key_waits[0].screen;
    EXPECT_EQ(key_waits[0].message_line,
              "* DISK ERROR - Press Enter (\x11\xC4\xC4\xD9) to try again or F3 to Exit ZOR. *");
    // Enter clears the message line and row 23, drops a ring and leaves the timer idle.
    EXPECT_TRUE(trimmed(console->row_text(22)).empty());
    EXPECT_TRUE(trimmed(console->row_text(23)).empty());
    EXPECT_EQ(event_flags & (EV_RING | EV_TIMER), 0);
    EXPECT_EQ(timer_running, 0);
}

TEST_F(Disk, DialogSkipsTheWaitWhileTheTimerRuns) {
    start_timer(1500);
    console->type({platform::KB_ENTER});
    disk_error_dialog();
    EXPECT_EQ(timed_waits, 0);
    ASSERT_EQ(key_waits.size(), 1u);
    EXPECT_EQ(key_waits[0].at_ms, 0);
    EXPECT_EQ(timer_running, 1);
}

TEST_F(Disk, DialogF3EndsTheProgram) {
    int closed = 0;
    static int* closed_ptr;
    closed_ptr = &closed;
    exit_steps.close_driver = [] { ++*closed_ptr; };
    console->type({platform::key_f(3)});
    try {
        disk_error_dialog();
        FAIL() << "the dialog returned";
    } catch (const platform::ProgramEnded& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.last_words, "DISK ERROR");
    }
    EXPECT_EQ(closed, 1);
    exit_steps = ExitSteps{};
}

TEST_F(Disk, FreeSpaceIsSaturated) {
    struct Case {
        platform::DiskFree free;
        uint16_t expected;
    };
    const Case cases[] = {
        {{8, 31, 512, 1000}, 32767},  // 31 clusters of 4,096 bytes
        {{1, 31, 512, 1000}, 15872},  // 31 clusters of 512 bytes
        {{1, 32, 512, 1000}, 32767},
        {{1, 0, 512, 1000}, 0},
        {{64, 1, 512, 1000}, 32767},
    };
    for (const Case& c : cases) {
        platform::set_disk_free('B', c.free);
        EXPECT_EQ(free_disk_space('b'), c.expected);
        EXPECT_EQ(free_disk_space('B'), c.expected);
    }
    EXPECT_EQ(reading_flag, 1);
    // Any other character means the current drive.
    platform::set_current_drive('B');
    EXPECT_EQ(free_disk_space('*'), 32767);
    EXPECT_TRUE(key_waits.empty());
}

TEST_F(Disk, FreeSpaceOfAFailingDriveRetriesAfterTheDialog) {
    platform::inject_fault({platform::FOP_FREE_SPACE, "", 1, 1, platform::FaultKind::critical,
                            platform::CRIT_SECTOR_NOT_FOUND});
    platform::set_disk_free('B', platform::DiskFree{1, 10, 512, 100});
    console->type({platform::KB_ENTER});
    EXPECT_EQ(free_disk_space('B'), 5120);
    EXPECT_EQ(trimmed(first_timed_message), "* DISK ERROR - Can not read disk. *");
    EXPECT_EQ(key_waits.size(), 1u);
}

TEST_F(Disk, DeletingAMissingFileIsNoError) {
    EXPECT_EQ(delete_file(data_path("GONE.CNV")), platform::DOS_FILE_NOT_FOUND);
    EXPECT_EQ(console->bells, 0);
    EXPECT_EQ(timed_waits, 0);
    EXPECT_TRUE(key_waits.empty());
    put_file("x", "MARY.CNV");
    EXPECT_EQ(delete_file("B:\\ZOR\\mary.cnv"), 0);
    EXPECT_FALSE(exists("MARY.CNV"));
}

TEST_F(Disk, DeletingOnAFailingDriveRetries) {
    put_file("x", "MARY.CNV");
    platform::inject_fault({platform::FOP_DELETE, "MARY.CNV", 1, 1, platform::FaultKind::critical,
                            platform::CRIT_WRITE_PROTECTED});
    console->type({platform::KB_ENTER});
    EXPECT_EQ(delete_file(data_path("MARY.CNV")), 0);
    EXPECT_EQ(trimmed(first_timed_message), "* ERROR - Disk is Write Protected. Can not save on disk. *");
    EXPECT_FALSE(exists("MARY.CNV"));
}

TEST_F(Disk, ProbeWaitsForTheDrive) {
    const std::string moved = base + "/away";
    std::filesystem::rename(drive, moved);
    int enters = 0;
    on_key_wait = [&] {
        if (++enters == 2) std::filesystem::rename(moved, drive);
    };
    console->type({platform::KB_ENTER, platform::KB_ENTER});
    probe_data_drive();
    EXPECT_EQ(key_waits.size(), 2u);
    EXPECT_EQ(console->bells, 2);
    EXPECT_EQ(disk_error_code, 0);
}

TEST_F(Disk, DataDirectoryAndPaths) {
    set_data_directory('C');
    EXPECT_STREQ(data_directory, "C:\\ZOR\\");
    EXPECT_STREQ(data_file_path, "C:\\ZOR\\ZOR.DAT");
    EXPECT_EQ(data_path("!LAST.CNV"), "C:\\ZOR\\!LAST.CNV");
}

}  // namespace
