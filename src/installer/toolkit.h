// The installer's own pieces of the screen toolkit, where they differ from the main program's:
// a box that does not clear its rectangle and is drawn in cyan, the function-key line of F1 to
// F10 with the name in light cyan and the label in cyan, a message line without asterisks that
// leaves the keyboard alone, a hidden cursor placed off the screen, and console text written at
// the cursor straight onto the display, line after line, as DOS wrote it. Everything else (the
// screen buffer, put_text, clear_area, the keyboard) is the main program's toolkit.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

constexpr uint8_t ATTR_CYAN = 3;
constexpr uint8_t ATTR_LIGHT_CYAN = 11;
constexpr uint8_t ATTR_BRIGHT_WHITE = 15;
constexpr uint8_t ATTR_COMPLAINT = 134;  // blinking brown

void draw_box(int top, int left, int height, int width, bool framed, bool double_line,
              const char* title);
void show_fkey(int key, const char* label);
void show_message(const char* text, uint8_t attribute);
void set_cursor_shape(int shape);
void set_cursor(int row, int column);

// Shows the screen buffer on the display.
void refresh();
// Clears the buffer and the display, the cursor staying where it is.
void clear_screen();
// Clears the screen and puts the cursor at the top-left corner.
void clear_home();
// Console text at the cursor: CR, LF and the bell as a teletype takes them, the screen moving
// up at the bottom.
void write_console(const char* text);
void write_line(const char* text);  // the text and two line ends

// The prompt frame: a double-line box without a title, F3 "Exit", refreshed, cursor hidden.
void prompt_frame(int top, int left, int height, int width);

// The display's text from its first to its last row that holds any, for the terminal to keep
// after the installer ends.
std::string display_text();

// What the display shows (tests).
uint8_t display_char(int row, int column);
uint8_t display_attr(int row, int column);

void toolkit_reset();

}  // namespace setup
