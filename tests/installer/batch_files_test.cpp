// The start-up batch files byte for byte, and their writer through disk errors and a full disk.
#include "installer/batch_files.h"

#include <gtest/gtest.h>

#include "installer/setup_rig.h"

namespace {

using namespace setup_testing;

// Reads an expected text from the source tree, so a change to a batch file's wording needs the
// same change in its golden file.
std::string golden(const std::string& name) {
    return read_file(fs::path(ZOR_SOURCE_DIR) / "tests" / "installer" / "golden" / name);
}

// Writes batch files to host folders that stand for DOS drives and compares the results with
// golden files, while faults set on the temporary names show what a failed write leaves behind.
// The screen is cleared after the rig is set up, so row 0 is where the first message of a test
// appears.
class BatchFiles : public SetupRig {
  protected:
    void SetUp() override {
        SetupRig::SetUp();
        setup::clear_home();
    }
};

TEST_F(BatchFiles, EveryTextByteForByte) {
    const struct {
        std::vector<std::string> text;
        const char* golden;
    } cases[] = {
        {zor_bat_text(BatchVariant::fixed_disk), "ZOR_FIXED.BAT"},
        {zor_bat_text(BatchVariant::diskette_1_2mb), "ZOR_1_2MB.BAT"},
        {zor_bat_text(BatchVariant::diskette_360k), "ZOR_360K.BAT"},
        {autoexec_bat_text(), "AUTOEXEC.BAT"},
        {setupzor_bat_text(), "SETUPZOR.BAT"},
    };
    // All five texts go to the same OUT.BAT, so from the second round on each write must also
    // replace an existing file completely.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        ASSERT_EQ(write_batch_file("C:\\OUT.BAT", c.text), 0);
        EXPECT_EQ(read_file(root / "C" / "OUT.BAT"), golden(c.golden));
    }
}

// A batch file is written under its temporary name (ZOR.$$$) and renamed once whole.
TEST_F(BatchFiles, AWriteFaultIsRetriedAndTheFileHoldsItsTextOnce) {
    // Fails the twelfth write to the temporary file, once. Eleven writes have succeeded by then,
    // so a retry that simply appended the text again would leave its start in the file twice, and
    // the comparison with the golden file would show it.
    platform::inject_fault(platform::FileFault{platform::FOP_WRITE, "ZOR.$$$", 12, 1,
                                               platform::FaultKind::critical,
                                               platform::CRIT_WRITE_FAULT});
    ASSERT_EQ(write_batch_file("C:\\ZOR.BAT", zor_bat_text(BatchVariant::fixed_disk)), 0);
    EXPECT_EQ(retry_prompts, 1);
    EXPECT_EQ(read_file(root / "C" / "ZOR.BAT"), golden("ZOR_FIXED.BAT"));
    EXPECT_FALSE(fs::exists(root / "C" / "ZOR.$$$"));
}

// Stopped half way (here by a fault its retry prompt gives up on), the batch file's own name
// holds the old file or nothing, never the start of the new one.
TEST_F(BatchFiles, AStoppedWriteNeverLeavesTheStartOfABatchFileUnderItsName) {
    // The stream is a temporary that closes at the end of this statement, so the old text is on
    // the disk before the writer starts.
    std::ofstream(root / "C" / "ZOR.BAT", std::ios::binary) << "old text\r\n";
    // A short count is a write that moves less than was asked, without a critical error. At the
    // twentieth write part of the new text is already in ZOR.$$$.
    platform::inject_fault(platform::FileFault{platform::FOP_WRITE, "ZOR.$$$", 20, 1,
                                               platform::FaultKind::short_count});
    EXPECT_EQ(write_batch_file("C:\\ZOR.BAT", zor_bat_text(BatchVariant::fixed_disk)), 1);
    // The old text survives because the new file takes the name only after it is complete.
    EXPECT_EQ(read_file(root / "C" / "ZOR.BAT"), "old text\r\n");
    EXPECT_FALSE(fs::exists(root / "C" / "ZOR.$$$"));
}

TEST_F(BatchFiles, AutoexecIsRewrittenWholeAfterAFault) {
    // The temporary name keeps the batch file's own name and changes the extension, so this fault
    // meets AUTOEXEC.BAT alone and not the ZOR.BAT written in the same step.
    platform::inject_fault(platform::FileFault{platform::FOP_WRITE, "AUTOEXEC.$$$", 2, 1,
                                               platform::FaultKind::critical,
                                               platform::CRIT_WRITE_FAULT});
    // The step writes to drive A, so a diskette must be in it before the call.
    insert('A', "SYSTEM");
    ASSERT_EQ(write_batch_files_1_2mb(1), 0);
    EXPECT_EQ(read_file(disk("SYSTEM") / "AUTOEXEC.BAT"), golden("AUTOEXEC.BAT"));
}

