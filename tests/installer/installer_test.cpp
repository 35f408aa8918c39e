// The installer's procedure as a person meets it: the equipment and the choice it leads to,
// the program and DOS checks, the prompts, the diskettes they accept, and what ends up where.
#include <gtest/gtest.h>

#include "installer/setup_rig.h"
#include "ui/screen.h"

namespace {

using namespace setup_testing;
using platform::key_f;
using platform::key_for_char;

class Installer : public SetupRig {};

// Which installation a start came to, told by the first thing it asked for.
struct EquipmentCase {
    const char* name;
    bool at;
    int drives, fixed_disks;
    std::vector<uint16_t> keys;  // at the disk type choice
    const char* wording;         // row 16 of the choice screen; "" when it is not shown
    const char* first_prompt;
    int status;
};

TEST_F(Installer, TheEquipmentDecidesTheInstallation) {
    const uint16_t y = key_for_char('y'), n = key_for_char('N'), x = key_for_char('x');
    const EquipmentCase cases[] = {
        {"PC without a fixed disk", false, 2, 0, {}, "", "SONX B", 0},
        {"PC with a fixed disk, y", false, 2, 1, {y}, "'n' for diskette drive ", "Data A", 0},
        {"PC with a fixed disk, N", false, 2, 1, {n}, "'n' for diskette drive ", "SONX B", 0},
        {"AT without a fixed disk", true, 2, 0, {}, "", "1.2 MB A", 0},
        {"AT with a fixed disk, y", true, 2, 2, {y}, "'n' for 1.2 MB diskette drive", "Data A", 0},
        {"AT with a fixed disk, N",
         true,
         2,
         1,
         {n},
         "'n' for 1.2 MB diskette drive",
         "1.2 MB A",
         0},
        {"AT, other keys ignored",
         true,
         2,
         1,
         {x, platform::KB_ENTER, y},
         "'n' for 1.2 MB",
         "Data A",
         0},
        {"AT, F3", true, 2, 1, {key_f(3)}, "'n' for 1.2 MB", "", 1},
        {"no diskette drive counts as two", false, 0, 0, {}, "", "SONX B", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        platform::set_machine_settings(platform::MachineSettings{c.at, c.drives, c.fixed_disks});
        choice_keys.assign(c.keys.begin(), c.keys.end());
        EXPECT_EQ(run(), c.status);
        EXPECT_NE(choice_wording.find(c.wording), std::string::npos) << choice_wording;
        if (!*c.wording) {
            EXPECT_EQ(choice_wording, "");
        }
        EXPECT_EQ(asked.empty() ? "" : asked_order().substr(0, std::strlen(c.first_prompt)),
                  c.first_prompt);
        EXPECT_EQ(last_words.find("ZOR setup completed.") != std::string::npos, c.status == 0);
    }
}

TEST_F(Installer, EquipmentComesFromTheBiosAnswers) {
    const struct {
        platform::MachineSettings settings;
        Equipment expected;
    } cases[] = {
        {{true, 1, 1}, {1, 1, 1}},
        {{false, 4, 0}, {0, 4, 0}},
        {{false, 0, 3}, {0, 0, 3}},
    };
    for (const auto& c : cases) {
        platform::set_machine_settings(c.settings);
        const Equipment e = detect_equipment();
        EXPECT_EQ(e.is_at, c.expected.is_at);
        EXPECT_EQ(e.diskette_drives, c.expected.diskette_drives);
        EXPECT_EQ(e.fixed_disks, c.expected.fixed_disks);
    }
}

TEST_F(Installer, DosVersionAndProgramCheck) {
    const struct {
        int major, minor;
        bool program;
        int status;
        int row;
        const char* text;
    } cases[] = {
        {2, 9, true, 1, 0, "DOS 2.1 OR HIGHER REQUIRED"},
        {1, 99, true, 1, 0, "DOS 2.1 OR HIGHER REQUIRED"},
        {2, 10, false, 1, 7, "ERROR - Could not find the file named ZORPROG.EXE."},
        {3, 30, false, 1, 12, "- Leaving SETUPZOR to DOS."},
        {2, 10, true, 0, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        TearDown();
        SetUp();
        platform::set_dos_version(platform::DosVersion{c.major, c.minor});
        if (!c.program) insert('A', "DATA");
        EXPECT_EQ(run(), c.status);
        if (c.row >= 0) {
            EXPECT_EQ(display_row(c.row), c.text);
            EXPECT_EQ(last_words.find("ZOR setup"), std::string::npos);
        }
        if (!c.program) {
            EXPECT_EQ(setup::display_attr(7, 0), 3);
            EXPECT_EQ(display_row(9), "- All ZOR files must have been copied from your original");
            EXPECT_EQ(display_row(10), "  ZOR diskette to the ZOR Program COPY diskette.");
            EXPECT_EQ(setup::display_attr(12, 0), 15);
        }
    }
}

TEST_F(Installer, AWrongDisketteIsRefusedAndF3EndsTheInstallation) {
    // The SONX prompt for drive B, its complaint after a wrong diskette, then F3.
    platform::set_machine_settings(platform::MachineSettings{false, 2, 0});
    handed["SONX"] = {"DATA"};
    refuse_at_prompt = 2;
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].complained);
    EXPECT_EQ(last_words, "ZOR setup NOT completed.");
}

TEST_F(Installer, DiskettePromptLayout) {
    struct Layout {
        DisketteKind kind;
        int in_drive_a;
        std::vector<std::pair<int, std::pair<int, std::string>>> texts;  // row, column, text
        int box_top, box_height;
        std::string complaint;
    };
    const std::string enter = "Press Enter (\x11\xC4\xC4\xD9) when you are ready.";
    const Layout layouts[] = {
        {DisketteKind::sonx,
         0,
         {{16, {11, "- Insert your Sonaris (SONX)"}},
          {17, {13, "diskette in drive B."}},
          {19, {11, enter}}},
         14,
         8,
         "WRONG DISKETTE !! Insert the SONX diskette in drive B"},
        {DisketteKind::data,
         1,
         {{16, {14, "- Insert your Zoravox (ZOR) Data"}},
          {17, {16, "diskette in drive A."}},
          {19, {14, enter}}},
         14,
         8,
         "WRONG DISKETTE !!! Insert the ZOR Data diskette in drive A"},
        {DisketteKind::program,
         0,
         {{16, {14, "- Insert your Zoravox (ZOR) Program"}},
          {17, {16, "diskette in drive B."}},
          {19, {14, enter}}},
         14,
         8,
         "WRONG DISKETTE !!! Insert the ZOR Program diskette in drive B"},
        {DisketteKind::system_1_2mb,
         0,
         {{17, {14, "- Insert your 1.2 MB ZOR diskette in drive A."}}, {19, {14, enter}}},
         15,
         7,
         "WRONG DISKETTE !! Insert the 1.2 MB ZOR system diskette in drive A"},
    };
    fs::create_directories(disk("EMPTY"));
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.complaint);
        insert('A', "EMPTY");
        insert('B', "EMPTY");
        int wait = 0;
        console->on_wait = [&](int64_t) {
            if (!console->script.empty()) return false;
            if (++wait == 1) {
                platform::push_key(platform::KB_ENTER);  // a diskette of no kind
                return true;
            }
            for (const auto& [row, at] : l.texts)
                EXPECT_EQ(console->text(row, at.first, static_cast<int>(at.second.size())),
                          at.second);
            const int bottom = l.box_top + l.box_height - 1;
            EXPECT_EQ(console->char_at(l.box_top, 6), 201);
            EXPECT_EQ(console->char_at(bottom, 75), 188);
            EXPECT_EQ(console->char_at(l.box_top - 1, 6), ' ');
            EXPECT_EQ(console->attr_at(l.box_top, 6), 3);
            EXPECT_EQ(console->attr_at(bottom - 1, 75), 3);
            EXPECT_EQ(console->text(23, 32, 7), "F3=Exit");
            EXPECT_EQ(console->attr_at(23, 32), 11);
            EXPECT_EQ(console->attr_at(23, 35), 3);
            const int column = 40 - static_cast<int>(l.complaint.size()) / 2;
            EXPECT_EQ(console->text(22, column, static_cast<int>(l.complaint.size())), l.complaint);
            EXPECT_EQ(console->attr_at(22, column), 134);
            EXPECT_EQ(console->char_at(22, column - 2), ' ');
            EXPECT_EQ(console->cursor_row, 25);
            EXPECT_EQ(console->cursor_column, 80);
            platform::push_key(key_f(3));
            return true;
        };
        EXPECT_EQ(prompt_for_diskette(l.kind, l.in_drive_a), 1);
        EXPECT_EQ(wait, 2);
    }
}

