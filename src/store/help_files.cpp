// Making the help files from their sources, with every format rule checked.
#include "store/help_files.h"

#include <cstdio>
#include <sstream>

namespace {

struct Section {
    int number = -1;
    int marker_line = 0;
    std::vector<std::string> lines;
};

// Splits a source into its sections; kind is "topic" or "message".
std::vector<Section> sections(const std::string& source, const char* kind,
                              std::vector<std::string>& errors) {
    std::vector<Section> out;
    std::istringstream in(source);
    std::string line;
    int n = 0;
    const std::string prefix = std::string("=== ") + kind + " ";
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(prefix, 0) == 0) {
            Section s;
            s.marker_line = n;
            if (std::sscanf(line.c_str() + prefix.size(), "%d", &s.number) != 1)
                errors.push_back("line " + std::to_string(n) + ": no number in the marker");
            out.push_back(s);
            continue;
        }
        if (out.empty()) {
            if (!line.empty()) errors.push_back("line " + std::to_string(n) + ": text before the first marker");
            continue;
        }
        out.back().lines.push_back(line);
    }
    return out;
}

void check_text(const std::string& where, const std::string& line, int max,
                std::vector<std::string>& errors) {
    if (static_cast<int>(line.size()) > max)
        errors.push_back(where + ": longer than " + std::to_string(max) + " characters");
    for (unsigned char c : line)
        if (c < 32 || c > 126) {
            errors.push_back(where + ": a character outside plain text");
            break;
        }
    if (!line.empty() && line.back() == ' ') errors.push_back(where + ": ends in a space");
}

std::string dos_file(const std::vector<std::string>& lines) {
    std::string file;
    for (const auto& l : lines) file += l + "\r\n";
    file += '\x1a';
    return file;
}

}  // namespace

HelpBuild build_help_file(const std::string& source) {
    HelpBuild b;
    auto pages = sections(source, "topic", b.errors);
    std::vector<std::string> lines;
    if (static_cast<int>(pages.size()) != HELP_TOPICS)
        b.errors.push_back("there are " + std::to_string(pages.size()) + " topics, not " +
                           std::to_string(HELP_TOPICS));
    for (size_t i = 0; i < pages.size(); ++i) {
        const Section& p = pages[i];
        const std::string where = "topic " + std::to_string(p.number);
        if (p.number != static_cast<int>(i)) b.errors.push_back(where + ": out of order");
        // Blank lines at the end of the source section are kept only up to the page length.
        std::vector<std::string> page = p.lines;
        while (page.size() > 18 && page.back().empty()) page.pop_back();
        if (page.size() != 18)
            b.errors.push_back(where + ": " + std::to_string(page.size()) + " lines, not 18");
        for (size_t k = 0; k < page.size(); ++k)
            check_text(where + " line " + std::to_string(k + 1), page[k], HELP_LINE_MAX, b.errors);
        lines.insert(lines.end(), page.begin(), page.end());
    }
    b.file = dos_file(lines);
    return b;
}

HelpBuild build_phone_help_file(const std::string& source) {
    HelpBuild b;
    auto messages = sections(source, "message", b.errors);
    std::vector<std::string> lines;
    if (static_cast<int>(messages.size()) != PHONE_HELP_MESSAGES)
        b.errors.push_back("there are " + std::to_string(messages.size()) + " messages, not " +
                           std::to_string(PHONE_HELP_MESSAGES));
    for (size_t i = 0; i < messages.size(); ++i) {
        const Section& m = messages[i];
        const std::string where = "message " + std::to_string(m.number);
        if (m.number != static_cast<int>(i)) b.errors.push_back(where + ": out of order");
        std::vector<std::string> text = m.lines;
        while (!text.empty() && text.back().empty()) text.pop_back();
        if (text.empty()) b.errors.push_back(where + ": empty");
        if (static_cast<int>(text.size()) > PHONE_HELP_BLOCK_LINES)
            b.errors.push_back(where + ": more than 8 lines");
        for (size_t k = 0; k < text.size(); ++k) {
            const std::string at = where + " line " + std::to_string(k + 1);
            if (text[k].empty()) b.errors.push_back(at + ": a blank line ends the message early");
            check_text(at, text[k], PHONE_HELP_LINE_MAX, b.errors);
        }
        text.resize(PHONE_HELP_BLOCK_LINES);
        lines.insert(lines.end(), text.begin(), text.end());
    }
    b.file = dos_file(lines);
    return b;
}

std::vector<std::string> dos_text_lines(const std::string& file) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : file) {
        if (c == '\x1a') break;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool DosTextReader::fill() {
    if (ended_) return false;
    len_ = source_(buffer_, sizeof buffer_);
    pos_ = 0;
    if (len_ == 0) ended_ = true;
    return len_ != 0;
}

bool DosTextReader::next(std::string& line) {
    line.clear();
    line_ended_ = false;
    bool any = false;
    for (;;) {
        if (pos_ == len_ && !fill()) break;
        const char c = buffer_[pos_++];
        if (c == '\x1a') {
            ended_ = true;
            pos_ = len_;
            break;
        }
        any = true;
        if (c == '\n') {
            line_ended_ = true;
            break;
        }
        if (static_cast<int>(line.size()) < width_) line.push_back(c);
    }
    // The carriage return of a CR LF; a line cut at its width has lost it already.
    if (line_ended_ && !line.empty() && line.back() == '\r' &&
        static_cast<int>(line.size()) <= width_)
        line.pop_back();
    return any;
}

PhoneHelpRead read_phone_help_message(DosTextReader& reader, int k, std::vector<std::string>& lines) {
    lines.clear();
    std::string line;
    for (int i = 0; i < PHONE_HELP_BLOCK_LINES * k; ++i)
        if (!reader.next(line)) return PhoneHelpRead::short_file;
    for (int i = 0; i < PHONE_HELP_BLOCK_LINES; ++i) {
        if (!reader.next(line)) return PhoneHelpRead::short_file;
        if (line.find_first_not_of(' ') == std::string::npos) break;
        lines.push_back(line);
    }
    return PhoneHelpRead::whole;
}
