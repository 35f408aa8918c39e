// The user word files and their index: the choice of a file by key, additions and removals with
// the split of a full file and the deletion of an empty one, allocation and adoption, the check
// and repair of a file, and the consistency check at each access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/dosfs.h"
#include "store/disk.h"
#include "state/lists.h"
#include "wordlist/user_index.h"
#include "wordlist/word_entry.h"
#include "wordlist/word_list.h"
#include "word_drive.h"

namespace {

using word_testing::user_file_bytes;
using word_testing::WordDrive;

std::string digits_of(const std::string& word) {
    std::string d;
    for (char c : word)
        if (c != '\'') d += char('0' + letter_key[(c | 32) - 'a']);
    return d;
}

int count_of(const std::vector<uint8_t>& file) { return file.size() < 2 ? -1 : file[0] | file[1] << 8; }

// A 32-letter word whose key ends in the digits group 2 2 2 (group 2 to 9); variants 0 to 26 are
// different spellings of the one key.
std::string long_word(int group, int variant) {
    std::string w(28, 'a');
    w += "adgjmptw"[group - 2];
    for (int letter : {variant / 9, variant / 3 % 3, variant % 3}) w += char('a' + letter);
    return w;
}

class UserFiles : public WordDrive {
protected:
    void SetUp() override {
        WordDrive::SetUp();
        write_main({"dog", "fog", "hello", "cat", "pig"});
    }
    void start() { ASSERT_GE(load_word_list(), WORDS_NO_USER_FILES); }
    // A four-letter word for each of the first count keys made of the letters a d g j m p t w.
    static std::vector<std::string> distinct_four_letter_words(int count) {
        const std::string letters = "adgjmptw";
        std::vector<std::string> words;
        for (char a : letters)
            for (char b : letters)
                for (char c : letters)
                    for (char d : letters)
                        if (int(words.size()) < count) words.push_back(std::string{a, b, c, d});
        return words;
    }
    // Only this U01.WRD on disk, and the word list started afresh.
    void start_with(const std::vector<uint8_t>& u01) {
        for (int m = 1; m <= 3; ++m) remove(word_file_name('U', m));
        remove("F01.WRD");
        word_list_reset();
        std::memset(user_word_length_table, 0, USER_WORD_LENGTH_TABLE_SIZE);
        write_file("U01.WRD", u01);
        start();
    }
    // Every node of the list for n agrees with its file as it lies on disk, and each file's keys
    // lie below the next file's first key.
    void expect_sound_index(int n) {
        int k = key_bytes(n), e = entry_size(n);
        std::vector<uint8_t> last_key;
        for (UserFileNode* node = length_lists[n]; node; node = node->next) {
            int m = node_number(*node);
            SCOPED_TRACE(m);
            std::vector<uint8_t> file = read_file(word_file_name('U', m));
            EXPECT_EQ(file.size(), 512u);
            UserFileNode* fresh = nullptr;
            ASSERT_EQ(check_user_file(m, &fresh), CHECK_VALID);
            EXPECT_EQ(fresh->count, node->count);
            EXPECT_EQ(std::memcmp(fresh->first_key, node->first_key, sizeof fresh->first_key), 0);
            delete fresh;
            if (!last_key.empty()) {
                EXPECT_LT(compare_keys(last_key.data(), node->first_key, k), 0);
            }
            const uint8_t* last = file.data() + USER_FILE_HEADER + (node->count - 1) * e + position_bytes(n);
            last_key.assign(last, last + k);
        }
    }
};

TEST_F(UserFiles, FileChosenByFirstKey) {
    write_file("U01.WRD", user_file_bytes(1, 3, {"ant"}));
    write_file("U05.WRD", user_file_bytes(5, 3, {"pig"}));
    start();
    const std::pair<const char*, int> cases[] = {
        {"cat", 1}, {"zoo", 1}, {"dog", 1}, {"ant", 1}, {"pig", 5}, {"win", 5}};
    for (const auto& [word, number] : cases) {
        WordEntry e;
        ASSERT_EQ(encode_word(word, e), 3);
        uint8_t key[KEY_MAX_SIZE + 1] = {};
        std::copy(e.keys(3), e.keys(3) + 2, key);
        UserFileNode* node = choose_user_file(3, key);
        ASSERT_NE(node, nullptr) << word;
        EXPECT_EQ(node_number(*node), number) << word;
    }
}

TEST_F(UserFiles, EditRequests) {
    start();
    struct Case {
        const char* word;
        char command;
        int result;
    };
    const Case cases[] = {
        {"dog", 'S', EDIT_DONE},          {"Dog", 'S', EDIT_NOT_FOUND},
        {"dog", 'A', EDIT_IN_MAIN_LIST},  {"Dog", 'A', EDIT_DONE},
        {"Dog", 'A', EDIT_IN_USER_WORDS}, {"Dog", 'S', EDIT_DONE},
        {"dog", 'D', EDIT_NOT_USER_WORD}, {"cow", 'D', EDIT_NOT_USER_WORD},
        {"cow", 'S', EDIT_NOT_FOUND},     {"d0g", 'A', EDIT_BAD_WORD},
        {"o'clock", 'A', EDIT_BAD_WORD},  {"don't", 'A', EDIT_DONE},
        {"don't", 'S', EDIT_DONE},        {"Dog", 'D', EDIT_DONE},
        {"Dog", 'S', EDIT_NOT_FOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(edit_word(c.word, c.command), c.result) << c.word << " " << c.command;
    auto r = lookup("3668");
    EXPECT_EQ(r.text, "don't") << "stored among the four-letter words";
}

TEST_F(UserFiles, FirstWordOfANewLengthCreatesTheLowestFreeNumber) {
    write_file("U03.WRD", user_file_bytes(3, 3, {"ant"}));
    write_file("U04.WRD", user_file_bytes(4, 4, {"bear"}));
    start();
    ASSERT_EQ(edit_word("abcdefghijklmnopqrst", 'A'), EDIT_DONE);
    ASSERT_TRUE(exists("U01.WRD"));
    std::vector<uint8_t> u01 = read_file("U01.WRD");
    EXPECT_EQ(u01.size(), 512u);
    EXPECT_EQ(count_of(u01), 1);
    EXPECT_EQ(u01[2], 20);
    EXPECT_EQ(u01[4], 0x01);
    EXPECT_EQ(user_word_length_table[1], 20);
    EXPECT_EQ(files_in_use, 3);
    EXPECT_EQ(longest_length, 20);
    EXPECT_EQ(lookup(digits_of("abcdefghijklmnopqrst")).text, "abcdefghijklmnopqrst");
}

TEST_F(UserFiles, TheHundredAndTwentySeventhWordSplitsTheFile) {
    start();
    std::vector<std::string> words = distinct_four_letter_words(127);
    std::string middle = words[60];
    words.erase(words.begin() + 60);
    for (const std::string& w : words) ASSERT_EQ(edit_word(w.c_str(), 'A'), EDIT_DONE) << w;
    std::vector<uint8_t> u01 = read_file("U01.WRD");
    ASSERT_EQ(count_of(u01), 126);
    EXPECT_EQ(u01[509], WORD_FILLER);
    EXPECT_NE(u01[508], WORD_FILLER) << "5 + 126 x 4 + 2 = 511 bytes of data";
    EXPECT_FALSE(exists("F01.WRD"));

    ASSERT_EQ(edit_word(middle.c_str(), 'A'), EDIT_DONE);
    u01 = read_file("U01.WRD");
    std::vector<uint8_t> u02 = read_file("U02.WRD");
    EXPECT_EQ(count_of(u01), 63);
    EXPECT_EQ(count_of(u02), 64);
    EXPECT_EQ(u01.size(), 512u);
    EXPECT_EQ(u02.size(), 512u);
    EXPECT_EQ(u02[4], 0x02);
    EXPECT_TRUE(exists("F01.WRD")) << "the snapshot is saved after a split";
    EXPECT_EQ(files_in_use, 2);
    for (const std::string& w : distinct_four_letter_words(127))
        ASSERT_EQ(lookup(digits_of(w)).text, w) << w;
    // Both halves are valid files as they lie on disk.
    UserFileNode* node = nullptr;
    EXPECT_EQ(check_user_file(1, &node), CHECK_VALID);
    delete node;
    node = nullptr;
    EXPECT_EQ(check_user_file(2, &node), CHECK_VALID);
    delete node;
}

TEST_F(UserFiles, ASplitKeepsARunOfOneKeyTogether) {
    start();
    std::vector<std::string> words = distinct_four_letter_words(126);
    for (const std::string& w : words) ASSERT_EQ(edit_word(w.c_str(), 'A'), EDIT_DONE);
    // words[62] is the 63rd entry, just before the split point: a word of its key joins it.
    std::string twin = words[62];
    twin[0] = char(twin[0] + 1);  // same key, another letter
    ASSERT_EQ(digits_of(twin), digits_of(words[62]));
    ASSERT_EQ(edit_word(twin.c_str(), 'A'), EDIT_DONE);
    EXPECT_EQ(count_of(read_file("U01.WRD")), 62);
    EXPECT_EQ(count_of(read_file("U02.WRD")), 65);
    EXPECT_EQ(lookup(digits_of(twin)).text, "(" + twin + ", " + words[62] + ")");
}

TEST_F(UserFiles, ASplitDividesNoRunOfOneKey) {
    // A full file of 20 entries of 32 letters (5 + 20 x 25 + 2 = 507 bytes), given as runs of
    // (key group, entries), and the key group of the 21st word added.
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> runs;
        int added;
        int result;
        int first_count;
    };
    const Case cases[] = {
        {"the new word's key up to the middle", {{2, 11}, {3, 9}}, 2, EDIT_DONE, 12},
        {"another key's run across the middle", {{2, 9}, {3, 2}, {4, 9}}, 5, EDIT_DONE, 9},
        {"one other key fills the file", {{2, 20}}, 3, EDIT_DONE, 20},
        {"the new word first, one other key after it", {{3, 20}}, 2, EDIT_DONE, 1},
        {"the new key's run from the second entry on", {{2, 1}, {3, 19}}, 3, EDIT_DONE, 1},
        {"every entry has the new word's key", {{2, 20}}, 2, EDIT_NO_ROOM, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> words;
        int variants[10] = {};
        for (auto [group, entries] : c.runs)
            for (int i = 0; i < entries; ++i) words.push_back(long_word(group, variants[group]++));
        std::string added = long_word(c.added, variants[c.added]++);
        start_with(user_file_bytes(1, 32, words));
        std::vector<uint8_t> before = read_file("U01.WRD");

        ASSERT_EQ(edit_word(added.c_str(), 'A'), c.result);
        EXPECT_EQ(count_of(read_file("U01.WRD")), c.first_count);
        if (c.result == EDIT_DONE) {
            EXPECT_EQ(count_of(read_file("U02.WRD")), 21 - c.first_count);
            words.push_back(added);
        } else {
            EXPECT_EQ(read_file("U01.WRD"), before);
            EXPECT_FALSE(exists("U02.WRD"));
            EXPECT_EQ(edit_word(added.c_str(), 'S'), EDIT_NOT_FOUND);
        }
        expect_sound_index(32);
        for (const std::string& w : words) {
            EXPECT_EQ(edit_word(w.c_str(), 'S'), EDIT_DONE) << w;
            EXPECT_EQ(edit_word(w.c_str(), 'A'), EDIT_IN_USER_WORDS) << w;
        }
    }
}

TEST_F(UserFiles, AFailedFirstHalfOfASplitPutsTheFileBack) {
    start();
    std::vector<std::string> words = distinct_four_letter_words(127);
    for (int i = 0; i < 126; ++i) ASSERT_EQ(edit_word(words[size_t(i)].c_str(), 'A'), EDIT_DONE);
    std::vector<uint8_t> full = read_file("U01.WRD");
    set_word_file_settle_time(INT64_MAX / 2);  // every search reads the file
    // The search closes U01.WRD first; then the first half is written over it, and closing it
    // fails.
    platform::inject_fault({.ops = platform::FOP_CLOSE, .path = "U01.WRD", .nth = 2, .times = 1,
                            .kind = platform::FaultKind::dos_error, .code = platform::DOS_ACCESS_DENIED});
    EXPECT_EQ(edit_word(words[126].c_str(), 'A'), EDIT_ADD_FAILED);
    platform::clear_faults();
    EXPECT_EQ(read_file("U01.WRD"), full);
    EXPECT_FALSE(exists("U02.WRD"));
    EXPECT_EQ(files_in_use, 1);
    EXPECT_EQ(length_lists[4]->count, 126);
    ASSERT_EQ(edit_word(words[126].c_str(), 'A'), EDIT_DONE) << "trying again succeeds";
    for (const std::string& w : words) ASSERT_EQ(edit_word(w.c_str(), 'S'), EDIT_DONE) << w;
}

TEST_F(UserFiles, RemovingTheOnlyWordDeletesTheFile) {
    start();
    ASSERT_EQ(edit_word("Doh", 'A'), EDIT_DONE);
    ASSERT_TRUE(exists("U01.WRD"));
    ASSERT_EQ(edit_word("Doh", 'D'), EDIT_DONE);
    EXPECT_FALSE(exists("U01.WRD"));
    EXPECT_EQ(files_in_use, 0);
    EXPECT_EQ(user_word_length_table[1], 0);
    EXPECT_EQ(in_use_bitmap[0], 0);
    EXPECT_TRUE(exists("F01.WRD")) << "the snapshot is saved";
    EXPECT_EQ(lookup("364").text, "(dog, fog)");
    ASSERT_EQ(edit_word("Doh", 'A'), EDIT_DONE);
    EXPECT_TRUE(exists("U01.WRD")) << "the number is free again";
}

TEST_F(UserFiles, RemovingTheFirstWordMovesTheFirstKey) {
    start();
    for (const char* w : {"ant", "cow", "yak"}) ASSERT_EQ(edit_word(w, 'A'), EDIT_DONE);
    UserFileNode* node = length_lists[3];
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->first_key[0], 0x26);
    EXPECT_EQ(node->first_key[1], 0x80);  // "ant" 2 6 8
    ASSERT_EQ(edit_word("ant", 'D'), EDIT_DONE);
    EXPECT_EQ(node->first_key[1], 0x90);  // "cow" 2 6 9
    EXPECT_EQ(node->count, 2);
    std::vector<uint8_t> u01 = read_file("U01.WRD");
    EXPECT_EQ(count_of(u01), 2);
    EXPECT_EQ(u01[5 + 2 * 4], WORD_FILLER);
    EXPECT_EQ(u01[5 + 2 * 4 + 1], WORD_FILLER);
    EXPECT_EQ(lookup(digits_of("cow")).text, "cow");
}

TEST_F(UserFiles, AFileLeftOnDiskIsAdopted) {
    write_file("U01.WRD", user_file_bytes(1, 3, {"ant"}));
    start();
    // U02 appears after start-up; the first six-letter word finds it at the allocation.
    write_file("U02.WRD", user_file_bytes(2, 6, {"banana"}));
    ASSERT_EQ(edit_word("cherry", 'A'), EDIT_DONE);
    EXPECT_FALSE(exists("U03.WRD"));
    EXPECT_EQ(count_of(read_file("U02.WRD")), 2);
    EXPECT_EQ(lookup(digits_of("banana")).text, "banana");
    EXPECT_EQ(lookup(digits_of("cherry")).text, "cherry");
}

TEST_F(UserFiles, HeaderCountLeftTooSmallIsRepaired) {
    std::vector<uint8_t> bytes = user_file_bytes(1, 3, {"ant", "bat", "cow"});
    bytes[0] = 1;  // an update interrupted before the header was written
    write_file("U01.WRD", bytes);
    start();
    EXPECT_EQ(count_of(read_file("U01.WRD")), 3);
    EXPECT_EQ(lookup(digits_of("cow")).text, "cow");
}

TEST_F(UserFiles, WrongLengthInTheHeaderIsRepairedFromTheTable) {
    std::vector<uint8_t> bytes = user_file_bytes(1, 4, {"bear", "deer"});
    bytes[2] = 7;
    write_file("U01.WRD", bytes);
    user_word_length_table[1] = 4;
    UserFileNode* node = nullptr;
    EXPECT_EQ(check_user_file(1, &node), CHECK_VALID);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->length, 4);
    EXPECT_EQ(node->count, 2);
    delete node;
    EXPECT_EQ(read_file("U01.WRD")[2], 4);
}

TEST_F(UserFiles, ValidityRules) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    };
    std::vector<uint8_t> good = user_file_bytes(1, 3, {"ant"});
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    std::vector<uint8_t> long_file = good;
    long_file.push_back(WORD_FILLER);
    std::vector<uint8_t> other_number = with(4, 0x02);
    const Case cases[] = {
        {"valid", good, CHECK_VALID},
        {"513 bytes", long_file, CHECK_UNUSABLE},
        {"8 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 8), CHECK_UNUSABLE},
        {"no end mark", with(9, 0x41), CHECK_DAMAGED},
        {"length 0, no table entry", with(2, 0), CHECK_DAMAGED},
        {"another file's number", other_number, CHECK_DAMAGED},
        {"count 0", with(0, 0), CHECK_VALID},                  // repaired from its data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("U01.WRD", c.bytes);
        UserFileNode* node = nullptr;
        EXPECT_EQ(check_user_file(1, &node), c.result);
        delete node;
    }
    UserFileNode* node = nullptr;
    remove("U01.WRD");
    EXPECT_EQ(check_user_file(1, &node), CHECK_NO_FILE);
    EXPECT_EQ(check_user_file(97, &node), CHECK_BAD_NUMBER);
}

