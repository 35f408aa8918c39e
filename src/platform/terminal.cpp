// The terminal console. The 4,000-byte screen buffer is copied into ncurses at every show and
// ncurses sends only what changed. Colours are mapped from the PC's blue-green-red order, blink
// is emulated by drawing blinking cells in their background colour every other half second, and
// the cursor shapes become terminal cursor styles. Waiting is poll() on the terminal, on a wake
// pipe for the driver's event thread, and on the next blink toggle, so an idle program sleeps.
#include "platform/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#undef bell
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "platform/terminal_keys.h"

namespace platform {

namespace {

constexpr int64_t BLINK_HALF_PERIOD_MS = 500;
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::atomic<bool> terminal_active{false};
int wake_pipe[2] = {-1, -1};

// Cursor styles are not part of what curses draws, so they go to the terminal directly, after
// curses has sent its own output (a refresh flushes it), never into a buffer that waits.
void send_to_terminal(const char* bytes) {
    std::fflush(stdout);
    for (size_t left = std::strlen(bytes); left > 0;) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, left);
        if (n <= 0) return;
        bytes += n;
        left -= static_cast<size_t>(n);
    }
}

void write_cursor_style(int style) {
    const char* ss = tigetstr(const_cast<char*>("Ss"));
    if (ss && ss != reinterpret_cast<char*>(-1)) send_to_terminal(tiparm(ss, style));
}

void reset_cursor_style() {
    const char* se = tigetstr(const_cast<char*>("Se"));
    if (se && se != reinterpret_cast<char*>(-1)) {
        send_to_terminal(se);
    } else {
        write_cursor_style(0);
    }
}

void fatal_signal(int sig) {
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

class TerminalConsole : public Console {
public:
    TerminalConsole() {
        if (has_colors()) {
            start_color();
            colours_ = COLORS;
        }
        // Each sequence first loses whatever code the terminal description gave it.
        for (const auto& s : extra_key_sequences()) {
            define_key(s.bytes.c_str(), 0);
            define_key(s.bytes.c_str(), s.curses_code);
        }
        last_toggle_ms_ = clock().monotonic_ms();
    }

    int video_mode() override { return colours_ ? VIDEO_MODE_COLOUR : VIDEO_MODE_MONO; }

    void show(const uint8_t* cells) override {
        std::memcpy(cells_, cells, SCREEN_BYTES);
        have_cells_ = true;
        render();
    }

    void set_cursor(int row, int column) override {
        const bool was_off = off_screen();
        cursor_row_ = row;
        cursor_column_ = column;
        if (off_screen() != was_off) apply_cursor();
        if (have_cells_ && !too_small() && !off_screen()) {
            move(row, column);
            send();
        } else if (pending_style_ >= 0) {
            send();
        }
    }

    void set_cursor_shape(uint16_t shape) override {
        CursorLook look = cursor_look(shape);
        if (look == look_) return;
        look_ = look;
        apply_cursor();
        send();
    }

    void pump() override {
        wint_t ch = 0;
        int kind = 0;
        while ((kind = get_wch(&ch)) != ERR) {
            const bool is_key = kind == KEY_CODE_YES;
            if (is_key && ch == KEY_RESIZE) {
                clearok(curscr, TRUE);
                render();
                continue;
            }
            // While the notice hides the screen, keys would act on what nobody sees.
            if (too_small()) continue;
            if (!is_key && ch == 27) {
                // ESC then F10 in one burst is Alt+F10 (terminals that keep Alt+F10 for
                // themselves, and rxvt, which sends Alt+F10 as ESC and F10).
                wint_t next = 0;
                int next_kind = get_wch(&next);
                if (next_kind == KEY_CODE_YES && next == static_cast<wint_t>(KEY_F(10))) {
                    push_key(KB_ALT_F10);
                    continue;
                }
                push_key(KB_ESC);
                if (next_kind != ERR) unget_wch_or_key(next_kind, next);
                continue;
            }
            if (auto key = bios_key(static_cast<int>(ch), is_key)) push_key(*key);
        }
    }

    void wait(int64_t timeout_ms) override {
        int64_t now = clock().monotonic_ms();
        int64_t limit = timeout_ms;
        if (has_blink_) {
            int64_t to_toggle = last_toggle_ms_ + BLINK_HALF_PERIOD_MS - now;
            if (to_toggle < 0) to_toggle = 0;
            if (limit < 0 || to_toggle < limit) limit = to_toggle;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        int r = poll(fds, 2, limit < 0 ? -1 : static_cast<int>(limit));
        if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // The terminal has gone: end as a hang-up would, without waiting on it for ever.
            end_program(128 + SIGHUP, "");
        }
        if (r > 0 && (fds[1].revents & POLLIN)) {
            char drain[64];
            while (read(wake_pipe[0], drain, sizeof drain) > 0) {
            }
        }
        if (has_blink_) {
            now = clock().monotonic_ms();
            if (now - last_toggle_ms_ >= BLINK_HALF_PERIOD_MS) {
                blink_off_ = !blink_off_;
                last_toggle_ms_ = now;
                render();
            }
        }
        pump();
    }

    void wake() override {
        if (wake_pipe[1] >= 0) {
            char c = 1;
            ssize_t ignored = write(wake_pipe[1], &c, 1);
            (void)ignored;
        }
    }

    void bell() override { beep(); }

    void shutdown(const std::string& last_words) override {
        restore_terminal();
        if (!last_words.empty()) std::printf("%s\n", last_words.c_str());
        std::fflush(stdout);
    }

private:
    bool too_small() const { return LINES < SCREEN_ROWS || COLS < SCREEN_COLUMNS; }

    void unget_wch_or_key(int kind, wint_t ch) {
        if (kind == KEY_CODE_YES) {
            ungetch(static_cast<int>(ch));
        } else {
            unget_wch(ch);
        }
    }

    short pair_for(int fg, int bg) {
        auto key = fg * 16 + bg;
        auto it = pairs_.find(key);
        if (it != pairs_.end()) return it->second;
        short n = static_cast<short>(pairs_.size() + 1);
        if (n >= COLOR_PAIRS) return 0;
        init_pair(n, static_cast<short>(fg), static_cast<short>(bg));
        pairs_[key] = n;
        return n;
    }

    // A cursor placed off the screen is not seen, as on the PC.
    bool off_screen() const {
        return cursor_row_ < 0 || cursor_row_ >= SCREEN_ROWS || cursor_column_ < 0 ||
               cursor_column_ >= SCREEN_COLUMNS;
    }

    void apply_cursor() {
        if (look_ == CursorLook::hidden || off_screen()) {
            curs_set(0);
            return;
        }
        curs_set(look_ == CursorLook::block ? 2 : 1);
        pending_style_ = look_ == CursorLook::block ? 2 : 4;
    }

    // Ends each change of the screen or cursor: curses sends what changed, then the cursor
    // style follows when it changed.
    void send() {
        refresh();
        if (pending_style_ < 0) return;
        write_cursor_style(pending_style_);
        pending_style_ = -1;
    }

    void render() {
        if (!have_cells_) return;
        if (too_small()) {
            erase();
            char size[64];
            std::snprintf(size, sizeof size, "This one is %d x %d.", COLS, LINES);
            mvaddnstr(0, 0, "Zoravox needs a terminal", COLS);
            mvaddnstr(1, 0, "of at least 80 x 25.", COLS);
            mvaddnstr(2, 0, size, COLS);
            mvaddnstr(3, 0, "Make the window larger to go on.", COLS);
            refresh();
            return;
        }
        has_blink_ = false;
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            for (int col = 0; col < SCREEN_COLUMNS; ++col) {
                const uint8_t ch = cells_[(row * 80 + col) * 2];
                const uint8_t at = cells_[(row * 80 + col) * 2 + 1];
                const bool blink = at & 0x80;
                has_blink_ |= blink;
                wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
                if (blink && blink_off_) text[0] = L' ';
                attr_t attrs = A_NORMAL;
                short pair = 0;
                const int fg = at & 0x0F, bg = (at >> 4) & 0x07;
                if (colours_) {
                    int ansi_fg = PC_TO_ANSI[fg & 7];
                    if (fg & 8) {
                        if (colours_ >= 16) {
                            ansi_fg += 8;
                        } else {
                            attrs |= A_BOLD;
                        }
                    }
                    pair = pair_for(ansi_fg, PC_TO_ANSI[bg]);
                } else {
                    if (fg & 8) attrs |= A_BOLD;
                    if (bg == 7) attrs |= A_REVERSE;
                }
                cchar_t cell;
                setcchar(&cell, text, attrs, pair, nullptr);
                mvadd_wch(row, col, &cell);
            }
        }
        if (look_ != CursorLook::hidden && !off_screen()) move(cursor_row_, cursor_column_);
        send();
    }

    int colours_ = 0;
    uint8_t cells_[SCREEN_BYTES] = {};
    bool have_cells_ = false;
    bool has_blink_ = false;
    bool blink_off_ = false;
    int64_t last_toggle_ms_ = 0;
    int cursor_row_ = 0, cursor_column_ = 0;
    CursorLook look_ = CursorLook::underline;
    int pending_style_ = -1;  // a cursor style still to send after the next refresh
    std::map<int, short> pairs_;
};

}  // namespace

