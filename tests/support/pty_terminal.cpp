// The pseudo-terminal and its libvterm screen.
#include "support/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace testing_rig {

namespace {

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void write_back(const char* s, size_t len, void* user) {
    const int fd = *static_cast<int*>(user);
    if (fd >= 0) {
        ssize_t ignored = write(fd, s, len);
        (void)ignored;
    }
}

}  // namespace

PtyTerminal::PtyTerminal(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(vt_, write_back, &master_);
}

PtyTerminal::~PtyTerminal() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
}

bool PtyTerminal::start(const std::string& program, const std::map<std::string, std::string>& env) {
    return start(program, {}, env);
}

bool PtyTerminal::start(const std::string& program, const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& env) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(columns_);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        std::map<std::string, std::string> all = {{"TERM", "xterm-256color"},
                                                  {"LANG", "C.UTF-8"},
                                                  {"PATH", "/usr/bin:/bin"}};
        if (const char* home = std::getenv("HOME")) all["HOME"] = home;
        for (const auto& [k, v] : env) all[k] = v;
        std::vector<std::string> strings;
        for (const auto& [k, v] : all) strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

void PtyTerminal::send(const std::string& bytes) {
    ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
}

void PtyTerminal::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &ws);
    if (pid_ > 0) kill(pid_, SIGWINCH);
}

void PtyTerminal::feed(const char* data, size_t n) {
    bytes_read_ += n;
    output_.append(data, n);
    vterm_input_write(vt_, data, n);
}

void PtyTerminal::pump(int timeout_ms, int quiet_ms) {
    const double end = now_ms() + timeout_ms;
    double last = now_ms();
    char buf[8192];
    for (;;) {
        const double now = now_ms();
        if (now >= end || now - last >= quiet_ms) return;
        pollfd p{master_, POLLIN, 0};
        const int wait = static_cast<int>(std::min(end - now, quiet_ms - (now - last))) + 1;
        if (poll(&p, 1, wait) <= 0) continue;
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        feed(buf, static_cast<size_t>(n));
        last = now_ms();
    }
}

double PtyTerminal::wait_output_ms(int timeout_ms) {
    const double start = now_ms();
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    const double t = now_ms() - start;
    char buf[8192];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) feed(buf, static_cast<size_t>(n));
    return t;
}

bool PtyTerminal::wait_for(int row, const std::string& text, int timeout_ms, int column) {
    const double end = now_ms() + timeout_ms;
    for (;;) {
        const std::string line = row_text(row);
        const size_t at = line.find(text);
        if (at != std::string::npos && (column < 0 || at == static_cast<size_t>(column))) {
            pump(200, 20);  // the rest of the same screen may still be on its way
            return true;
        }
        if (now_ms() >= end) return false;
        pump(20, 10);
    }
}

bool PtyTerminal::wait_for_rows(int first, int last, const std::string& text, int timeout_ms, int pump_ms) {
    const double end = now_ms() + timeout_ms;
    for (;;) {
        for (int r = first; r <= last; ++r)
            if (row_text(r).find(text) != std::string::npos) return true;
        if (now_ms() >= end) return false;
        pump(pump_ms);
    }
}

int PtyTerminal::wait_exit(int timeout_ms) {
    if (exited_) return status_;
    const double end = now_ms() + timeout_ms;
    for (;;) {
        pump(20, 10);
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            exited_ = true;
            pump(100, 30);
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (now_ms() >= end) return -1;
    }
}

std::string PtyTerminal::row_text(int row) const {
    std::string s;
    for (int c = 0; c < columns_; ++c) append_utf8(s, cell(row, c).ch);
    return s;
}

TerminalCell PtyTerminal::cell(int row, int column) const {
    VTermScreenCell vc{};
    VTermPos pos{row, column};
    TerminalCell out;
    if (!vterm_screen_get_cell(screen_, pos, &vc)) return out;
    out.ch = vc.chars[0] ? vc.chars[0] : U' ';
    out.fg = VTERM_COLOR_IS_DEFAULT_FG(&vc.fg) || !VTERM_COLOR_IS_INDEXED(&vc.fg) ? -1 : vc.fg.indexed.idx;
    out.bg = VTERM_COLOR_IS_DEFAULT_BG(&vc.bg) || !VTERM_COLOR_IS_INDEXED(&vc.bg) ? -1 : vc.bg.indexed.idx;
    out.bold = vc.attrs.bold;
    out.blink = vc.attrs.blink;
    out.reverse = vc.attrs.reverse;
    return out;
}

int PtyTerminal::cursor_row() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.row;
}

int PtyTerminal::cursor_column() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.col;
}

}  // namespace testing_rig
