// Owner of the screen buffer: the drawing primitives, the standard frame, the message line and
// the alert frame.
#include "ui/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/keyboard.h"
#include "state/lists.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "ui/keys.h"
#include "ui/text.h"

uint8_t screen_buffer[platform::SCREEN_BYTES];
const char* pending_notice = nullptr;

namespace {

// The display the screen was detected on: colour or monochrome cursor shapes.
int display_kind = DISPLAY_COLOUR;

constexpr uint8_t BOX_SINGLE_RULE = 196;
constexpr uint8_t BOX_DOUBLE_RULE = 205;
constexpr uint8_t BOX_SINGLE_SIDE = 179;
constexpr uint8_t BOX_DOUBLE_SIDE = 186;
constexpr uint8_t FULL_BLOCK = 219;

struct FkeySlot {
    int row, name_column, label_column;
};

// Slots of F1-F10; Alt+F10 shares row 24 with F10.
constexpr FkeySlot fkey_slots[10] = {{23, 0, 3},  {23, 15, 18}, {23, 32, 35}, {23, 48, 51},
                                     {23, 65, 68}, {24, 0, 3},  {24, 15, 18}, {24, 32, 35},
                                     {24, 48, 51}, {24, 64, 68}};
constexpr FkeySlot alt_f10_slot = {24, 65, 73};

}  // namespace

void put_char(int row, int column, uint8_t attribute, uint8_t ch) {
    const int at = 160 * row + 2 * column;
    if (at < 0 || at + 1 >= platform::SCREEN_BYTES) return;
    screen_buffer[at] = ch;
    screen_buffer[at + 1] = attribute;
}

int put_text(int row, int column, uint8_t attribute, const char* text) {
    int n = 0;
    for (; text[n]; ++n) {
        // No clipping: a text that passes column 79 goes on at the start of the next row.
        const int cell = row * 80 + column + n;
        put_char(cell / 80, cell % 80, attribute, static_cast<uint8_t>(text[n]));
    }
    return n;
}

void set_attribute_run(int row, int column, int count, uint8_t attribute) {
    for (int i = 0; i < count; ++i) {
        const int at = 160 * row + 2 * (column + i) + 1;
        if (at >= 0 && at < platform::SCREEN_BYTES) screen_buffer[at] = attribute;
    }
}

void clear_area(int first_row, int last_row, int first_column, int last_column) {
    for (int r = first_row; r <= last_row; ++r)
        for (int c = first_column; c <= last_column; ++c) put_char(r, c, ATTR_PLAIN, ' ');
}

void draw_box(int top, int left, int height, int width, bool framed, bool double_line,
              const char* title) {
    const int bottom = top + height - 1, right = left + width - 1;
    clear_area(top, bottom, left, right);
    const uint8_t rule = double_line ? BOX_DOUBLE_RULE : BOX_SINGLE_RULE;
    for (int c = left; c <= right; ++c) {
        put_char(top, c, ATTR_CAPTION, rule);
        put_char(bottom, c, ATTR_CAPTION, rule);
    }
    if (framed) {
        const uint8_t side = double_line ? BOX_DOUBLE_SIDE : BOX_SINGLE_SIDE;
        put_char(top, left, ATTR_CAPTION, double_line ? 201 : 218);
        put_char(top, right, ATTR_CAPTION, double_line ? 187 : 191);
        put_char(bottom, left, ATTR_CAPTION, double_line ? 200 : 192);
        put_char(bottom, right, ATTR_CAPTION, double_line ? 188 : 217);
        for (int r = top + 1; r < bottom; ++r) {
            put_char(r, left, ATTR_CAPTION, side);
            put_char(r, right, ATTR_CAPTION, side);
        }
    }
    put_text(top, left + 2, ATTR_TEXT, title);
}

void show_heading(const char* title) {
    put_text(0, 40 - static_cast<int>(std::strlen(title)) / 2, ATTR_HEADING, title);
    draw_box(2, 0, 1, 80, false, false, "");
    draw_box(21, 0, 1, 80, false, false, "");
}

void show_status_line() {
    clear_area(1, 1, 0, 79);
    put_text(1, 0, ATTR_CAPTION, "User Now: ");
    const int who = user_now >= 0 && user_now <= USER_COUNT ? user_now : 0;
    put_text(1, 10, ATTR_KEY, users[who].name);
    // Between the name (at most 30 characters) and the right-hand part, which starts at 59 at
    // the earliest.
    if (unseen_missed_calls > 0) {
        char count[8];
        std::snprintf(count, sizeof count, "%d", std::min<int>(unseen_missed_calls, 99));
        put_text(1, 41, ATTR_CAPTION, "Missed Calls:");
        put_text(1, 55, 143, count);
    }
    int x = 67;
    uint8_t on_attribute = 138;
    if (unread_message_count != 0) {
        on_attribute = ATTR_KEY;
        put_text(1, 79, ATTR_CAPTION, "]");
        x -= unread_message_count < 10 ? 3 : 4;
        char count[8];
        std::snprintf(count, sizeof count, "%d", unread_message_count);
        put_text(1, x + 14, 143, count);
        put_text(1, x + 13, ATTR_CAPTION, "[");
    }
    if (call_state & AUTO_ANSWER) {
        x -= 3;
        put_text(1, x + 13, on_attribute, "ON");
    } else {
        x -= 4;
        put_text(1, x + 13, ATTR_KEY, "OFF");
    }
    put_text(1, x, ATTR_CAPTION, "Auto Answer:");
}