TEST_F(UserFiles, AFileThatDisagreesWithItsNodeIsSetRight) {
    write_file("U01.WRD", user_file_bytes(1, 3, {"Doh"}));
    start();
    EXPECT_EQ(lookup("364").text, "(Doh, dog, fog)");
    // Changed behind the program's back: one more word, a valid file.
    write_file("U01.WRD", user_file_bytes(1, 3, {"Eoh", "Doh"}));
    EXPECT_EQ(lookup("364").text, "(dog, fog)") << "no user words for this request";
    EXPECT_EQ(lookup("364").text, "(Eoh, Doh, dog, fog)");
    write_file("U01.WRD", user_file_bytes(1, 3, {"Doh"}));
    EXPECT_EQ(edit_word("Eoh", 'D'), EDIT_STALE_FILE);
    EXPECT_EQ(edit_word("Eoh", 'D'), EDIT_NOT_USER_WORD);
}

TEST_F(UserFiles, AStrayByteAfterTheEndMarkIsNoDisagreement) {
    std::vector<uint8_t> bytes = user_file_bytes(1, 3, {"Doh"});
    bytes[300] = 0x41;
    write_file("U01.WRD", bytes);
    start();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lookup("364").text, "(Doh, dog, fog)") << i;
    EXPECT_EQ(edit_word("Eoh", 'A'), EDIT_DONE);
    EXPECT_EQ(lookup("364").text, "(Eoh, Doh, dog, fog)");
    EXPECT_EQ(edit_word("Doh", 'D'), EDIT_DONE);
    EXPECT_EQ(lookup("364").text, "(Eoh, dog, fog)");
}

