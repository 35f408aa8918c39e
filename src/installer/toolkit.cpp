// Owner of the installer's display copy and console cursor: the installer's box, function-key
// line, message line and cursor, and console text written straight onto the display.
#include "installer/toolkit.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "ui/screen.h"

namespace setup {

namespace {

constexpr uint8_t CLEARED = 7;

// The display as the installer last showed it, console text included.
uint8_t display[platform::SCREEN_BYTES];
int cursor_row = 0, cursor_column = 0;

void show_display() {
    platform::console().show(display);
}

void scroll_up() {
    std::memmove(display, display + 160, platform::SCREEN_BYTES - 160);
    for (int c = 0; c < 80; ++c) {
        display[24 * 160 + 2 * c] = ' ';
        display[24 * 160 + 2 * c + 1] = CLEARED;
    }
}

}  // namespace

void draw_box(int top, int left, int height, int width, bool framed, bool double_line,
              const char* title) {
    const int bottom = top + height - 1, right = left + width - 1;
    const uint8_t rule = double_line ? 205 : 196;
    for (int c = left; c <= right; ++c) {
        put_char(top, c, ATTR_CYAN, rule);
        put_char(bottom, c, ATTR_CYAN, rule);
    }
    if (framed) {
        const uint8_t side = double_line ? 186 : 179;
        put_char(top, left, ATTR_CYAN, double_line ? 201 : 218);
        put_char(top, right, ATTR_CYAN, double_line ? 187 : 191);
        put_char(bottom, left, ATTR_CYAN, double_line ? 200 : 192);
        put_char(bottom, right, ATTR_CYAN, double_line ? 188 : 217);
        for (int r = top + 1; r < bottom; ++r) {
            put_char(r, left, ATTR_CYAN, side);
            put_char(r, right, ATTR_CYAN, side);
        }
    }
    put_text(top, left + 2, ATTR_CYAN, title);
}

void show_fkey(int key, const char* label) {
    int row, name_column, label_column;
    if (key < 1 || key > 10 || !fkey_position(key, row, name_column, label_column)) return;
    char name[8];
    std::snprintf(name, sizeof name, "F%d=", key);
    put_text(row, name_column, ATTR_LIGHT_CYAN, name);
    put_text(row, label_column, ATTR_CYAN, label);
}

void show_message(const char* text, uint8_t attribute) {
    clear_area(22, 22, 0, 79);
    put_text(22, 40 - static_cast<int>(std::strlen(text)) / 2, attribute, text);
    refresh();
}

void set_cursor_shape(int shape) {
    if (shape == CURSOR_HIDDEN) {
        set_cursor(25, 80);
        return;
    }
    ::set_cursor_shape(shape);
}

void set_cursor(int row, int column) {
    cursor_row = row;
    cursor_column = column;
    ::set_cursor(row, column);
}

void refresh() {
    std::memcpy(display, screen_buffer, sizeof display);
    show_display();
}

void clear_screen() {
    clear_area(0, 24, 0, 79);
    refresh();
}

void clear_home() {
    clear_screen();
    set_cursor(0, 0);
}

void write_console(const char* text) {
    if (cursor_row > 24 || cursor_column > 79) cursor_row = 24, cursor_column = 0;
    for (const char* p = text; *p; ++p) {
        const uint8_t ch = static_cast<uint8_t>(*p);
        if (ch == '\r') {
            cursor_column = 0;
        } else if (ch == '\n') {
            ++cursor_row;
        } else if (ch == 7) {
            platform::console().bell();
        } else {
            display[cursor_row * 160 + cursor_column * 2] = ch;
            if (++cursor_column == 80) {
                cursor_column = 0;
                ++cursor_row;
            }
        }
        if (cursor_row == 25) {
            scroll_up();
            cursor_row = 24;
        }
    }
    show_display();
    ::set_cursor(cursor_row, cursor_column);
}

void write_line(const char* text) {
    write_console(text);
    write_console("\r\n\r\n");
}

void prompt_frame(int top, int left, int height, int width) {
    draw_box(top, left, height, width, true, true, "");
    show_fkey(3, "Exit");
    refresh();
    set_cursor_shape(CURSOR_HIDDEN);
}

namespace {

void append_utf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

}  // namespace

std::string display_text() {
    std::vector<std::string> rows;
    for (int r = 0; r < platform::SCREEN_ROWS; ++r) {
        std::string row;
        for (int c = 0; c < platform::SCREEN_COLUMNS; ++c) {
            const uint8_t ch = display[r * 160 + c * 2];
            // The terminal shows what the screen showed, the Enter arrows and frames included.
            append_utf8(row, ch == 0 ? U' ' : platform::cp437_to_unicode(ch));
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
    }
    size_t first = 0, last = rows.size();
    while (first < last && rows[first].empty()) ++first;
    while (last > first && rows[last - 1].empty()) --last;
    std::string text;
    for (size_t i = first; i < last; ++i) text += (i > first ? "\n" : "") + rows[i];
    return text;
}

uint8_t display_char(int row, int column) {
    return display[row * 160 + column * 2];
}
uint8_t display_attr(int row, int column) {
    return display[row * 160 + column * 2 + 1];
}

void toolkit_reset() {
    for (int i = 0; i < platform::SCREEN_BYTES; i += 2) {
        display[i] = ' ';
        display[i + 1] = CLEARED;
    }
    cursor_row = cursor_column = 0;
}

}  // namespace setup
