// Start-up of the word list from the snapshot or by a rebuild, the snapshot's bytes, files
// deleted or added behind the program's back, and the shrinking of files at the final save.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dosfs.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "wordlist/user_index.h"
#include "wordlist/word_entry.h"
#include "wordlist/word_list.h"
#include "word_drive.h"

namespace {

using word_testing::user_file_bytes;
using word_testing::WordDrive;

class Startup : public WordDrive {
protected:
    void SetUp() override {
        WordDrive::SetUp();
        write_main({"dog", "fog", "hello", "cat", "pig"});
    }
    // What the program does at exit and at the next start: the table goes into the data file,
    // the snapshot is saved for the last time, and both are read again.
    int restart() {
        uint8_t table[USER_WORD_LENGTH_TABLE_SIZE];
        std::memcpy(table, user_word_length_table, sizeof table);
        EXPECT_EQ(save_word_index('1'), 1);
        word_list_reset();
        std::vector<uint8_t> data_file = read_file("ZOR.DAT");
        if (data_file.size() == 8106) std::memcpy(table, data_file.data() + 6802, sizeof table);
        std::memcpy(user_word_length_table, table, sizeof table);
        return load_word_list();
    }
};

TEST_F(Startup, NoUserFilesNeedsNoSnapshot) {
    write_file("F01.WRD", {1, 2, 3});
    EXPECT_EQ(load_word_list(), WORDS_NO_USER_FILES);
    ASSERT_EQ(edit_word("Doh", 'A'), EDIT_DONE);
    EXPECT_TRUE(exists("U01.WRD"));
}

TEST_F(Startup, AllSixteenMainFilesMustBeThere) {
    remove("S07.WRD");
    EXPECT_EQ(load_word_list(), WORDS_MISSING_MAIN);
    write_file("S7.WRD", {});
    EXPECT_EQ(load_word_list(), WORDS_MISSING_MAIN);
    write_file("S07.WRD", {});
    EXPECT_EQ(load_word_list(), WORDS_NO_USER_FILES);
}

TEST_F(Startup, SnapshotBytes) {
    EXPECT_EQ(save_word_index('0'), 1);
    std::vector<uint8_t> empty = read_file("F01.WRD");
    ASSERT_EQ(empty.size(), 512u);
    for (size_t i = 0; i < 214; ++i) ASSERT_EQ(empty[i], i == 17 ? '0' : 0) << i;
    for (size_t i = 214; i < 512; ++i) ASSERT_EQ(empty[i], 0x0A) << i;

    ASSERT_EQ(edit_word("ant", 'A'), EDIT_DONE);
    ASSERT_EQ(edit_word("bee", 'A'), EDIT_DONE);
    EXPECT_EQ(save_word_index('0'), 1);
    std::vector<uint8_t> f = read_file("F01.WRD");
    ASSERT_EQ(f.size(), 512u);
    EXPECT_EQ(f[0], 1);              // files in use
    EXPECT_EQ(f[2], 3);              // longest length
    EXPECT_EQ(f[4], 0x01);           // bit of U01
    EXPECT_EQ(f[17], '1');           // counting since the file was linked
    EXPECT_EQ(f[18 + 1], 3);         // table copy: U01 holds 3 letters
    EXPECT_EQ(f[116 + 1], 1);        // one save counted
    const uint8_t record[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 3, 0, 0x01,
                              0x23, 0x30, 0};  // "bee" 2 3 3 comes first
    EXPECT_EQ(std::memcmp(f.data() + 214, record, sizeof record), 0);
    for (size_t i = 214 + sizeof record; i < 512; ++i) ASSERT_EQ(f[i], 0x0A) << i;
}

TEST_F(Startup, TrustedSnapshotOpensNoUserFile) {
    for (const char* w : {"ant", "abcde", "antidisestablishmentarianism"})
        ASSERT_EQ(edit_word(w, 'A'), EDIT_DONE);
    uint8_t table[USER_WORD_LENGTH_TABLE_SIZE];
    std::memcpy(table, user_word_length_table, sizeof table);
    ASSERT_EQ(save_word_index('1'), 1);
    word_list_reset();
    std::memcpy(user_word_length_table, table, sizeof table);
    platform::inject_fault({.ops = platform::FOP_OPEN, .path = "U*.WRD", .nth = 1, .times = -1,
                            .kind = platform::FaultKind::dos_error, .code = 5});
    EXPECT_EQ(load_word_list(), WORDS_LOADED);
    EXPECT_EQ(platform::fault_matches(), 0);
    platform::clear_faults();
    EXPECT_EQ(files_in_use, 3);
    EXPECT_EQ(longest_length, 28);
    EXPECT_EQ(lookup("268").text, "ant");
    EXPECT_EQ(edit_word("abcde", 'S'), EDIT_DONE);
}

TEST_F(Startup, SnapshotOverManyBlocks) {
    // 40 files of 32-letter words: 30-byte records, nine in block 0 and sixteen in each later one.
    const std::string letters = "adgjmptw";
    for (int m = 1; m <= 40; ++m) {
        std::string w(32, 'e');
        w[0] = letters[size_t(m / 8 % 8)];
        w[1] = letters[size_t(m % 8)];
        write_file(word_file_name('U', m), user_file_bytes(m, 32, {w}));
    }
    ASSERT_EQ(load_word_list(), 1);  // rebuilt, and the snapshot saved
    EXPECT_EQ(read_file("F01.WRD").size(), 3u * 512);
    EXPECT_EQ(files_in_use, 40);
    platform::inject_fault({.ops = platform::FOP_OPEN, .path = "U*.WRD", .nth = 1, .times = -1,
                            .kind = platform::FaultKind::dos_error, .code = 5});
    EXPECT_EQ(restart(), WORDS_LOADED);
    EXPECT_EQ(platform::fault_matches(), 0) << "trusted";
    platform::clear_faults();
    EXPECT_EQ(files_in_use, 40);
    int linked = 0;
    for (UserFileNode* n = length_lists[32]; n; n = n->next) ++linked;
    EXPECT_EQ(linked, 40);
}

TEST_F(Startup, ATableThatDisagreesMeansARebuildSavedAtOnce) {
    ASSERT_EQ(edit_word("ant", 'A'), EDIT_DONE);
    ASSERT_EQ(save_word_index('0'), 1);
    word_list_reset();
    std::memset(user_word_length_table, 0, USER_WORD_LENGTH_TABLE_SIZE);
    user_word_length_table[2] = 3;  // the data file says U02, the snapshot U01
    EXPECT_EQ(load_word_list(), 1);
    EXPECT_EQ(user_word_length_table[1], 3);
    EXPECT_EQ(user_word_length_table[2], 0);
    std::vector<uint8_t> f = read_file("F01.WRD");
    EXPECT_EQ(f[18 + 1], 3);
    EXPECT_EQ(f[18 + 2], 0);
    EXPECT_EQ(f[17], '0') << "a rebuild starts without counting";
    EXPECT_EQ(lookup("268").text, "ant");
}

TEST_F(Startup, BadSnapshotsAreRebuilt) {
    ASSERT_EQ(edit_word("ant", 'A'), EDIT_DONE);
    ASSERT_EQ(save_word_index('0'), 1);
    std::vector<uint8_t> good = read_file("F01.WRD");
    uint8_t table[USER_WORD_LENGTH_TABLE_SIZE];
    std::memcpy(table, user_word_length_table, sizeof table);
    auto damaged = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    const std::vector<std::vector<uint8_t>> snapshots = {
        std::vector<uint8_t>(good.begin(), good.begin() + 300),  // short block
        damaged(214 + 8, 0),                                     // count 0
        damaged(214 + 10, 4),                                    // length disagrees with table
        damaged(214 + 12, 0x97),                                 // number 97
        damaged(214 + 15, 1),                                    // no 0 after the key
        damaged(0, 0),                                           // no files in use
        damaged(18 + 97, 1),                                     // flag entry of the table copy
        std::vector<uint8_t>(512, 0x0A),                         // filler into the header
    };
    for (size_t i = 0; i < snapshots.size(); ++i) {
        SCOPED_TRACE(i);
        write_file("F01.WRD", snapshots[i]);
        word_list_reset();
        std::memcpy(user_word_length_table, table, sizeof table);
        EXPECT_EQ(load_word_list(), 1);
        EXPECT_EQ(files_in_use, 1);
        EXPECT_EQ(lookup("268").text, "ant");
        EXPECT_EQ(read_file("F01.WRD").size(), 512u) << "saved again";
    }
}

TEST_F(Startup, FilesDeletedOrAddedBehindTheProgramsBack) {
    ASSERT_EQ(edit_word("ant", 'A'), EDIT_DONE);        // U01, 3 letters
    ASSERT_EQ(edit_word("abcde", 'A'), EDIT_DONE);      // U02, 5 letters
    uint8_t table[USER_WORD_LENGTH_TABLE_SIZE];
    std::memcpy(table, user_word_length_table, sizeof table);
    ASSERT_EQ(save_word_index('1'), 1);
    word_list_reset();
    std::memcpy(user_word_length_table, table, sizeof table);

    remove("U01.WRD");
    write_file("U07.WRD", user_file_bytes(7, 4, {"bear"}));
    EXPECT_EQ(load_word_list(), WORDS_LOADED);
    EXPECT_EQ(in_use_bitmap[0], 0x02 | 0x40) << "U02 and U07";
    EXPECT_EQ(user_word_length_table[1], 0);
    EXPECT_EQ(user_word_length_table[7], 4);
    EXPECT_EQ(files_in_use, 2);
    EXPECT_EQ(lookup("2327").text, "bear");
    EXPECT_EQ(lookup("268").text, "(268)");
    ASSERT_EQ(edit_word("ant", 'A'), EDIT_DONE) << "the deleted file's keys take words again";
    EXPECT_TRUE(exists("U01.WRD"));
    EXPECT_EQ(lookup("268").text, "ant");
}

TEST_F(Startup, AFileSavedMoreThanTwentyTimesIsShrunk) {
    write_file("ZOR.DAT", std::vector<uint8_t>(8106, 0));
    for (const char* w : {"abcde", "fghij", "klmno"}) ASSERT_EQ(edit_word(w, 'A'), EDIT_DONE);
    write_user_word_length_table();  // as the main menu does at exit
    ASSERT_TRUE(exists("U01.WRD"));
    ASSERT_EQ(read_file("U01.WRD").size(), 512u);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(save_word_index('0'), 1);
    EXPECT_EQ(save_counters[1], 20);
    std::vector<uint8_t> before = read_file("U01.WRD");

    EXPECT_EQ(restart(), WORDS_LOADED);  // the final save counts the 21st save and shrinks
    EXPECT_FALSE(exists("U01.WRD"));
    ASSERT_TRUE(exists("U02.WRD"));
    std::vector<uint8_t> after = read_file("U02.WRD");
    ASSERT_EQ(after.size(), 72u) << "data end 20, room for ten more, the end mark";
    EXPECT_EQ(after[4], 0x02);
    EXPECT_EQ(std::memcmp(after.data(), before.data(), 4), 0);
    EXPECT_EQ(std::memcmp(after.data() + 5, before.data() + 5, 15), 0);
    for (size_t i = 20; i < 72; ++i) ASSERT_EQ(after[i], 0x0A) << i;
    EXPECT_EQ(user_word_length_table[1], 0);
    EXPECT_EQ(user_word_length_table[2], 5);
    EXPECT_EQ(counters_flag, '1') << "the snapshot was trusted";
    std::vector<uint8_t> data_file = read_file("ZOR.DAT");
    EXPECT_EQ(data_file[6802 + 1], 0) << "the data file's table follows the move";
    EXPECT_EQ(data_file[6802 + 2], 5);
    for (const char* w : {"abcde", "fghij", "klmno"}) EXPECT_EQ(edit_word(w, 'S'), EDIT_DONE) << w;
    // The short file takes more words: it grows as they come.
    ASSERT_EQ(edit_word("pqrst", 'A'), EDIT_DONE);
    EXPECT_EQ(edit_word("pqrst", 'S'), EDIT_DONE);
    UserFileNode* node = nullptr;
    EXPECT_EQ(check_user_file(2, &node), CHECK_VALID);
    delete node;
}

TEST_F(Startup, ADiskErrorWhileShrinkingChangesNothing) {
    write_file("ZOR.DAT", std::vector<uint8_t>(8106, 0));
    for (const char* w : {"abcde", "fghij", "klmno"}) ASSERT_EQ(edit_word(w, 'A'), EDIT_DONE);
    write_user_word_length_table();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(save_word_index('0'), 1);
    std::vector<uint8_t> before = read_file("U01.WRD");
    install_critical_error_handler();
    platform::inject_fault({.ops = platform::FOP_READ, .path = "U01.WRD", .nth = 1, .times = 1});
    EXPECT_EQ(save_word_index('1'), WORD_DISK_ERROR);
    platform::clear_faults();
    EXPECT_FALSE(is_retired(1));
    EXPECT_NE(find_node_by_number(1), nullptr);
    EXPECT_EQ(read_file("U01.WRD"), before);
    EXPECT_FALSE(exists("U02.WRD"));
    EXPECT_EQ(save_word_index('1'), 1) << "tried again, it shrinks";
    EXPECT_FALSE(exists("U01.WRD"));
    EXPECT_EQ(read_file("U02.WRD").size(), 72u);
}

TEST_F(Startup, OfTwoFilesWithOneFirstKeyTheLowerNumberStaysLinked) {
    // Files from outside that both begin with key 3 6 4: the search reaches one of them only.
    write_file("U01.WRD", user_file_bytes(1, 3, {"Dog"}));
    write_file("U02.WRD", user_file_bytes(2, 3, {"Fog"}));
    std::vector<uint8_t> u02 = read_file("U02.WRD");
    ASSERT_EQ(load_word_list(), WORDS_LOADED);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(files_in_use, 1);
        EXPECT_NE(find_node_by_number(1), nullptr);
        EXPECT_EQ(find_node_by_number(2), nullptr);
        EXPECT_EQ(lookup("364").text, "(Dog, dog, fog)");
        EXPECT_EQ(read_file("U02.WRD"), u02) << "left on disk as it was";
        EXPECT_EQ(restart(), WORDS_LOADED);
    }
    UserFileNode* node = nullptr;
    ASSERT_EQ(check_user_file(2, &node), CHECK_VALID);
    EXPECT_EQ(link_node(node, ' '), nullptr);
    EXPECT_NE(find_node_by_number(1), nullptr);
    ASSERT_EQ(edit_word("abcde", 'A'), EDIT_DONE);
    EXPECT_TRUE(exists("U03.WRD")) << "the number of the file left out is not reused";
    EXPECT_EQ(read_file("U02.WRD"), u02);
}

TEST_F(Startup, DiskErrorAtStartUp) {
    ASSERT_EQ(edit_word("ant", 'A'), EDIT_DONE);
    ASSERT_EQ(save_word_index('0'), 1);
    install_critical_error_handler();
    platform::inject_fault({.ops = platform::FOP_FIND, .path = "", .nth = 1, .times = 1});
    EXPECT_EQ(load_word_list(), WORD_DISK_ERROR);
    platform::clear_faults();
}

}  // namespace
