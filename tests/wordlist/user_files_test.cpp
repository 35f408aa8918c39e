// The user word files and their index: the choice of a file by key, additions and removals with
// the split of a full file and the deletion of an empty one, allocation and adoption, the check
// and repair of a file, and the consistency check at each access.
#include <gtest/gtest.h>

#include <algorithm>

#include "store/lists.h"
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
