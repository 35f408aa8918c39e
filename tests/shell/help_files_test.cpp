// The help files that ship: every format rule of the pages and messages, on the files the build
// made, and the builder's refusals of a source that breaks a rule.
#include <gtest/gtest.h>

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
    EXPECT_EQ(lines.size(), 23u * 18u);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), 80u) << "line " << i + 1;
    // Every line ends in CR LF.
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < file.size(); ++i)
        if (file[i] == '\n') ++lf, crlf += i > 0 && file[i - 1] == '\r';
    EXPECT_EQ(lf, crlf);
    // Every page says something.
    for (int topic = 0; topic < 23; ++topic) {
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
    for (int t = 0; t < 23; ++t) {
        good += "=== topic " + std::to_string(t) + ": screen ===\n";
        for (int k = 0; k < 18; ++k) good += k == 0 ? "text\n" : "\n";
    }
    EXPECT_TRUE(build_help_file(good).errors.empty());
    EXPECT_EQ(dos_text_lines(build_help_file(good).file).size(), 23u * 18u);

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
