// The MAKE A CALL screen. The screen keeps the name and the number
// typed across everything that covers it (help, the user list, the directory editor, a call that
// did not connect) and draws itself afresh after each; F10 writes the last call and dials it.
#include "conversation/make_a_call_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "lists/directory.h"
#include "lists/directory_editor.h"
#include "lists/user_list_editor.h"
#include "store/data_file.h"
#include "state/lists.h"
#include "store/disk.h"
#include "telephony/call_progress.h"
#include "telephony/dial_number.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "ui/form.h"
#include "ui/help_topics.h"
#include "ui/hooks.h"
#include "ui/keys.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/timer.h"

namespace {

constexpr int FULL_CONVERSATION_LIST = 20;
constexpr const char* BLANK_LABEL = "            ";
constexpr const char* MSG_NAME_WANTED = "Type a name or nickname too: F10 dials when both are filled in.";

// Whether the message line shows this text.
bool message_line_shows(const char* text) {
    std::string row;
    for (int c = 0; c < 80; ++c) row.push_back(static_cast<char>(cell_char(22, c)));
    return row.find(text) != std::string::npos;
}

// The two fields.
constexpr int NAME_FIELD = 0;
constexpr int NUMBER_FIELD = 1;
// Both captions, bracket included, are 19 characters long, so the fields start at column 19. The
// name's closing bracket falls on 19 + 59 = 78, still inside the 80 columns.
constexpr int NAME_ROW = 17, NUMBER_ROW = 19, FIELD_COLUMN = 19;
constexpr int NAME_WIDTH = 59, NUMBER_WIDTH = 29;

using Text = char[sizeof(FormField::text)];

struct CallScreen {
    Form form;  // the name and the number
    Text name = {};
    Text number = {};
    Text remembered = {};  // the name as typed when it was last confirmed with Enter
    int page = 0;
    int last_page = 0;
    bool confirmed = false;
    bool changed = false;
    bool dial_offered = false;
    bool name_wanted = false;  // a number stands without a name: the message line says so
    bool disk_full = false;
    // Ends the inner loop of make_a_call_screen, so that the whole screen is drawn again from this
    // state.
    bool redraw = false;
    bool leave = false;
};

void keep_fields(CallScreen& s) {
    std::memcpy(s.name, s.form.fields[NAME_FIELD].text, sizeof s.name);
    std::memcpy(s.number, s.form.fields[NUMBER_FIELD].text, sizeof s.number);
}

void put_fields(CallScreen& s) {
    s.form.set_field(NAME_FIELD, NAME_ROW, FIELD_COLUMN, NAME_WIDTH, s.name);
    s.form.set_field(NUMBER_FIELD, NUMBER_ROW, FIELD_COLUMN, NUMBER_WIDTH, s.number);
}

void draw_page_keys(const CallScreen& s) {
    const bool up = s.page > 0, down = s.page < s.last_page;
    show_fkey(7, up ? "Page Up     " : BLANK_LABEL, up);
    show_fkey(8, down ? "Page Down   " : BLANK_LABEL, down);
}

void draw_call_screen(CallScreen& s) {
    clear_area(0, 24, 0, 79);
    show_fkey(1, "Help        ", true);
    show_fkey(2, "Identify User", true);
    show_fkey(3, "Return      ", true);
    show_fkey(4, "Chg Directory", true);
    if (!is_blank(last_call_number)) show_fkey(5, "Last Number ", true);
    show_heading("MAKE A CALL");
    show_status_line();
    s.last_page = draw_directory_page(s.page);
    put_text(15, 3, ATTR_PLAIN, "Enter the information requested below.");
    put_text(NAME_ROW, 0, ATTR_HEADING, "Name or Nickname: [");
    put_text(NAME_ROW, FIELD_COLUMN + NAME_WIDTH, ATTR_HEADING, "]");
    put_text(NUMBER_ROW, 0, ATTR_HEADING, "Telephone Number: [");
    put_text(NUMBER_ROW, FIELD_COLUMN + NUMBER_WIDTH, ATTR_HEADING, "]");
    put_fields(s);
    s.form.count = 2;
    s.form.current = NAME_FIELD;
    s.form.cursor = 0;
    s.form.insert = 0;
    consume_enter();
    if (conversation_count >= FULL_CONVERSATION_LIST)
        show_message("Conversation list is FULL.  Consider removing old conversations.", ATTR_ERROR);
}

// A call made now could not be kept: the conversation list is full, or the disk was.
void warn_if_unsaveable(const CallScreen& s) {
    // One message only: a full list hides the disk warning. Neither stops the call.
    if (conversation_count >= FULL_CONVERSATION_LIST) {
        show_message("Conversation list is FULL.  CAN NOT save this conversation.", ATTR_ERROR);
    } else if (s.disk_full) {
        show_message("DISK FULL - Conversation cannot be saved.", ATTR_ERROR);
    }
}

// The remembered name looked up in the directory, by nickname and then by name: the entry found
// fills both fields; none leaves them as they are.
void look_up(CallScreen& s) {
    // The search gets a copy, so the remembered name stays as typed for a later look-up.
    Text wanted;
    std::memcpy(wanted, s.remembered, sizeof wanted);
    int i = find_directory_entry(false, DIRECTORY_COUNT, wanted);
    if (i == DIRECTORY_COUNT) i = find_directory_entry(true, DIRECTORY_COUNT, wanted);
    if (i == DIRECTORY_COUNT) return;
    // At most 27 and 29 characters are read, so an entry that fills its space without a
    // terminating zero is still copied correctly.
    pad_copy(s.name, std::string(directory[i].name, strnlen(directory[i].name, 27)).c_str(),
             NAME_WIDTH);
    pad_copy(s.number, std::string(directory[i].number, strnlen(directory[i].number, 29)).c_str(),
             NUMBER_WIDTH);
    put_fields(s);
}

void leave_field(CallScreen& s, FormResult result) {
    if (result == FORM_NEXT && s.form.last_scan == SCAN_ENTER && s.form.current == NAME_FIELD &&
        !is_blank(s.name)) {
        warn_if_unsaveable(s);
        std::memcpy(s.remembered, s.name, sizeof s.remembered);
        s.confirmed = true;
        look_up(s);
    }
    if (s.form.last_scan == SCAN_ENTER || s.form.last_scan == SCAN_TAB) {
        s.form.current = static_cast<int16_t>(s.form.current + result);
    } else {
        s.form.cursor = s.form.saved_cursor;
    }
}

// Runs a screen that covers this one, keeping the fields, and draws this one again.
void cover_with(CallScreen& s, void (*screen)()) {
    // keep_fields has already run for this key, so the covering screen may reuse the form; the
    // redraw refills it.
    screen();
    s.redraw = true;
}

void turn_page(CallScreen& s, int step) {
    // On page 0 a step of -1 clamps back to 0, and the function returns without drawing.
    const int page = std::clamp(s.page + step, 0, s.last_page);
    if (page == s.page) return;
    s.page = page;
    s.last_page = draw_directory_page(page);
}

void dial(CallScreen& s) {
    s.form.cursor = 0;
    s.changed = false;
    if (check_dial_number(s.number) != 0) {
        s.form.current = NUMBER_FIELD;
        return;
    }
    clear_area(15, 24, 0, 79);
    refresh_screen();
    trim_leading(s.name);
    trim_trailing(s.name);
    trim_leading(s.number);
    trim_trailing(s.number);
    std::snprintf(last_call_name, sizeof last_call_name, "%.*s",
                  static_cast<int>(sizeof last_call_name - 1), s.name);
    std::snprintf(last_call_number, sizeof last_call_number, "%.*s",
                  static_cast<int>(sizeof last_call_number - 1), s.number);
    write_last_call();
    call_state &= static_cast<uint8_t>(~(EMERGENCY | INCOMING));
    if (place_call(s.number) == 1) {
        s.leave = true;
        return;
    }
    std::memcpy(s.name, last_call_name, sizeof last_call_name);
    std::memcpy(s.number, last_call_number, sizeof last_call_number);
    s.redraw = true;
}

void act(CallScreen& s, FormResult result) {
    switch (result) {
        case FORM_CHANGED:
        case FORM_CLEARED:
            s.form.changed = 0;
            s.confirmed = false;
            s.changed = true;
            break;
        case FORM_NEXT:
        case FORM_PREV: leave_field(s, result); break;
        case FORM_F1:
            if (screen_hooks.show_help) screen_hooks.show_help(HELP_MAKE_A_CALL);
            s.redraw = true;
            break;
        case FORM_F2: cover_with(s, [] { user_list_editor(true); }); break;
        case FORM_F3:
            clear_area(15, 24, 0, 79);
            if (!s.changed || (is_blank(s.name) && is_blank(s.number)) || ask_yes_no("", ASK_RETURN))
                s.leave = true;
            s.redraw = true;
            break;
        case FORM_F4:
            cover_with(s, directory_editor);
            if (s.confirmed) look_up(s);
            break;
        case FORM_F5:
            if (is_blank(last_call_number)) break;
            pad_copy(s.name, last_call_name, NAME_WIDTH);
            pad_copy(s.number, last_call_number, NUMBER_WIDTH);
            put_fields(s);
            warn_if_unsaveable(s);
            s.form.current = NAME_FIELD;
            s.form.cursor = 0;
            s.changed = true;
            break;
        case FORM_F7:
        case FORM_PGUP: turn_page(s, -1); break;
        case FORM_F8:
        case FORM_PGDN: turn_page(s, 1); break;
        case FORM_F10:
            if (s.dial_offered)
                dial(s);
            else if (s.name_wanted)
                show_notice(MSG_NAME_WANTED, ATTR_PLAIN);
            break;
        case FORM_ATTENTION: line_attention = 0; break;
        case FORM_LINE_EVENT:
            s.redraw = true;
            event_flags = 0;
            timer_running = 0;
            break;
        default: break;
    }
}

}  // namespace