TEST_F(Installer, DiskTypeChoiceAndTitleScreens) {
    console->on_wait = [&](int64_t) {
        if (!console->script.empty()) return false;
        EXPECT_EQ(console->text(8, 23, 19), "Zoravox (ZOR) SETUP");
        EXPECT_EQ(console->text(9, 33, 16), "Disk type choice");
        EXPECT_EQ(console->text(12, 17, 43), "Do you want ZOR to run on your fixed disk ?");
        EXPECT_EQ(console->text(14, 27, 18), "'y' for fixed disk");
        EXPECT_EQ(console->text(15, 37, 2), "or");
        EXPECT_EQ(console->text(16, 27, 23), "'n' for diskette drive ");
        EXPECT_EQ(console->text(18, 18, 19), "Enter (y or n)  [ ]");
        EXPECT_EQ(console->attr_at(16, 27), 3);
        EXPECT_EQ(console->attr_at(18, 18), 15);
        EXPECT_EQ(console->char_at(5, 6), 201);
        EXPECT_EQ(console->char_at(21, 75), 188);
        EXPECT_EQ(console->attr_at(5, 6), 3);
        EXPECT_EQ(console->cursor_row, 18);
        EXPECT_EQ(console->cursor_column, 35);
        platform::push_key(key_for_char('n'));
        return true;
    };
    EXPECT_EQ(disk_type_choice(1), DiskChoice::diskette);
    EXPECT_EQ(console->cursor_row, 0);

    console->on_wait = [&](int64_t) {
        if (!console->script.empty()) return false;
        EXPECT_EQ(console->text(17, 37, 5), "Setup");
        EXPECT_EQ(console->attr_at(17, 37), 11);
        EXPECT_EQ(console->text(15, 36, 7), "Zoravox");
        EXPECT_EQ(console->char_at(14, 16), 201);
        EXPECT_EQ(console->attr_at(14, 16), 3);
        EXPECT_EQ(console->cursor_row, 25);
        platform::push_key(platform::KB_ENTER);
        return true;
    };
    setup_title_screen();
    EXPECT_EQ(console->cursor_row, 0);
    EXPECT_EQ(console->cursor_column, 0);
}

