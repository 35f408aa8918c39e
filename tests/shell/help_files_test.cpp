// The help files that ship: every format rule of the pages and messages, on the files the build
// made, and the builder's refusals of a source that breaks a rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/help_files.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ShippedHelp, HelpFileHasEighteenLinePagesForEveryTopic) {
    const std::string file = slurp(fs::path(ZOR_BINARY_DIR) / "data" / "ZOR.HLP");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.back(), '\x1a');
    const auto lines = dos_text_lines(file);
    EXPECT_EQ(lines.size(), HELP_TOPICS * 18u);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), 80u) << "line " << i + 1;
    // Every line ends in CR LF.
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < file.size(); ++i)
        if (file[i] == '\n') ++lf, crlf += i > 0 && file[i - 1] == '\r';
    EXPECT_EQ(lf, crlf);
    // Every page says something.
    for (int topic = 0; topic < HELP_TOPICS; ++topic) {
        bool text = false;
        for (int k = 0; k < 18; ++k) text |= !lines[topic * 18 + k].empty();
        EXPECT_TRUE(text) << "topic " << topic;
    }
}

TEST(ShippedHelp, PhoneHelpFileHasSixEightLineBlocks) {
    const std::string file = slurp(fs::path(ZOR_BINARY_DIR) / "data" / "ZOR.THP");
    ASSERT_FALSE(file.empty());
    const auto lines = dos_text_lines(file);
    EXPECT_EQ(lines.size(), 6u * 8u);
    for (int m = 0; m < 6; ++m) {
        EXPECT_FALSE(lines[m * 8].empty()) << "message " << m;
        bool ended = false;
        for (int k = 0; k < 8; ++k) {
            const auto& l = lines[m * 8 + k];
            EXPECT_LE(l.size(), 76u);
            if (l.empty()) ended = true;
            EXPECT_FALSE(ended && !l.empty()) << "message " << m << " goes on after a blank line";
        }
    }
}

TEST(HelpBuilder, RefusesSourcesThatBreakTheRules) {
    std::string good;
    for (int t = 0; t < HELP_TOPICS; ++t) {
        good += "=== topic " + std::to_string(t) + ": screen ===\n";
        for (int k = 0; k < 18; ++k) good += k == 0 ? "text\n" : "\n";
    }
    EXPECT_TRUE(build_help_file(good).errors.empty());
    EXPECT_EQ(dos_text_lines(build_help_file(good).file).size(), HELP_TOPICS * 18u);

    std::string long_line = good;
    long_line.replace(long_line.find("text"), 4, std::string(81, 'x'));
    EXPECT_FALSE(build_help_file(long_line).errors.empty());

    std::string short_page = good;
    short_page.erase(short_page.find("text\n") + 5, 1);  // topic 0 now has 17 lines
    EXPECT_FALSE(build_help_file(short_page).errors.empty());

    std::string missing_topic = good.substr(0, good.find("=== topic 22"));
    EXPECT_FALSE(build_help_file(missing_topic).errors.empty());

    std::string messages;
    for (int m = 0; m < 6; ++m) messages += "=== message " + std::to_string(m) + ": x ===\nSay it.\n";
    const auto b = build_phone_help_file(messages);
    EXPECT_TRUE(b.errors.empty());
    EXPECT_EQ(dos_text_lines(b.file).size(), 48u);
    std::string gap = messages;
    gap.insert(gap.find("Say it.\n") + 8, "\nMore.\n");
    EXPECT_FALSE(build_phone_help_file(gap).errors.empty());
}

}  // namespace

// Reading a telephone-user help message out of ZOR.THP's bytes.
TEST(PhoneHelpReader, MessagesAreCountedInBlocksOfEightLineFeeds) {
    auto numbered = [](int from, int to) {
        std::string s;
        for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
        return s;
    };
    auto lines = [](int from, int to) {
        std::vector<std::string> v;
        for (int i = from; i <= to; ++i) v.push_back("line " + std::to_string(i));
        return v;
    };
    const std::string x80(80, 'x');
    const struct {
        const char* what;
        std::string file;
        int k;
        std::vector<std::string> lines;
        PhoneHelpRead read;
    } cases[] = {
        {"eight full lines", numbered(1, 48), 0, lines(1, 8), PhoneHelpRead::whole},
        {"the sixth message", numbered(1, 48) + "\x1a", 5, lines(41, 48), PhoneHelpRead::whole},
        {"a blank line ends a message", "one\r\n\r\nnot read\r\n", 0, {"one"}, PhoneHelpRead::whole},
        {"a line of spaces is blank", "one\r\n   \r\n", 0, {"one"}, PhoneHelpRead::whole},
        {"line feeds alone", "one\ntwo\n\n", 0, {"one", "two"}, PhoneHelpRead::whole},
        {"a long line is cut at 76 and counts once",
         x80 + "\r\n" + numbered(2, 8) + "next\r\n", 1, {"next"}, PhoneHelpRead::short_file},
        {"the cut line itself", x80 + "\r\n\r\n", 0, {std::string(76, 'x')}, PhoneHelpRead::whole},
        {"a short file inside the message", numbered(1, 3), 0, lines(1, 3),
         PhoneHelpRead::short_file},
        {"a short file before the message", numbered(1, 3), 1, {}, PhoneHelpRead::short_file},
        {"Ctrl+Z ends the file", "one\r\n\x1atwo\r\n", 0, {"one"}, PhoneHelpRead::short_file},
    };
    for (const auto& c : cases) {
        size_t at = 0;
        DosTextReader reader(
            [&](char* buffer, size_t size) {
                // A few bytes at a time, so that lines cross the reader's refills.
                const size_t n = std::min({size, c.file.size() - at, size_t{7}});
                c.file.copy(buffer, n, at);
                at += n;
                return n;
            },
            PHONE_HELP_LINE_MAX);
        std::vector<std::string> got;
        EXPECT_EQ(read_phone_help_message(reader, c.k, got), c.read) << c.what;
        EXPECT_EQ(got, c.lines) << c.what;
    }
}
