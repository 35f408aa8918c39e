// The text display and the terminal's input, behind one small interface: the real one draws the
// PC screen buffer on a terminal with ncursesw, the headless one keeps it in memory for tests.
// The toolkit never touches the terminal otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_BYTES = SCREEN_ROWS * SCREEN_COLUMNS * 2;

// Video modes as the BIOS reports them: 7 is the monochrome adapter, 3 colour text.
constexpr int VIDEO_MODE_COLOUR = 3;
constexpr int VIDEO_MODE_MONO = 7;

// How a cursor shape word (start scan line * 256 + end line) is shown on a terminal.
enum class CursorLook { hidden, underline, block };
CursorLook cursor_look(uint16_t shape);

class Console {
public:
    virtual ~Console() = default;
    virtual int video_mode() = 0;
    // Shows the 4,000-byte screen buffer (character, attribute per cell, row-major).
    virtual void show(const uint8_t* cells) = 0;
    virtual void set_cursor(int row, int column) = 0;
    virtual void set_cursor_shape(uint16_t shape) = 0;
    // Moves waiting terminal input into the key buffer; never blocks.
    virtual void pump() = 0;
    // Sleeps until input arrives, wake() is called, or timeout_ms passes (-1: no deadline).
    virtual void wait(int64_t timeout_ms) = 0;
    virtual void wake() = 0;  // safe from any thread
    virtual void bell() = 0;
    // Gives the terminal back; the last words stay readable after the program ends.
    virtual void shutdown(const std::string& last_words) = 0;
};

Console& console();
void set_console(std::unique_ptr<Console> c);

// Sleeps until a key is waiting, wake() is called or the deadline passes. Every idle loop of the
// program ends its pass here, so that an idle program uses no processor time.
void idle_wait(int64_t timeout_ms);
void wake();
// A check run before and after every idle wait, on the main line (the voice driver's watch for a
// daemon that went away, the notices that follow a call's state).
void set_wait_check(void (*check)());

// The console of the tests: the screen is kept in memory, keys come from a script, and the test
// clock moves only while the program waits.
class HeadlessConsole : public Console {
public:
    // Called when the program waits; may push keys, raise events or advance the clock. Returns
    // false to fall back to the default behaviour (the next scripted key, else the clock moves
    // on to the deadline).
    using WaitHook = std::function<bool(int64_t timeout_ms)>;

    int video_mode() override { return mode; }
    void show(const uint8_t* cells) override;
    void set_cursor(int row, int column) override;
    void set_cursor_shape(uint16_t shape) override { cursor_shape = shape; }
    void pump() override {}
    void wait(int64_t timeout_ms) override;
    void wake() override { woken = true; }
    void bell() override { ++bells; }
    void shutdown(const std::string& words) override { last_words = words; ended = true; }

    // Keys typed one per wait, as a person types after looking at the screen.
    void type(std::initializer_list<uint16_t> keys);
    void type_text(const std::string& text);  // ASCII characters as key words
    size_t keys_left() const { return script.size(); }

    // The screen as last shown.
    std::string text(int row, int column = 0, int length = SCREEN_COLUMNS) const;
    std::string row_text(int row) const { return text(row, 0, SCREEN_COLUMNS); }
    uint8_t char_at(int row, int column) const { return shown[(row * 80 + column) * 2]; }
    uint8_t attr_at(int row, int column) const { return shown[(row * 80 + column) * 2 + 1]; }
    std::string dump() const;  // 25 rows of text

    int mode = VIDEO_MODE_COLOUR;
    std::vector<uint8_t> shown = std::vector<uint8_t>(SCREEN_BYTES, 0);
    int shows = 0;
    int cursor_row = 0, cursor_column = 0;
    uint16_t cursor_shape = 0x0607;
    int bells = 0;
    std::atomic<bool> woken{false};  // set by the driver's event thread
    bool ended = false;
    std::string last_words;
    WaitHook on_wait;
    std::vector<uint16_t> script;
    // Waits without a deadline and with nothing scripted: the program would hang for ever.
    int starved_waits = 0;
    int starve_limit = 10000;
};

// Thrown by the headless console when the program waits for ever with nothing left to type.
struct HeadlessStarved {
    std::string screen;
};

// Installs a fresh headless console and test clock and returns them (tests only).
struct HeadlessRig {
    HeadlessConsole* console;
    std::shared_ptr<class TestClock> clock;
};
HeadlessRig install_headless();

}  // namespace platform