TEST_F(Installer, ADisketteWithBothMarkersIsNeitherDataNorSonx) {
    fs::path both = disk("BOTH");
    write_file(both / "ZOR" / "ZOR.HLP", "help");
    write_file(both / "SONAK" / "SONAKERN.COM", "driver");
    write_file(both / "SONAK" / "SONAFONE.EXE", "phone");
    for (DisketteKind kind : {DisketteKind::data, DisketteKind::sonx}) {
        int complaints = 0, calls = 0;
        console->on_wait = [&](int64_t) {
            if (!console->script.empty()) return false;
            if (row_has(22, "WRONG DISKETTE")) ++complaints;
            if (complaints > 3 || ++calls > 50) throw std::runtime_error(console->dump());
            insert('A', complaints == 0 ? "BOTH" : kind == DisketteKind::data ? "DATA" : "SONX");
            platform::push_key(platform::KB_ENTER);
            return true;
        };
        EXPECT_EQ(prompt_for_diskette(kind, 1), 0);
        EXPECT_EQ(complaints, 1);
    }
}

// A SONX diskette without the far-end phone serves every installation that does not copy it;
// the fixed disk's, which does, names the missing file until a complete diskette is in.
TEST_F(Installer, ASonxDisketteWithoutTheFarEndPhoneIsAskedForItOnlyWhereItIsCopied) {
    fs::copy(disk("SONX"), disk("SHORT"), fs::copy_options::recursive);
    fs::remove(disk("SHORT") / "SONAK" / "SONAFONE.EXE");
    for (const char* needed : {static_cast<const char*>(nullptr), "\\SONAK\\SONAFONE.EXE"}) {
        SCOPED_TRACE(needed ? needed : "nothing needed");
        std::vector<std::string> complaints;
        int calls = 0;
        console->on_wait = [&](int64_t) {
            if (!console->script.empty()) return false;
            if (row_has(22, "SONX")) complaints.push_back(console->row_text(22));
            if (complaints.size() > 3 || ++calls > 50) throw std::runtime_error(console->dump());
            insert('A', complaints.empty() ? "SHORT" : "SONX");
            platform::push_key(platform::KB_ENTER);
            return true;
        };
        EXPECT_EQ(prompt_for_diskette(DisketteKind::sonx, 1, needed), 0);
        if (!needed) {
            EXPECT_TRUE(complaints.empty());
        } else {
            ASSERT_EQ(complaints.size(), 1u);
            EXPECT_NE(complaints[0].find("SONAFONE.EXE is missing from the SONX diskette in drive A"),
                      std::string::npos)
                << complaints[0];
        }
    }
}

