// The letter code and the packing of words into entries: the worked encodings, the capitals and
// apostrophe codes, refusals, and decoding failures.
#include "wordlist/word_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* bytes, int count) {
    std::string s;
    // Room for a space, two digits and the closing zero.
    char b[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

// The letter count n leaves out apostrophes. The decoded text can differ from the word, since only
// some patterns of capitals can be stored.
struct Encoding {
    const char* word;
    int n;
    const char* entry;
    const char* decoded;
};

TEST(WordEntry, EncodesTheWorkedWords) {
    // An entry is a code for the apostrophe, a code for the capitals, two bits for each letter's
    // place on its key, and then the keys at half a byte each. "dog" has the places 1, 3, 1 and
    // the keys 3, 6, 4, which gives 07 40 and 36 40. The top two bits are 1 for an apostrophe at
    // the end ("boys'"), 2 before the last letter ("don't") and 3 before the last two ("we're").
    const std::vector<Encoding> cases = {
        {"a", 1, "04 20", "a"},
        {"I", 1, "1C 40", "I"},
        {"dog", 3, "07 40 36 40", "dog"},
        {"fog", 3, "0F 40 36 40", "fog"},
        {"hello", 5, "0A FC 43 55 60", "hello"},
        {"be", 2, "0A 23", "be"},
        {"don't", 4, "87 90 36 68", "don't"},
        {"'s", 1, "8C 70", "'s"},
        {"boys'", 4, "4B F0 26 97", "boys'"},
        {"we're", 4, "C6 A0 93 73", "we're"},
        {"I'll", 3, "DF C0 45 50", "I'll"},
        {"USA", 3, "3B 40 87 20", "USA"},
        {"McDonald", 8, "27 79 D0 62 36 62 53", "McDonald"},
        {"Paris", 5, "15 BC 72 74 70", "Paris"},
        {"aBc", 3, "36 C0 22 20", "ABC"},
        {"abC", 3, "26 C0 22 20", "AbC"},
        {"qz", 2, "06 11", "qz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        WordEntry entry;
        ASSERT_EQ(encode_word(c.word, entry), c.n);
        EXPECT_EQ(hex(entry.bytes, entry_size(c.n)), c.entry);
        EXPECT_EQ(entry.bytes[entry_size(c.n)], 0) << "the search key ends in a zero byte";
        char text[WORD_MAX_TEXT + 2];
        ASSERT_GT(decode_entry(entry.bytes, c.n, text), 0);
        EXPECT_STREQ(text, c.decoded);
    }
}

TEST(WordEntry, CapitalsCodes) {
    // Code 0 is no capitals, 1 the first letter, 2 the first and third, and 3 all. Other patterns
    // fall to one of these: "abC" is stored as 2 and comes back as "AbC", while "AbcD" becomes 3.
    const std::vector<std::pair<const char*, int>> cases = {
        {"paris", 0}, {"Paris", 1}, {"McDonald", 2}, {"USA", 3}, {"aBc", 3}, {"abC", 2},
        {"ABc", 3}, {"aBC", 3}, {"AbC", 2}, {"abcD", 3}, {"AbcD", 3},
    };
    for (const auto& [word, code] : cases) {
        WordEntry entry;
        ASSERT_GT(encode_word(word, entry), 0) << word;
        EXPECT_EQ((entry.bytes[0] >> 4) & 3, code) << word;
    }
}

TEST(WordEntry, RefusesWhatTheFormatCannotHold) {
    // One apostrophe can be stored, and only at the end or before the last one or two letters, so
    // "o'clock" is refused for its place and "'tis'" for having two.
    for (const char* word : {"o'clock", "", "'", "''", "a-b", "don''t", "dog1", "caf\xC3\xA9",
                             "rock'n'roll", "'tis'"}) {
        WordEntry entry;
        EXPECT_EQ(encode_word(word, entry), 0) << word;
    }
    std::string longest(32, 'a');
    WordEntry entry;
    EXPECT_EQ(encode_word(longest, entry), 32);
    // The limit of 32 counts letters, so an apostrophe may come on top of it.
    EXPECT_EQ(encode_word(longest + "'", entry), 32);
    EXPECT_EQ(encode_word(longest + "a", entry), 0);
}

TEST(WordEntry, SizesByLength) {
    // The codes take 4 bits and each letter 2 more, rounded up to bytes: 2 letters need 8 bits, 3
    // need 10 and so 2 bytes, and 32 need 68 and so 9. The keys take half a byte for each letter,
    // also rounded up.
    const int expected[][4] = {{1, 1, 1, 2},   {2, 1, 1, 2},   {3, 2, 2, 4},   {4, 2, 2, 4},
                               {5, 2, 3, 5},   {6, 2, 3, 5},   {7, 3, 4, 7},   {8, 3, 4, 7},
                               {9, 3, 5, 8},   {10, 3, 5, 8},  {11, 4, 6, 10}, {12, 4, 6, 10},
                               {13, 4, 7, 11}, {14, 4, 7, 11}, {15, 5, 8, 13}, {16, 5, 8, 13},
                               {31, 9, 16, 25}, {32, 9, 16, 25}};
    for (const auto& row : expected) {
        EXPECT_EQ(position_bytes(row[0]), row[1]) << row[0];
        EXPECT_EQ(key_bytes(row[0]), row[2]) << row[0];
        EXPECT_EQ(entry_size(row[0]), row[3]) << row[0];
    }
}

TEST(WordEntry, EveryEncodedEntryIsFreeOfZerosAndEndsWithoutFiller) {
    // Every letter at every position of words of every length.
    for (int n = 1; n <= 32; ++n)
        for (char c = 'a'; c <= 'z'; ++c) {
            std::string word(size_t(n), 'e');
            word[size_t((c - 'a') % n)] = c;
            WordEntry entry;
            ASSERT_EQ(encode_word(word, entry), n);
            // A zero byte ends a search key, so one inside an entry would cut the key short.
            for (int i = 0; i < entry_size(n); ++i) ASSERT_NE(entry.bytes[i], 0) << word;
            // The end mark is two filler bytes, so an entry ending in one would blur where the
            // data stops. The first byte may equal the filler, as in "hello".
            ASSERT_NE(entry.bytes[entry_size(n) - 1], WORD_FILLER) << word;
        }
}

TEST(WordEntry, DecodingFailures) {
    char text[WORD_MAX_TEXT + 2];
    const uint8_t bad_digit[] = {0x04, 0xA0};     // key 10
    const uint8_t no_position[] = {0x00, 0x20};   // position 0
    const uint8_t no_key[] = {0x04, 0x00};        // key 0
    // Key 1 carries only q and z, so it has no third letter.
    const uint8_t key1_third[] = {0x0C, 0x10};    // position 3 of key 1
    const uint8_t capitals_short[] = {0x25, 0x22}; // first and third capital in two letters
    EXPECT_EQ(decode_entry(bad_digit, 1, text), DECODE_BAD_DIGIT);
    EXPECT_EQ(decode_entry(no_position, 1, text), DECODE_NO_LETTER);
    EXPECT_EQ(decode_entry(no_key, 1, text), DECODE_NO_LETTER);
    EXPECT_EQ(decode_entry(key1_third, 1, text), DECODE_NO_LETTER);
    EXPECT_EQ(decode_entry(capitals_short, 2, text), DECODE_BAD_CAPITALS);
    // These bytes gave DECODE_BAD_DIGIT above; with length 0 the length is what gets reported.
    EXPECT_EQ(decode_entry(bad_digit, 0, text), DECODE_BAD_LENGTH);
}

TEST(WordEntry, DigitsPackLikeKeyBytes) {
    uint8_t key[KEY_MAX_SIZE + 1];
    EXPECT_EQ(pack_digits("364", key), 3);
    EXPECT_EQ(key[0], 0x36);
    EXPECT_EQ(key[1], 0x40);
    EXPECT_EQ(key[2], 0);
    // The digit count has to be passed in, because an odd number of digits leaves a padding half
    // byte of 0.
    EXPECT_EQ(unpack_digits(key, 3), "364");
    EXPECT_EQ(pack_digits("", key), -1);
    EXPECT_EQ(pack_digits("36a", key), -1);
    // The result is the number of digits, not bytes; an empty string, a character that isn't a
    // digit or more than 32 digits gives -1.
    EXPECT_EQ(pack_digits(std::string(32, '9').c_str(), key), 32);
    EXPECT_EQ(pack_digits(std::string(33, '9').c_str(), key), -1);
    EXPECT_EQ(word_file_name('S', 7), "S07.WRD");
    EXPECT_EQ(word_file_name('U', 23), "U23.WRD");
    EXPECT_EQ(word_file_name('F', 1), "F01.WRD");
}

}  // namespace
