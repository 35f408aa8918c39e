// The console registry, the idle wait and the headless console.
#include "platform/console.h"

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace platform {

namespace {
std::unique_ptr<Console> current;
void (*wait_check)() = nullptr;
}

CursorLook cursor_look(uint16_t shape) {
    const int start = shape >> 8;
    if (start & 0x20) return CursorLook::hidden;
    return start <= 1 ? CursorLook::block : CursorLook::underline;
}

Console& console() {
    if (!current) current = std::make_unique<HeadlessConsole>();
    return *current;
}

void set_console(std::unique_ptr<Console> c) { current = std::move(c); }

void idle_wait(int64_t timeout_ms) {
    if (wait_check) wait_check();
    if (peek_key() < 0) console().wait(timeout_ms);
    if (wait_check) wait_check();
}

void set_wait_check(void (*check)()) { wait_check = check; }

void wake() { console().wake(); }

void HeadlessConsole::show(const uint8_t* cells) {
    shown.assign(cells, cells + SCREEN_BYTES);
    ++shows;
}

void HeadlessConsole::set_cursor(int row, int column) {
    cursor_row = row;
    cursor_column = column;
}

void HeadlessConsole::wait(int64_t timeout_ms) {
    if (woken.exchange(false)) return;
    if (on_wait && on_wait(timeout_ms)) return;
    if (!script.empty()) {
        push_key(script.front());
        script.erase(script.begin());
        return;
    }
    if (timeout_ms >= 0) {
        clock().slept(timeout_ms);
        return;
    }
    if (++starved_waits >= starve_limit) throw HeadlessStarved{dump()};
}

void HeadlessConsole::type(std::initializer_list<uint16_t> keys) {
    script.insert(script.end(), keys.begin(), keys.end());
}

void HeadlessConsole::type_text(const std::string& text) {
    for (unsigned char c : text) script.push_back(key_for_char(c));
}

std::string HeadlessConsole::text(int row, int column, int length) const {
    std::string s;
    for (int i = 0; i < length && row * 80 + column + i < 2000; ++i) {
        uint8_t c = shown[(row * 80 + column + i) * 2];
        s.push_back(c == 0 ? ' ' : static_cast<char>(c));
    }
    return s;
}

std::string HeadlessConsole::dump() const {
    std::string s;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        std::string line = row_text(r);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        s += line + "\n";
    }
    return s;
}

HeadlessRig install_headless() {
    auto c = std::make_unique<HeadlessConsole>();
    HeadlessConsole* raw = c.get();
    set_console(std::move(c));
    auto clk = std::make_shared<TestClock>();
    install_clock(clk);
    keyboard_reset();
    return HeadlessRig{raw, clk};
}

}  // namespace platform