TEST_F(Installer, OneDrive360kTakesTurnsInDriveA) {
    platform::set_machine_settings(platform::MachineSettings{false, 1, 0});
    // The Program COPY diskette, which receives the voice subsystem.
    fs::copy(disk("PROGRAM"), disk("COPY"), fs::copy_options::recursive);
    write_file(disk("COPY") / "COMMAND.COM", "system");
    write_file(disk("COPY") / "OXUDOS.COM", "system");
    fs::permissions(disk("COPY") / "OXUDOS.COM", fs::perms::owner_read);
    handed["Program"].assign(64, "COPY");
    insert('A', "COPY");
    EXPECT_EQ(run(), 0);
    // SONX, Program, then for each 32 KB of a voice file SONX before reading and Program before
    // writing: SONAB01.MOD has two passes, SONAKERN.COM two, SONAB06.MOD two.
    std::vector<std::string> expected = {"SONX A", "Program A"};
    for (const char* name :
         {"SONAB01.MOD", "SONAB02.MOD", "SONAB03.MOD", "SONAKERN.COM", "SONAB04.MOD", "SONAB05.MOD",
          "SONAB06.MOD", "SONAB07.MOD", "SONAB08.MOD", "SONAB09.MOD", "SONAB10.MOD"}) {
        const auto size = fs::file_size(disk("SONX") / "SONAK" / name);
        for (uintmax_t pass = 0; pass * 32768 < size; ++pass) {
            expected.push_back("SONX A");
            expected.push_back("Program A");
        }
        EXPECT_EQ(read_file(disk("COPY") / "SONAK" / name),
                  read_file(disk("SONX") / "SONAK" / name))
            << name;
    }
    std::string order;
    for (const auto& e : expected) order += (order.empty() ? "" : ", ") + e;
    EXPECT_EQ(asked_order(), order);
    for (const char* gone : {"COMMAND.COM", "OXUDOS.COM", "SETUPZOR.EXE"})
        EXPECT_FALSE(fs::exists(disk("COPY") / gone)) << gone;
    EXPECT_TRUE(fs::exists(disk("COPY") / "ZOR.BAT"));
    EXPECT_TRUE(fs::exists(disk("COPY") / "SETUPZOR.BAT"));
    // One drive: no progress lines about directories and batch files.
    EXPECT_EQ(last_words.find("Creating"), std::string::npos);
}

// F3 at the SONX prompt between two passes of a copy, with one drive: the half-written file is
// on the Program diskette, out of the drive by then, and is removed there, not on the SONX one.
TEST_F(Installer, LeavingAOneDriveCopyRemovesTheHalfWrittenFileFromItsOwnDiskette) {
    platform::set_machine_settings(platform::MachineSettings{false, 1, 0});
    fs::copy(disk("PROGRAM"), disk("COPY"), fs::copy_options::recursive);
    handed["Program"].assign(64, "COPY");
    insert('A', "COPY");
    refuse_at_prompt = 5;  // SONX, Program, then SONX and Program for the first pass of SONAB01.MOD
    swap_before_refusing = true;
    ASSERT_GT(fs::file_size(disk("SONX") / "SONAK" / "SONAB01.MOD"), 32768u);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(asked.size(), 5u) << asked_order();
    for (const char* d : {"COPY", "SONX"})
        for (const auto& e : fs::recursive_directory_iterator(disk(d)))
            EXPECT_NE(e.path().extension(), ".$$$") << e.path();
    EXPECT_FALSE(fs::exists(disk("COPY") / "SONAK" / "SONAB01.MOD"));
}

TEST_F(Installer, FixedDiskWithAllVoiceFilesIsNotAskedForSonx) {
    fs::copy(disk("SONX") / "SONAK", root / "C" / "SONAK", fs::copy_options::recursive);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(asked_order(), "Data A");
    EXPECT_TRUE(fs::exists(root / "C" / "ZOR" / "S16.WRD"));

    // One of the 24 missing: the SONX diskette is asked for and everything copied.
    TearDown();
    SetUp();
    fs::copy(disk("SONX") / "SONAK", root / "C" / "SONAK", fs::copy_options::recursive);
    fs::remove(root / "C" / "SONAK" / "SONAE12.MOD");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(asked_order(), "Data A, SONX A");
    EXPECT_EQ(read_file(root / "C" / "SONAK" / "SONAE12.MOD"),
              read_file(disk("SONX") / "SONAK" / "SONAE12.MOD"));
}