TEST_F(BatchFiles, AFullDiskLeavesNoBatchFileAndSaysSo) {
    platform::inject_fault(platform::FileFault{platform::FOP_WRITE, "ZOR.$$$", 20, 1,
                                               platform::FaultKind::short_count});
    EXPECT_EQ(write_batch_file("C:\\ZOR.BAT", zor_bat_text(BatchVariant::fixed_disk)), 1);
    // No older ZOR.BAT exists here, so after the failure neither the final nor the temporary name
    // may be present.
    EXPECT_FALSE(fs::exists(root / "C" / "ZOR.BAT"));
    EXPECT_FALSE(fs::exists(root / "C" / "ZOR.$$$"));
    EXPECT_EQ(display_row(0), "Disk full.");
    EXPECT_EQ(display_row(2), "SETUPZOR can not continue.");
}

TEST_F(BatchFiles, AFileThatCannotBeOpenedFailsTheStep) {
    // Here the create itself is refused with a DOS error code, before any byte is written. The
    // writer returns 1 as for a full disk, but with a different first message.
    platform::inject_fault(platform::FileFault{platform::FOP_CREATE, "ZOR.$$$", 1, 1,
                                               platform::FaultKind::dos_error,
                                               platform::DOS_ACCESS_DENIED});
    EXPECT_EQ(write_batch_file("C:\\ZOR.BAT", zor_bat_text(BatchVariant::fixed_disk)), 1);
    EXPECT_EQ(display_row(0), "CAN NOT read and write on disk.");
    EXPECT_EQ(display_row(2), "SETUPZOR can not continue.");
}

TEST_F(BatchFiles, OneDriveWritesTheSameFilesWithoutItsProgressLines) {
    // Both disk sizes run with one_drive 0 and 1. The flag changes only the expected progress
    // lines; the checks on the files are the same for either value.
    const struct {
        int one_drive;
        bool big;
        std::vector<std::string> lines;
    } cases[] = {
        {0,
         true,
         {"Making SONAK subdirectory in drive A.", "Making ZOR subdirectory in drive A.",
          "Creating AUTOEXEC.BAT file in root directory in drive A.",
          "Creating ZOR.BAT file in root directory in drive A."}},
        {1, true, {}},
        {0,
         false,
         {"Making SONAK subdirectory in drive A.",
          "Creating SETUPZOR.BAT file in root directory in drive A.",
          "Creating ZOR.BAT file in drive A."}},
        {1, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.one_drive) + (c.big ? " 1.2 MB" : " 360 KB"));
        const fs::path target = root / (c.big ? "T12" : "T360");
        // Two cases share each folder. Without emptying it, files left by the one_drive 0 case
        // would satisfy the checks of the one_drive 1 case even if that wrote nothing.
        fs::remove_all(target);
        fs::create_directories(target);
        // Stands in for the installer program on the diskette, so that the 360 KB case can show it
        // being removed.
        write_file(target / "SETUPZOR.EXE", "the installer");
        ASSERT_EQ(platform::insert_diskette('A', target.string()), platform::DOS_OK);
        // Clears the lines of the case before, which would otherwise be taken for this one's.
        setup::clear_home();
        ASSERT_EQ(
            c.big ? write_batch_files_1_2mb(c.one_drive) : write_batch_files_360k(c.one_drive), 0);
        // Progress lines stand on every second row: four lines fill rows 0, 2, 4 and 6.
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(display_row(2 * static_cast<int>(i)), c.lines[i]);
        // The row where one more line would stand must be blank. With no lines expected the loop
        // above checks nothing, and this test of row 0 is what shows that the step stayed silent.
        EXPECT_EQ(display_row(2 * static_cast<int>(c.lines.size())), "");
        EXPECT_TRUE(fs::is_directory(target / "SONAK"));
        if (c.big) {
            EXPECT_TRUE(fs::is_directory(target / "ZOR"));
            EXPECT_EQ(read_file(target / "AUTOEXEC.BAT"), golden("AUTOEXEC.BAT"));
            EXPECT_EQ(read_file(target / "ZOR.BAT"), golden("ZOR_1_2MB.BAT"));
        } else {
            // The 360 KB step takes SETUPZOR.EXE off the diskette and leaves SETUPZOR.BAT there.
            EXPECT_FALSE(fs::exists(target / "SETUPZOR.EXE"));
            EXPECT_EQ(read_file(target / "SETUPZOR.BAT"), golden("SETUPZOR.BAT"));
            EXPECT_EQ(read_file(target / "ZOR.BAT"), golden("ZOR_360K.BAT"));
        }
    }
}

}  // namespace
