// The screen buffer and the drawing primitives. Everything draws into one 4,000-byte buffer laid
// out as PC text-mode memory (character, attribute per cell, row-major); the display changes only
// when refresh_screen shows the buffer. On top of the primitives: the standard frame of a screen
// (heading, status line, rules, message line, function-key rows), the message line, the saved and
// removed notices, and the flashing frame of the incoming-call screen.
#pragma once

#include <cstdint>

#include "platform/console.h"

// Attributes by role.
constexpr uint8_t ATTR_CAPTION = 2;     // green: captions, frames, rules, function-key labels
constexpr uint8_t ATTR_TEXT = 3;        // cyan: menu texts, box titles, headings
constexpr uint8_t ATTR_PLAIN = 7;       // light grey: cleared cells, plain notices
constexpr uint8_t ATTR_KEY = 10;        // light green: key names, status values
constexpr uint8_t ATTR_COLUMN = 11;     // light cyan: column headings
constexpr uint8_t ATTR_ERROR = 12;      // light red: errors and refusals
constexpr uint8_t ATTR_EDIT = 14;       // yellow: edited text, answers, notices
constexpr uint8_t ATTR_HEADING = 15;    // bright white: headings, letters, prompts
constexpr uint8_t ATTR_BLINK = 128;
constexpr uint8_t ATTR_WAIT = ATTR_PLAIN + ATTR_BLINK;  // 135: transient "wait" notices

// Cursor shapes of set_cursor_shape.
constexpr int CURSOR_HIDDEN = 0;
constexpr int CURSOR_UNDERLINE = 1;
constexpr int CURSOR_BLOCK = 2;

// Key numbers of show_fkey: 1-10 for F1-F10, and Alt+F10.
constexpr int FKEY_ALT_F10 = 30;

// Display kinds.
constexpr int DISPLAY_COLOUR = 0;
constexpr int DISPLAY_MONO = 1;

// Owner: ui/screen.cpp.
extern uint8_t screen_buffer[platform::SCREEN_BYTES];
// A notice for the message line that must outlast the screen it was shown on: the next form
// shows it when its message line is empty, and it stays there until the screen changes.
extern const char* pending_notice;

int put_text(int row, int column, uint8_t attribute, const char* text);
void put_char(int row, int column, uint8_t attribute, uint8_t ch);
void set_attribute_run(int row, int column, int count, uint8_t attribute);
void clear_area(int first_row, int last_row, int first_column, int last_column);
void draw_box(int top, int left, int height, int width, bool framed, bool double_line,
              const char* title);
void show_heading(const char* title);
void show_status_line();
void show_fkey(int key, const char* label, bool active);
// Where a function key's name and label go (key 1-10 or FKEY_ALT_F10); false for other keys.
bool fkey_position(int key, int& row, int& name_column, int& label_column);
void show_message(const char* text, uint8_t attribute);
// The message line as show_message draws it, without emptying the keyboard: for notices that
// stand while the user goes on typing.
void show_notice(const char* text, uint8_t attribute);
// Shows text now and keeps it as the pending notice for the next form.
void show_lasting_notice(const char* text);
// Shows the pending notice on an empty message line (once).
void show_pending_notice();
void announce(char code);
void draw_alert_frame();
void clear_alert_frame();
void refresh_screen();
// While held, refresh_screen leaves the display as it is: a screen drawn behind another one.
void hold_screen(bool held);

void detect_display();
void set_cursor_shape(int shape);
void set_cursor(int row, int column);

// The character and attribute of a cell of the buffer (tests and screens that read back).
inline uint8_t cell_char(int row, int column) { return screen_buffer[160 * row + 2 * column]; }
inline uint8_t cell_attr(int row, int column) { return screen_buffer[160 * row + 2 * column + 1]; }

void screen_reset();
