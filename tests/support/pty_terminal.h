// A real terminal for end-to-end tests and benchmarks: runs a program on a pseudo-terminal of
// 80 x 25 and reads its output through libvterm, which reports each cell's text, colours,
// bold and blink, and the cursor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace testing_rig {

struct TerminalCell {
    char32_t ch = ' ';
    int fg = -1;  // palette index, -1 for the default colour
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};

class PtyTerminal {
public:
    PtyTerminal(int rows = 25, int columns = 80);
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Starts the program with the environment given (added to a minimal one: TERM, LANG, HOME).
    bool start(const std::string& program, const std::map<std::string, std::string>& env = {});
    // The same with arguments after the program's name.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& env);
    void send(const std::string& bytes);
    // Changes the terminal's size, as a window being resized does (the program gets SIGWINCH).
    void resize(int rows, int columns);
    // Reads output for up to timeout_ms, returning early once nothing new arrived for quiet_ms.
    void pump(int timeout_ms, int quiet_ms = 50);
    // Reads until the text appears at the row (anywhere on it when column < 0), then until the
    // output has been quiet for a moment, so the whole screen it belongs to has arrived.
    bool wait_for(int row, const std::string& text, int timeout_ms = 5000, int column = -1);
    // Pumps (every `pump_ms` at the least) until one of the rows from `first` to `last` shows
    // `text`; false after timeout_ms.
    bool wait_for_rows(int first, int last, const std::string& text, int timeout_ms, int pump_ms = 100);
    // Waits for the program to end; returns its exit status, or -1 on timeout, 128+n on signal n.
    int wait_exit(int timeout_ms = 5000);

    std::string row_text(int row) const;  // UTF-8
    TerminalCell cell(int row, int column) const;
    int cursor_row() const;
    int cursor_column() const;
    pid_t pid() const { return pid_; }
    uint64_t bytes_read() const { return bytes_read_; }
    // Every byte the program wrote to the terminal so far, as it arrived.
    const std::string& output() const { return output_; }
    // Milliseconds until the next output byte arrives (or -1 after timeout_ms).
    double wait_output_ms(int timeout_ms);

private:
    void feed(const char* data, size_t n);

    int rows_, columns_;
    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    bool exited_ = false;
    uint64_t bytes_read_ = 0;
    std::string output_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
};

}  // namespace testing_rig