void make_a_call_screen() {
    CallScreen s;
    s.form.attribute = ATTR_CAPTION;
    s.disk_full = free_disk_space(data_directory[0]) == 0;
    while (!s.leave) {
        draw_call_screen(s);
        s.redraw = false;
        while (!s.redraw && !s.leave) {
            s.dial_offered = !is_blank(s.form.fields[NAME_FIELD].text) &&
                             !is_blank(s.form.fields[NUMBER_FIELD].text);
            show_fkey(10, s.dial_offered ? "Dial Number " : BLANK_LABEL, s.dial_offered);
            // F10 dials a name and a number: a number typed alone would otherwise do nothing
            // and say nothing. The notice comes back whenever the message line is free, and
            // leaves the keys being typed where they are.
            s.name_wanted = is_blank(s.form.fields[NAME_FIELD].text) &&
                            !is_blank(s.form.fields[NUMBER_FIELD].text);
            if (s.name_wanted) {
                pending_notice = MSG_NAME_WANTED;
            } else if (pending_notice == MSG_NAME_WANTED || message_line_shows(MSG_NAME_WANTED)) {
                pending_notice = nullptr;
                if (message_line_shows(MSG_NAME_WANTED)) clear_area(22, 22, 0, 79);
            }
            draw_page_keys(s);
            const FormResult result = s.form.last_result = edit_form(s.form);
            keep_fields(s);
            act(s, result);
        }
    }
    // The notice belongs to this screen only.
    if (pending_notice == MSG_NAME_WANTED) pending_notice = nullptr;
}