TEST_F(UserFiles, ADiskErrorWhileSettingAFileRightChangesNothing) {
    write_file("U01.WRD", user_file_bytes(1, 3, {"Doh"}));
    start();
    set_word_file_settle_time(INT64_MAX / 2);  // every search reads the file
    write_file("U01.WRD", user_file_bytes(1, 3, {"Eoh", "Doh"}));  // changed behind the program's back
    install_critical_error_handler();
    // The search reads the file; the check that follows the disagreement cannot.
    platform::inject_fault({.ops = platform::FOP_READ, .path = "U01.WRD", .nth = 2, .times = 1});
    EXPECT_EQ(lookup("364").result, WORD_DISK_ERROR);
    platform::clear_faults();
    platform::inject_fault({.ops = platform::FOP_READ, .path = "U01.WRD", .nth = 2, .times = 1});
    EXPECT_EQ(edit_word("Foh", 'A'), WORD_DISK_ERROR);
    platform::clear_faults();
    EXPECT_FALSE(is_retired(1));
    EXPECT_EQ(files_in_use, 1);
    UserFileNode* node = find_node_by_number(1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->count, 1);
    EXPECT_EQ(lookup("364").text, "(dog, fog)") << "set right when tried again";
    EXPECT_EQ(lookup("364").text, "(Eoh, Doh, dog, fog)");
}

