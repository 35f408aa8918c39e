// The form editor. A screen puts up to five editable lines into the field table of its Form,
// calls edit_form with it and acts on the result code, in a loop. The editor does overtype and insert editing,
// deletion, cursor movement, and multi-line fields with word wrap; it returns for everything that
// changes the screen's course, and for telephone events.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "ui/screen.h"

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

// The scan codes the callers test in Form::last_scan are platform/keyboard.h's SCAN_ names.

// The editor's state: the field table and where the editor stands in it. Each screen that edits
// a form owns one and hands it to edit_form; a screen that runs over another (a ring, help, a
// list opened from a form) has a form of its own and leaves the one below as it was.
struct Form {
    FormField fields[FORM_MAX_FIELDS] = {};
    int16_t count = 0;         // entries in use
    int16_t current = 0;       // the entry the cursor is in
    int16_t cursor = 0;        // the cursor's position in it
    int16_t saved_cursor = 0;  // the position when the entry was last left
    int16_t last_scan = 0;     // the scan code of the last key the editor took
    int16_t changed = 0;       // non-zero once FORM_CHANGED was returned
    int16_t insert = 0;        // insert mode (else overtype)
    uint8_t attribute = ATTR_EDIT;  // the attribute the fields are drawn in
    int16_t last_result = 0;   // what edit_form returned last

    // Fills entry i of the field table with text (padded to width) and position.
    void set_field(int i, int row, int column, int width, const char* text, bool continues = false);
};

// Edits the form until something changes the screen's course. After a question cut short by a
// ring (yes_no_interrupted) it returns form.last_result at once, so that a caller that keeps its
// results there acts on the same key again.
FormResult edit_form(Form& form);
// One key of the form's editing, as edit_form takes it (the message line is emptied when
// `clear_message`): 0, or the result edit_form would return for it.
FormResult form_key(Form& form, int key, bool clear_message);
// Waits for a function key on a screen without fields: 1-10, 17 (PgUp), 18 (PgDn), 30 (Alt+F10),
// or FORM_LINE_EVENT.
int wait_function_key();

// Upward hook: the incoming-call screen of the conversation, which a ring opens from any form,
// question or function-key wait. The shell installs it at start-up and the program refuses to
// start without it (shell/connect.h); without one, a ring is ignored.
// Owner: ui/form.cpp.
extern void (*incoming_call_handler)();
void run_incoming_call();

