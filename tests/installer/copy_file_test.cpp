// Copying one file: sizes around the 16 KB halves and the 32 KB passes, a missing source, a
// disk error in the middle and its retry or exit, a full disk.
#include <gtest/gtest.h>

#include "installer/setup_rig.h"

namespace {

using namespace setup_testing;

class CopyFile : public SetupRig {
  protected:
    void SetUp() override {
        SetupRig::SetUp();
        fs::create_directories(root / "C" / "ZOR");
        setup::clear_home();
    }
    // Copies \ZOR\name from A to C:\ZOR in mode -1.
    int copy(const std::string& name) {
        return copy_file("A:", ("\\ZOR\\" + name).c_str(), ("C:\\ZOR\\" + name).c_str(),
                         COPY_DIRECT, name + "  from A:\\ZOR  to C:\\ZOR");
    }
    int copy_to_the_end(const std::string& name) {
        try {
            return copy(name);
        } catch (const platform::ProgramEnded& e) {
            last_words = e.last_words;
            return 100 + e.status;
        }
    }
    fs::path target(const std::string& name) const { return root / "C" / "ZOR" / name; }
    bool temporary_left() const {
        for (const auto& e : fs::directory_iterator(root / "C" / "ZOR"))
            if (e.path().extension() == ".$$$") return true;
        return false;
    }
};

TEST_F(CopyFile, SizesAroundTheHalvesAndPassesCopyIdentically) {
    const struct {
        size_t size;
        int passes;  // times the copy is opened for writing
    } cases[] = {{0, 0},     {100, 1},   {8106, 1},  {16384, 1},
                 {16385, 1}, {32768, 1}, {32769, 2}, {100000, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string name = "F" + std::to_string(c.size) + ".BIN";
        const std::string bytes = pattern_bytes(c.size, static_cast<unsigned>(c.size));
        write_file(disk("PROGRAM") / "ZOR" / name, bytes);
        platform::clear_faults();
        platform::inject_fault(
            platform::FileFault{platform::FOP_CREATE | platform::FOP_OPEN, "*.$$$", 1 << 30});
        EXPECT_EQ(copy(name), 0);
        EXPECT_EQ(platform::fault_matches(), c.passes);
        if (c.size == 0) {
            // An empty source counts as copied and makes no file.
            EXPECT_FALSE(fs::exists(target(name)));
        } else {
            EXPECT_EQ(read_file(target(name)), bytes);
        }
        EXPECT_FALSE(temporary_left());
    }
    EXPECT_EQ(display_row(0), "Copying F0.BIN  from A:\\ZOR  to C:\\ZOR.");
}

TEST_F(CopyFile, AMissingSourceEndsTheCopy) {
    EXPECT_EQ(copy("NOPE.WRD"), 1);
    EXPECT_EQ(display_row(0), "Copying NOPE.WRD  from A:\\ZOR  to C:\\ZOR.");
    EXPECT_EQ(display_row(2), "ERROR - Could not find the file named ZOR\\NOPE.WRD");
    EXPECT_EQ(display_row(4), "Leaving SETUPZOR to DOS");
    EXPECT_FALSE(fs::exists(target("NOPE.WRD")));
}

TEST_F(CopyFile, AWriteFaultInTheSecondPassIsCopiedAgainFromTheStart) {
    const std::string bytes = pattern_bytes(100000, 5);
    write_file(disk("PROGRAM") / "ZOR" / "BIG.BIN", bytes);
    // The third write is the first half of the second pass.
    platform::inject_fault(platform::FileFault{platform::FOP_WRITE, "*.$$$", 3, 1,
                                               platform::FaultKind::critical,
                                               platform::CRIT_WRITE_FAULT});
    std::string at_the_prompt;
    on_retry = [&] { at_the_prompt = display_row(2) + "|" + display_row(3); };
    EXPECT_EQ(copy("BIG.BIN"), 0);
    EXPECT_EQ(retry_prompts, 1);
    EXPECT_EQ(at_the_prompt,
              "DISK ERROR - Could not read or write on the disk.|"
              "             Press Enter (\x11\xC4\xC4\xD9) to try again or F3 to Exit SETUPZOR.");
    EXPECT_EQ(console->bells, 1);
    EXPECT_EQ(read_file(target("BIG.BIN")), bytes);
    EXPECT_EQ(display_row(0), "There was an ERROR while reading and writing disk file.");
    EXPECT_EQ(display_row(2), "Please wait while SETUPZOR re-copies the same file.");
    EXPECT_EQ(display_row(4), "Copying BIG.BIN  from A:\\ZOR  to C:\\ZOR");
    EXPECT_FALSE(temporary_left());
}

TEST_F(CopyFile, F3AtTheRetryPromptEndsTheInstallerWithoutAHalfCopiedFile) {
    write_file(disk("PROGRAM") / "ZOR" / "BIG.BIN", pattern_bytes(100000, 5));
    write_file(target("BIG.BIN"), "the old file");
    platform::inject_fault(platform::FileFault{platform::FOP_WRITE, "*.$$$", 3, 1,
                                               platform::FaultKind::critical,
                                               platform::CRIT_WRITE_FAULT});
    retry_keys = {platform::key_f(3)};
    EXPECT_EQ(copy_to_the_end("BIG.BIN"), 101);
    EXPECT_EQ(read_file(target("BIG.BIN")), "the old file");
    EXPECT_FALSE(temporary_left());
    EXPECT_EQ(last_words.substr(last_words.rfind('\n') + 1), "ZOR setup NOT completed.");
    // What stays on the terminal keeps the screen's Enter arrow.
    EXPECT_NE(last_words.find("Press Enter (\u25C4\u2500\u2500\u2518) to try again"), std::string::npos)
        << last_words;
    EXPECT_EQ(console->cursor_row, 23);
    EXPECT_EQ(console->cursor_column, 0);
}

TEST_F(CopyFile, AFullDiskFailsTheCopyAndLeavesNoPartOfIt) {
    write_file(disk("PROGRAM") / "ZOR" / "BIG.BIN", pattern_bytes(50000, 6));
    platform::inject_fault(
        platform::FileFault{platform::FOP_WRITE, "*.$$$", 2, 1, platform::FaultKind::short_count});
    EXPECT_EQ(copy("BIG.BIN"), 1);
    EXPECT_EQ(display_row(2), "Disk full.");
    EXPECT_EQ(display_row(4), "SETUPZOR can not continue.");
    EXPECT_FALSE(fs::exists(target("BIG.BIN")));
    EXPECT_FALSE(temporary_left());
}

TEST_F(CopyFile, AReadFaultOfTheSourceIsRetriedAfterEnter) {
    const std::string bytes = pattern_bytes(40000, 7);
    write_file(disk("PROGRAM") / "ZOR" / "R.BIN", bytes);
    platform::inject_fault(platform::FileFault{platform::FOP_READ, "R.BIN", 2, 1,
                                               platform::FaultKind::critical,
                                               platform::CRIT_READ_FAULT});
    EXPECT_EQ(copy("R.BIN"), 0);
    EXPECT_EQ(retry_prompts, 1);
    EXPECT_EQ(read_file(target("R.BIN")), bytes);
}

}  // namespace