bool fkey_position(int key, int& row, int& name_column, int& label_column) {
    FkeySlot slot;
    if (key == FKEY_ALT_F10) {
        slot = alt_f10_slot;
    } else if (key >= 1 && key <= 10) {
        slot = fkey_slots[key - 1];
    } else {
        return false;
    }
    row = slot.row;
    name_column = slot.name_column;
    label_column = slot.label_column;
    return true;
}

void show_fkey(int key, const char* label, bool active) {
    FkeySlot slot;
    if (key == FKEY_ALT_F10) {
        slot = alt_f10_slot;
    } else if (key >= 1 && key <= 10) {
        slot = fkey_slots[key - 1];
    } else {
        return;
    }
    if (active) {
        char name[12];
        if (key == FKEY_ALT_F10) {
            std::snprintf(name, sizeof name, "Alt+F10=");
        } else {
            std::snprintf(name, sizeof name, "F%d=", key);
        }
        put_text(slot.row, slot.name_column, ATTR_KEY, name);
    } else {
        put_text(slot.row, slot.name_column, ATTR_KEY, "    ");
    }
    put_text(slot.row, slot.label_column, ATTR_CAPTION, label);
}

void show_message(const char* text, uint8_t attribute) {
    show_notice(text, attribute);
    if (attribute != ATTR_WAIT) flush_keys();
}

void show_notice(const char* text, uint8_t attribute) {
    clear_area(22, 22, 0, 79);
    const int length = static_cast<int>(std::strlen(text));
    const int start = 40 - length / 2;
    put_text(22, start, attribute, text);
    if ((attribute == ATTR_ERROR || attribute == ATTR_EDIT) && !is_blank(text)) {
        put_char(22, start - 2, attribute + ATTR_BLINK, '*');
        put_char(22, start + length + 1, attribute + ATTR_BLINK, '*');
    }
    refresh_screen();
}

void show_lasting_notice(const char* text) {
    show_message(text, ATTR_PLAIN);
    pending_notice = text;
}

void show_pending_notice() {
    if (!pending_notice) return;
    for (int c = 0; c < 80; ++c)
        if (cell_char(22, c) != ' ') return;
    const char* text = pending_notice;
    pending_notice = nullptr;
    show_notice(text, ATTR_PLAIN);
}

void announce(char code) {
    const char* noun = "Entry";
    switch (code) {
        case 'C':
        case 'S': noun = "Conversation"; break;
        case 'E': noun = "Call"; break;
        case 'M': noun = "Message"; break;
        case 'N': noun = "Name"; break;
        case 'T': noun = "Entry"; break;
        case 'W': noun = "Word"; break;
        default: break;
    }
    char text[80];
    std::snprintf(text, sizeof text, "The %s has been %s", noun,
                  code == 'C' ? "Saved." : "Removed.");
    show_message(text, ATTR_PLAIN);
}

void draw_alert_frame() {
    for (int r : {3, 4, 20, 21})
        for (int c = 0; c < 80; ++c) put_char(r, c, 143, FULL_BLOCK);
    for (int r = 5; r <= 19; ++r) {
        for (int c = 0; c <= 4; ++c) put_char(r, c, 143, FULL_BLOCK);
        for (int c = 75; c <= 79; ++c) put_char(r, c, 143, FULL_BLOCK);
    }
}

void clear_alert_frame() {
    clear_area(3, 4, 0, 79);
    clear_area(18, 24, 0, 79);
    clear_area(5, 17, 0, 4);
    clear_area(5, 17, 75, 79);
    refresh_screen();
}

namespace {
bool screen_held = false;
}  // namespace

void refresh_screen() {
    if (!screen_held) platform::console().show(screen_buffer);
}

void hold_screen(bool held) { screen_held = held; }

void detect_display() {
    display_kind = platform::console().video_mode() == platform::VIDEO_MODE_MONO ? DISPLAY_MONO
                                                                                  : DISPLAY_COLOUR;
}

void set_cursor_shape(int shape) {
    // Start and end scan lines of each shape; bit 5 of the start line hides the cursor.
    static constexpr uint16_t colour[3] = {0x2607, 0x0607, 0x0107};
    static constexpr uint16_t mono[3] = {0x2C0D, 0x0C0D, 0x010C};
    if (shape < CURSOR_HIDDEN || shape > CURSOR_BLOCK) return;
    platform::console().set_cursor_shape(display_kind == DISPLAY_MONO ? mono[shape]
                                                                      : colour[shape]);
}

void set_cursor(int row, int column) { platform::console().set_cursor(row, column); }

void screen_reset() {
    for (int i = 0; i < platform::SCREEN_BYTES; i += 2) {
        screen_buffer[i] = ' ';
        screen_buffer[i + 1] = ATTR_PLAIN;
    }
    display_kind = DISPLAY_COLOUR;
    pending_notice = nullptr;
    screen_held = false;
}