void restore_terminal() {
    if (!terminal_active.exchange(false)) return;
    reset_cursor_style();
    curs_set(1);
    endwin();
}

std::unique_ptr<Console> open_terminal(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "Zoravox must be started in a terminal (standard input and output are not one).";
        return nullptr;
    }
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "utf8") != 0)) {
        error = "Zoravox needs a UTF-8 locale to draw its screens (for example LANG=C.UTF-8); "
                "this one uses " + std::string(codeset ? codeset : "no character set") + ".";
        return nullptr;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        error = "Zoravox cannot tell what terminal this is: TERM is not set.";
        return nullptr;
    }
    int setup_error = 0;
    if (setupterm(term, STDOUT_FILENO, &setup_error) != OK) {
        error = "Zoravox does not know the terminal type \"" + std::string(term) + "\".";
        return nullptr;
    }
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (!cup || cup == reinterpret_cast<char*>(-1)) {
        error = "The terminal \"" + std::string(term) + "\" cannot place the cursor; "
                "Zoravox needs a full-screen terminal.";
        return nullptr;
    }
    // The terminal description read for the checks is freed; newterm reads its own.
    del_curterm(cur_term);
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = "Zoravox could not set up its wait: " + std::string(std::strerror(errno));
        return nullptr;
    }
    // Esc must answer at once; tmux users should lower escape-time as well.
    set_escdelay(50);
    if (!newterm(term, stdout, stdin)) {
        error = "Zoravox could not open the terminal \"" + std::string(term) + "\".";
        return nullptr;
    }
    terminal_active = true;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);

    std::atexit(restore_terminal);
    std::set_terminate([] {
        restore_terminal();
        std::abort();
    });
    for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction sa {};
        sa.sa_handler = fatal_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
    return std::make_unique<TerminalConsole>();
}

bool use_terminal() {
    std::string error;
    auto terminal = open_terminal(error);
    if (!terminal) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    set_console(std::move(terminal));
    return true;
}

}  // namespace platform