TEST_F(UserFiles, ADiskErrorWhileTwoFilesClaimOneKeyChangesNothing) {
    write_file("U01.WRD", user_file_bytes(1, 3, {"Dog"}));
    start();
    write_file("U02.WRD", user_file_bytes(2, 3, {"Fog"}));
    UserFileNode* node = nullptr;
    ASSERT_EQ(check_user_file(2, &node), CHECK_VALID);
    install_critical_error_handler();
    platform::inject_fault({.ops = platform::FOP_READ, .path = "U01.WRD", .nth = 1, .times = 1});
    EXPECT_EQ(link_node(node, ' '), nullptr);
    EXPECT_NE(disk_error_code, 0);
    platform::clear_faults();
    EXPECT_FALSE(is_retired(1));
    EXPECT_FALSE(is_retired(2));
    EXPECT_EQ(files_in_use, 1);
    EXPECT_NE(find_node_by_number(1), nullptr);
    EXPECT_EQ(lookup("364").text, "(Dog, dog, fog)");
}

TEST_F(UserFiles, AFailedListingCreatesNoFile) {
    start();
    write_file("U01.WRD", user_file_bytes(1, 6, {"banana"}));  // not known to the index
    std::vector<uint8_t> u01 = read_file("U01.WRD");
    platform::inject_fault({.ops = platform::FOP_FIND, .path = "", .nth = 1, .times = -1,
                            .kind = platform::FaultKind::dos_error, .code = platform::DOS_ACCESS_DENIED});
    EXPECT_EQ(edit_word("cherry", 'A'), EDIT_NO_ROOM);
    platform::clear_faults();
    EXPECT_EQ(read_file("U01.WRD"), u01);
    EXPECT_EQ(files_in_use, 0);
    ASSERT_EQ(edit_word("cherry", 'A'), EDIT_DONE);
    EXPECT_EQ(lookup(digits_of("banana")).text, "banana");
    EXPECT_EQ(lookup(digits_of("cherry")).text, "cherry");
}

