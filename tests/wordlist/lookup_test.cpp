// The lookup of key sequences: the user's words before the main list's, the display limits and
// the more flag, every result code, and the words of a main file spread over many blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/dosfs.h"
#include "store/disk.h"
#include "wordlist/word_disk.h"
#include "wordlist/word_entry.h"
#include "wordlist/word_file_builder.h"
#include "wordlist/word_list.h"
#include "word_drive.h"

namespace {

using word_testing::WordDrive;

class Lookup : public WordDrive {
protected:
    void SetUp() override {
        WordDrive::SetUp();
        write_main({"dog", "fog", "hello", "a", "I", "don't", "be", "ad", "eel", "gin"});
        ASSERT_EQ(load_word_list(), WORDS_NO_USER_FILES);
    }
};

TEST_F(Lookup, TableOfKeySequences) {
    struct Case {
        const char* digits;
        int result;
        int16_t more;
        const char* text;
    };
    const Case cases[] = {
        {"364", 2, 0, "(dog, fog)"},
        {"43556", 1, 0, "hello"},
        {"2", 1, 0, "a"},
        {"4", 1, 0, "I"},
        {"3668", 1, 0, "don't"},
        {"000", LOOKUP_NOT_FOUND, 0, "(000)"},
        {"3604", LOOKUP_NOT_FOUND, 0, "(3604)"},
        {"365", LOOKUP_NOT_FOUND, 0, "(365)"},
        {"99999999999999999", LOOKUP_TOO_LONG, 0, "(99999999999999999)"},
        {"123456789012345678901234567890123", LOOKUP_BAD_INPUT, 0, "(123456789012345678901234567890123)"},
        {"36a4", LOOKUP_BAD_INPUT, 0, "(36a4)"},
        {"", LOOKUP_BAD_INPUT, 0, "()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        auto r = lookup(c.digits);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.more, c.more);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST_F(Lookup, UserWordsComeFirst) {
    ASSERT_EQ(edit_word("Doh", 'A'), EDIT_DONE);
    auto r = lookup("364");
    EXPECT_EQ(r.result, 3);
    EXPECT_EQ(r.text, "(Doh, dog, fog)");
    ASSERT_EQ(edit_word("fog", 'A'), EDIT_IN_MAIN_LIST);
    ASSERT_EQ(edit_word("Fog", 'A'), EDIT_DONE);
    EXPECT_EQ(lookup("364").text, "(Fog, Doh, dog, fog)") << "the newest user word first";
}

TEST_F(Lookup, SeventeenDigitsAndMoreAreLookedUpAmongUserWordsOnly) {
    ASSERT_EQ(edit_word("electroencephalograms", 'A'), EDIT_DONE);
    std::string digits;
    for (char c : std::string("electroencephalograms")) digits += char('0' + letter_key[c - 'a']);
    auto r = lookup(digits);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.text, "electroencephalograms");
    EXPECT_EQ(lookup(digits.substr(0, 20) + "2").result, LOOKUP_TOO_LONG);
}

TEST_F(Lookup, MissingMainFileAndUndecodableEntry) {
    remove("S03.WRD");
    auto r = lookup("364");
    EXPECT_EQ(r.result, LOOKUP_NO_MAIN_FILE);
    EXPECT_EQ(r.text, "(364)");
    ASSERT_EQ(edit_word("dog", 'A'), EDIT_DONE) << "added without the check against the main list";
    EXPECT_EQ(lookup("364").text, "dog");

    // Position 0 for the first letter cannot be decoded.
    write_file("S03.WRD", {0x03, 0x40, 0x36, 0x40});
    word_list_reset();
    ASSERT_EQ(load_word_list(), WORDS_LOADED);
    r = lookup("364");
    EXPECT_EQ(r.result, LOOKUP_BAD_ENTRY);
    EXPECT_EQ(r.more, 0);
    EXPECT_EQ(r.text, "(364)");
}

TEST_F(Lookup, DisplayLimits) {
    // 27 three-letter words spell 2 2 8: the main source holds 19 of them (78 / 4 bytes), the
    // 80-character output 13 (79 / 6).
    std::vector<std::string> words;
    for (char a : {'a', 'b', 'c'})
        for (char b : {'a', 'b', 'c'})
            for (char c : {'t', 'u', 'v'}) words.push_back(std::string{a, b, c});
    write_main(words);
    auto r = lookup("228");
    EXPECT_EQ(r.result, 13);
    EXPECT_EQ(r.more, 1);
    EXPECT_EQ(r.text, "(aat, aau, aav, abt, abu, abv, act, acu, acv, bat, bau, bav, bbt)");
    EXPECT_LE(r.text.size(), 79u);

    // A wider output shows every word the source collected, and says there were more.
    r = lookup("228", 160);
    EXPECT_EQ(r.result, 19);
    EXPECT_EQ(r.more, 1);

    // Ten words fit and nothing more matches.
    words.resize(10);
    write_main(words);
    word_list_reset();
    r = lookup("228");
    EXPECT_EQ(r.result, 10);
    EXPECT_EQ(r.more, 0);
}

TEST_F(Lookup, WordsOfOneKeyFromAFileOfManyBlocks) {
    // Every four-letter word of the letters a, d, g, j, m, p, t, w, b, e: a file of many blocks
    // with runs of one key and keys of one word.
    const std::string letters = "adgjmptwbe";
    std::vector<std::string> words;
    for (char a : letters)
        for (char b : letters)
            for (char c : letters)
                for (char d : std::string("agmw")) words.push_back(std::string{a, b, c, d});
    std::reverse(words.begin(), words.end());
    write_main(words);
    word_list_reset();
    std::vector<uint8_t> s04 = read_file("S04.WRD");
    ASSERT_GT(s04.size(), 10u * 512);
    EXPECT_EQ(check_main_word_file(s04, 4), "");

    std::map<std::string, std::vector<std::string>> expected;
    for (const std::string& w : words) {
        std::string digits;
        for (char c : w) digits += char('0' + letter_key[c - 'a']);
        expected[digits].push_back(w);
    }
    for (const auto& [digits, spelled] : expected) {
        auto r = lookup(digits);
        ASSERT_EQ(r.result, int(spelled.size())) << digits;
        std::string text = spelled.size() == 1 ? spelled[0] : "(";
        if (spelled.size() > 1) {
            for (size_t i = 0; i < spelled.size(); ++i) text += (i ? ", " : "") + spelled[i];
            text += ")";
        }
        ASSERT_EQ(r.text, text) << digits;
    }
    EXPECT_EQ(lookup("2221").result, LOOKUP_NOT_FOUND);
    EXPECT_EQ(lookup("9995").result, LOOKUP_NOT_FOUND);
}

TEST_F(Lookup, KeptFilesGiveTheSameWordsAndNoticeAChange) {
    set_word_file_settle_time(0);
    ASSERT_EQ(edit_word("Doh", 'A'), EDIT_DONE);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lookup("364").text, "(Doh, dog, fog)");
        EXPECT_EQ(lookup("43556").text, "hello");
    }
    // The main file and the user file replaced behind the program's back, with other lengths.
    write_main({"dog", "eog", "fog", "hello"});
    write_file("U01.WRD", word_testing::user_file_bytes(1, 3, {"Doh"}, 100));
    EXPECT_EQ(lookup("364").text, "(Doh, dog, eog, fog)");
    ASSERT_EQ(edit_word("Eoh", 'A'), EDIT_DONE);
    EXPECT_EQ(lookup("364").text, "(Eoh, Doh, dog, eog, fog)");
    ASSERT_EQ(edit_word("Doh", 'D'), EDIT_DONE);
    EXPECT_EQ(lookup("364").text, "(Eoh, dog, eog, fog)");
    set_word_file_settle_time(100'000'000);
}

TEST_F(Lookup, DiskErrorLeavesTheOutputAlone) {
    install_critical_error_handler();
    platform::inject_fault({.ops = platform::FOP_READ, .path = "S03.WRD", .nth = 1, .times = 1});
    auto r = lookup("364");
    EXPECT_EQ(r.result, WORD_DISK_ERROR);
    EXPECT_EQ(r.text, "untouched");
    EXPECT_NE(disk_error_code, 0);
    platform::clear_faults();
    EXPECT_EQ(lookup("364").text, "(dog, fog)");
}

}  // namespace