TEST_F(Installer, FixedDiskInstallationPutsEveryFileInPlace) {
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(asked_order(), "Data A, SONX A");
    EXPECT_EQ(read_file(root / "C" / "ZOR" / "ZORPROG.EXE"),
              read_file(disk("PROGRAM") / "ZORPROG.EXE"));
    for (const char* f : {"ZOR.DAT", "ZOR.HLP", "ZOR.THP", "S01.WRD", "S16.WRD"})
        EXPECT_EQ(read_file(root / "C" / "ZOR" / f), read_file(disk("DATA") / "ZOR" / f)) << f;
    EXPECT_EQ(fs::file_size(root / "C" / "ZOR" / "ZOR.DAT"), 8106u);
    for (const char* f : {"ZORTEL.BAT", "ZORTEL.TXT"})
        EXPECT_EQ(read_file(root / "C" / f), read_file(disk("DATA") / f)) << f;
    for (const auto& e : fs::directory_iterator(disk("SONX") / "SONAK"))
        EXPECT_EQ(read_file(root / "C" / "SONAK" / e.path().filename()), read_file(e.path()))
            << e.path();
    EXPECT_TRUE(fs::exists(root / "C" / "ZOR.BAT"));
    // No temporary copy is left anywhere.
    for (const auto& e : fs::recursive_directory_iterator(root / "C"))
        EXPECT_EQ(e.path().extension(),
                  e.path().extension() == ".$$$" ? ".none" : e.path().extension());
    EXPECT_EQ(last_words.substr(last_words.rfind('\n') + 1), "ZOR setup completed.");
}

TEST_F(Installer, AReinstallationKeepsTheDataFileAndTheConversations) {
    ASSERT_EQ(run(), 0);
    write_file(root / "C" / "ZOR" / "ZOR.DAT", pattern_bytes(8106, 99));
    write_file(root / "C" / "ZOR" / "CALLMUM.CNV", "a kept conversation");
    TearDown();
    const std::string kept = read_file(root / "C" / "ZOR" / "ZOR.DAT");
    SetUp();
    write_file(root / "C" / "ZOR" / "ZOR.DAT", kept);
    write_file(root / "C" / "ZOR" / "CALLMUM.CNV", "a kept conversation");
    write_file(root / "C" / "ZOR" / "ZORPROG.EXE", "an old program");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read_file(root / "C" / "ZOR" / "ZOR.DAT"), kept);
    EXPECT_EQ(read_file(root / "C" / "ZOR" / "CALLMUM.CNV"), "a kept conversation");
    EXPECT_EQ(read_file(root / "C" / "ZOR" / "ZORPROG.EXE"),
              read_file(disk("PROGRAM") / "ZORPROG.EXE"));
}

TEST_F(Installer, OneDrive1_2mbKeepsItsDataFileAndRefusesItselfAsSonx) {
    platform::set_machine_settings(platform::MachineSettings{true, 1, 0});
    write_file(disk("SYSTEM") / "ZOR" / "ZOR.DAT", "the user's lists");
    // A forgotten swap: the 1.2 MB diskette, which by then holds \SONAK\SONAKERN.COM, stays in
    // the drive when the SONX diskette is asked for before the second pass of a voice file.
    // By the second pass of SONAB06.MOD, the ninth time the SONX diskette is asked for, the
    // 1.2 MB diskette holds \SONAK\SONAKERN.COM.
    handed["SONX"].assign(8, "SONX");
    handed["SONX"].push_back("SYSTEM");
    EXPECT_EQ(run(), 0);
    int complaints = 0;
    for (const auto& a : asked) complaints += a.complained;
    EXPECT_EQ(complaints, 1) << asked_order();
    EXPECT_EQ(read_file(disk("SYSTEM") / "ZOR" / "ZOR.DAT"), "the user's lists");
    EXPECT_EQ(read_file(disk("SYSTEM") / "SONAK" / "SONAB01.MOD"),
              read_file(disk("SONX") / "SONAK" / "SONAB01.MOD"));
    EXPECT_EQ(read_file(disk("SYSTEM") / "ZOR" / "ZORPROG.EXE"),
              read_file(disk("PROGRAM") / "ZORPROG.EXE"));
    EXPECT_TRUE(fs::exists(disk("SYSTEM") / "AUTOEXEC.BAT"));
}

TEST_F(Installer, TwoDrive1_2mbAsksForEachSourceInDriveB) {
    platform::set_machine_settings(platform::MachineSettings{true, 2, 0});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(asked_order(), "1.2 MB A, SONX B, Data B, Program B");
    EXPECT_EQ(read_file(disk("SYSTEM") / "ZOR" / "S16.WRD"),
              read_file(disk("DATA") / "ZOR" / "S16.WRD"));
    EXPECT_EQ(read_file(disk("SYSTEM") / "ZOR" / "ZOR.DAT"),
              read_file(disk("DATA") / "ZOR" / "ZOR.DAT"));
}

}  // namespace
