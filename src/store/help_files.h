// The help files as they ship: ZOR.HLP, pages of 18 lines, and ZOR.THP, blocks of 8 lines, both
// DOS text files (CR LF line ends, Ctrl+Z at the end). They are made from readable sources in
// which each page or message starts with a marker line "=== topic N: ... ===" or
// "=== message N: ... ===".
#pragma once

#include "store/help_topics.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

constexpr int HELP_TOPICS = HELP_TOPIC_COUNT;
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

// Lines of a DOS text file read from a byte source, as the program reads the help files: a line
// feed ends a line (a carriage return before it is dropped), a Ctrl+Z byte ends the file, and a
// line longer than the width is cut there (the rest of it, up to its line feed, is skipped), so
// that lines are always counted by their line feeds.
class DosTextReader {
public:
    // Fills the buffer with up to `size` bytes and answers how many; 0 at the end or on failure.
    using Source = std::function<size_t(char* buffer, size_t size)>;

    DosTextReader(Source source, int width) : source_(std::move(source)), width_(width) {}

    // The next line without its line end; false when the file has no more lines.
    bool next(std::string& line);
    // Whether the last line read was ended by a line feed (not by the end of the file).
    bool line_ended() const { return line_ended_; }

private:
    bool fill();

    Source source_;
    int width_;
    char buffer_[512];
    size_t pos_ = 0, len_ = 0;
    bool ended_ = false;
    bool line_ended_ = false;
};

// How far a telephone-user help message could be read.
enum class PhoneHelpRead {
    whole,  // eight lines, or fewer ended by a blank line
    short_file,  // the file ended before the message did (what was read is in the lines)
};
// Reads message k (0 to 5) of ZOR.THP: skips 8 * k lines, then takes up to eight lines, stopping
// at a blank one.
PhoneHelpRead read_phone_help_message(DosTextReader& reader, int k, std::vector<std::string>& lines);

// The lines of a DOS text file (up to Ctrl+Z, line ends removed).
std::vector<std::string> dos_text_lines(const std::string& file);