TEST_F(UserFiles, DamagedFilesAreLeftAloneAndTheirNumbersNotReused) {
    write_file("U01.WRD", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A});
    write_file("U02.WRD", std::vector<uint8_t>(700, 0x0A));
    start();
    EXPECT_EQ(lookup("364").text, "(dog, fog)");
    ASSERT_EQ(edit_word("Doh", 'A'), EDIT_DONE);
    EXPECT_TRUE(exists("U03.WRD"));
    EXPECT_EQ(read_file("U01.WRD").size(), 10u) << "the damaged file is not touched";
    EXPECT_EQ(read_file("U02.WRD").size(), 700u);
}

TEST_F(UserFiles, NoFreeNumberIsNoRoom) {
    start();
    // 96 files of 32-letter words, one each, use every number.
    for (int m = 1; m <= USER_FILE_NUMBERS; ++m) {
        const std::string letters = "adgjmptw";  // one letter on each key from 2 to 9
        std::string w(32, 'a');
        w[0] = letters[size_t(m / 64)];
        w[1] = letters[size_t(m / 8 % 8)];
        w[2] = letters[size_t(m % 8)];
        write_file(word_file_name('U', m), user_file_bytes(m, 32, {w}));
    }
    ASSERT_EQ(load_word_list(), WORDS_LOADED);
    EXPECT_EQ(files_in_use, 96);
    EXPECT_EQ(edit_word("abcde", 'A'), EDIT_NO_ROOM);
}

}  // namespace
