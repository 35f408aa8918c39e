// The help files as they ship: ZOR.HLP, pages of 18 lines, and ZOR.THP, blocks of 8 lines, both
// DOS text files (CR LF line ends, Ctrl+Z at the end). They are made from readable sources in
// which each page or message starts with a marker line "=== topic N: ... ===" or
// "=== message N: ... ===".
#pragma once

#include <string>
#include <vector>

constexpr int HELP_TOPICS = 23;
constexpr int HELP_LINE_MAX = 80;
constexpr int PHONE_HELP_MESSAGES = 6;
constexpr int PHONE_HELP_BLOCK_LINES = 8;
constexpr int PHONE_HELP_LINE_MAX = 76;

struct HelpBuild {
    std::string file;                 // the DOS text file's bytes
    std::vector<std::string> errors;  // what is wrong with the source, one line each
};

HelpBuild build_help_file(const std::string& source);
HelpBuild build_phone_help_file(const std::string& source);

// The lines of a DOS text file (up to Ctrl+Z, line ends removed).
std::vector<std::string> dos_text_lines(const std::string& file);
