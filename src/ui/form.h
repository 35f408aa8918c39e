// The form editor. A screen puts up to five editable lines into the shared field table, calls
// edit_form and acts on the result code, in a loop. The editor does overtype and insert editing,
// deletion, cursor movement, and multi-line fields with word wrap; it returns for everything that
// changes the screen's course, and for telephone events.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

struct FormField {
    char text[82];    // exactly width characters, padded with spaces, and a zero
    int16_t row;
    int16_t column;
    int16_t width;     // 1 to 80
    int16_t continues; // non-zero: the next entry is the next line of the same field
};

constexpr int FORM_MAX_FIELDS = 5;

// Results of edit_form.
using FormResult = int16_t;
constexpr FormResult FORM_PREV = -1;
constexpr FormResult FORM_NEXT = 1;
constexpr FormResult FORM_CHANGED = 7;
constexpr FormResult FORM_CLEARED = 8;
constexpr FormResult FORM_F1 = 11;
constexpr FormResult FORM_F2 = 12;
constexpr FormResult FORM_F3 = 13;
constexpr FormResult FORM_F4 = 14;
constexpr FormResult FORM_F5 = 15;
constexpr FormResult FORM_F6 = 16;
constexpr FormResult FORM_F7 = 17;
constexpr FormResult FORM_F8 = 18;
constexpr FormResult FORM_F9 = 19;
constexpr FormResult FORM_F10 = 20;
constexpr FormResult FORM_PGUP = 27;
constexpr FormResult FORM_PGDN = 28;
constexpr FormResult FORM_ALT_F10 = 30;
constexpr FormResult FORM_ATTENTION = 98;
constexpr FormResult FORM_LINE_EVENT = 99;

// The scan codes the callers test in form_last_scan are platform/keyboard.h's SCAN_ names.

// Owner: ui/form.cpp.
extern FormField form_fields[FORM_MAX_FIELDS];
extern int16_t form_count;
extern int16_t form_current;
extern int16_t form_cursor;
extern int16_t form_saved_cursor;
extern int16_t form_last_scan;
extern int16_t form_changed;
extern int16_t form_insert;
extern uint8_t form_attribute;
extern int16_t form_last_result;

// Fills entry i of the field table with text (padded to width) and position.
void set_field(int i, int row, int column, int width, const char* text, bool continues = false);

FormResult edit_form();
// One key of the form's editing, as edit_form takes it (the message line is emptied when
// `clear_message`): 0, or the result edit_form would return for it.
FormResult form_key(int key, bool clear_message);
// Puts the field table and the editor state (with form_last_result and form_attribute) aside,
// and brings back the form put aside last. Saves nest, up to FORM_SAVE_DEPTH deep; each save is
// undone by its own restore.
constexpr int FORM_SAVE_DEPTH = 4;
void save_form();
void restore_form();
int saved_form_depth();  // forms saved and not yet restored
int wait_function_key();

// Upward hook: the incoming-call screen of the conversation, which a ring opens from any form,
// question or function-key wait. The shell installs it at start-up and the program refuses to
// start without it (shell/connect.h); without one, a ring is ignored.
// Owner: ui/form.cpp.
extern void (*incoming_call_handler)();
void run_incoming_call();

void form_reset();
