// The list of saved conversations or received messages, reached from the main menu. Entries are
// listed ten to a page, number 1 the newest; the user types a number and presses Read, Remove or
// Print, or presses the key first and then types the number and Enter. Each pass draws what the
// last action asks for (everything, the screen without the list, or the screen with the list),
// shows the last action's outcome, and edits the number field.
//
// A call answered while the screen is up (inside the form editor or a question) can add an entry
// or drop the oldest read message, so numbers and slots shift under the screen: after a call the
// list is counted again and a chosen number or pending action is forgotten, and the reading and
// printing screens mark read only the message they opened.
#include "transcripts/transcript_screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lists/form_screen.h"
#include "platform/printer.h"
#include "store/call_log.h"
#include "store/disk.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "ui/disk_error_dialog.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/timer.h"

namespace {

constexpr int PAGE_ENTRIES = 10;
constexpr int INSTRUCTION_ROW = 17;
constexpr int PROMPT_ROW = 19;
constexpr int HINT_ROW = 20;  // under the number field, above the rule of row 21
constexpr int FIELD_COLUMN = 22;
constexpr int FIELD_WIDTH = 2;
constexpr int ALMOST_FULL = 18;
constexpr int FROM_COLUMN = 59;  // who left a message, to the box's inner edge at 76
constexpr size_t FROM_WIDTH = 18;
const char* const BLANK_LABEL = "            ";

enum class Action { none, read, remove, print };
enum class Redraw { nothing, full, keep, relist };

struct ScreenState {
    Form form;  // the number field
    TranscriptKind mode;
    bool message;  // message mode
    int count = 0;
    int page = 0;
    int chosen = 0;
    Action pending = Action::none;
    int result = 0;
    Redraw redraw = Redraw::full;  // a full redraw also counts the list again
    bool leave = false;
    std::string printer_hint;  // shown above a printer error when no printer is set up
};

const char* noun(const ScreenState& st) { return st.message ? "Message" : "Conversation"; }

int slot_of(const ScreenState& st, int number) {
    return st.message ? message_slot(st.count, number) : conversation_slot(st.count, number);
}

bool entries_on_page(const ScreenState& st) { return st.count - 1 >= st.page * PAGE_ENTRIES; }
bool more_pages(const ScreenState& st) { return st.page * PAGE_ENTRIES + PAGE_ENTRIES < st.count; }

void draw_fkeys(const ScreenState& st) {
    const bool any = st.count > 0;
    show_fkey(1, "Help        ", true);
    show_fkey(2, !any ? BLANK_LABEL : st.message ? "Read Msg    " : "Read Conv   ", any);
    show_fkey(3, "Return      ", true);
    show_fkey(4, !any ? BLANK_LABEL : st.message ? "Remove Msg  " : "Remove Conv ", any);
    show_fkey(5, !any ? BLANK_LABEL : st.message ? "Print Msg   " : "Print Conv  ", any);
    show_fkey(7, st.page > 0 ? "Page Up     " : BLANK_LABEL, st.page > 0);
    show_fkey(8, more_pages(st) ? "Page Down   " : BLANK_LABEL, more_pages(st));
}

void draw_list_box(const ScreenState& st) {
    if (!entries_on_page(st)) return;
    clear_area(23, 24, 0, 79);
    // The message list is wider by the column that says who left each message.
    draw_box(3, 20, 13, st.message ? 58 : 40, true, true, st.message ? " Received Messages " : " Saved Conversations ");
    char text[16];
    put_text(3, 50, ATTR_TEXT, " Page ");
    std::snprintf(text, sizeof text, "%d ", st.page + 1);
    put_text(3, 56, ATTR_TEXT, text);
    put_text(4, 23, ATTR_COLUMN, "Num");
    if (st.message)
        put_text(4, 29, ATTR_COLUMN, "Status");
    else
        put_text(4, 28, ATTR_COLUMN, "FileName");
    put_text(4, 40, ATTR_COLUMN, "Date       Time");
    if (st.message) put_text(4, FROM_COLUMN, ATTR_COLUMN, "From");
    int shown = 0;
    for (int i = 0; i < PAGE_ENTRIES && st.page * PAGE_ENTRIES + i <= st.count - 1; ++i, ++shown) {
        const int number = st.page * PAGE_ENTRIES + i + 1;
        const int slot = slot_of(st, number);
        const int row = 5 + i;
        SlotText entry;
        read_slot(slot, entry);
        std::snprintf(text, sizeof text, "%3d", number);
        put_text(row, 23, ATTR_TEXT, text);
        if (!st.message)
            put_text(row, 28, ATTR_TEXT, entry.name);
        else if (!message_read(slot))
            put_text(row, 28, ATTR_TEXT, "NOT READ");
        put_text(row, 38, ATTR_TEXT, entry.date);
        put_text(row, 49, ATTR_TEXT, entry.time);
        if (st.message) {
            std::string from = message_caller(transcript_index.slots[slot]);
            if (from.size() > FROM_WIDTH) from.resize(FROM_WIDTH);
            put_text(row, FROM_COLUMN, ATTR_TEXT, from.c_str());
        }
    }
    if (st.count <= st.page * PAGE_ENTRIES + shown)
        put_text(shown < 9 ? shown + 6 : shown + 5, 30, ATTR_TEXT, " ** END OF LIST ** ");
    draw_fkeys(st);
}

void clear_number(ScreenState& st) {
    st.form.set_field(0, PROMPT_ROW, FIELD_COLUMN, FIELD_WIDTH, "  ");
    st.form.cursor = 0;
    st.pending = Action::none;
    st.chosen = 0;
}

// A call was answered meanwhile: count again, and forget what the old numbers meant. A question
// it cut short is over too: the form editor must not hand back the key that asked it.
void after_call(ScreenState& st) {
    st.redraw = Redraw::full;
    clear_number(st);
    yes_no_interrupted = 0;
}

// The number in the field, 0 when it holds none.
int field_number(const Form& form) { return std::atoi(form.fields[0].text); }

void show_result(const ScreenState& st) {
    switch (st.result) {
        case TRANSCRIPT_PRINTER_ERROR:
            show_message("PRINTER ERROR - Check your Printer and try again.", ATTR_ERROR);
            if (!st.printer_hint.empty())
                put_text(HINT_ROW, 40 - static_cast<int>(st.printer_hint.size()) / 2, ATTR_PLAIN,
                         st.printer_hint.c_str());
            break;
        case TRANSCRIPT_DISK_ERROR: show_message("DISK ERROR - Can not read disk.", ATTR_ERROR); break;
        case TRANSCRIPT_NOT_FOUND:
            show_message(st.message ? "Could not find that message." : "Could not find that conversation.",
                         ATTR_ERROR);
            break;
        case TRANSCRIPT_INDEX_ERROR: show_message("ERROR while reading ZOR.DAT.", ATTR_ERROR); break;
        case TRANSCRIPT_OUT_OF_PAPER: show_message("PRINTER OUT OF PAPER. Can not print.", ATTR_ERROR); break;
        case TRANSCRIPT_NO_NUMBER:
            show_message(st.message ? "There is no Message with that Number" : "There is no Conversation with that Number",
                         ATTR_ERROR);
            break;
        case TRANSCRIPT_REMOVED: announce(st.message ? 'M' : 'S'); break;
        default: break;
    }
}

void show_message_line(ScreenState& st) {
    clear_area(HINT_ROW, HINT_ROW, 0, 79);
    if (st.count == 0) {
        show_message(st.message ? "There are no Received Messages." : "There are no Conversations.", ATTR_PLAIN);
    } else if (st.result) {
        show_result(st);
    } else if (!st.message && st.count >= MAX_CONVERSATIONS) {
        show_message("Conversation list is FULL.  Consider removing old conversations.", ATTR_ERROR);
    } else if (!st.message && st.count >= ALMOST_FULL) {
        show_message("Conversation list is almost full.  Consider removing old conversations.", ATTR_EDIT);
    } else {
        clear_area(22, 22, 0, 79);
    }
    st.printer_hint.clear();
}

void read_action(ScreenState& st, int slot) {
    clear_area(INSTRUCTION_ROW, INSTRUCTION_ROW, 0, 79);
    clear_area(23, 24, 0, 79);
    int r = read_transcript(st.mode, slot);
    while (r == TRANSCRIPT_RETRY) {
        disk_error_dialog();
        r = read_transcript(st.mode, slot);
    }
    st.result = r;
    if (r != TRANSCRIPT_NOT_FOUND && r != TRANSCRIPT_INDEX_ERROR) st.redraw = Redraw::full;
}

void remove_action(ScreenState& st, int slot) {
    clear_area(INSTRUCTION_ROW, INSTRUCTION_ROW, 0, 79);
    const bool yes = ask_yes_no(ASK_REMOVE_THIS, noun(st));
    if (yes_no_interrupted) {
        after_call(st);
    } else if (yes) {
        show_message("Please Wait", ATTR_WAIT);
        clear_area(23, 24, 0, 79);
        st.result = remove_entry(st.mode, slot);
        st.redraw = Redraw::full;
    } else {
        st.redraw = Redraw::keep;
    }
}

void print_action(ScreenState& st, int slot) {
    if (!platform::printer_ready(platform::printer_status())) {
        st.result = TRANSCRIPT_PRINTER_ERROR;
    } else {
        clear_area(INSTRUCTION_ROW, INSTRUCTION_ROW, 0, 79);
        clear_area(23, 24, 0, 79);
        st.redraw = Redraw::relist;
        st.result = print_transcript(st.mode, slot);
    }
    if (st.result == TRANSCRIPT_PRINTER_ERROR) st.printer_hint = platform::printer_hint();
    flush_keys();
}

void run_action(ScreenState& st, int number) {
    const int slot = slot_of(st, number);
    switch (st.pending) {
        case Action::read: read_action(st, slot); break;
        case Action::remove: remove_action(st, slot); break;
        case Action::print: print_action(st, slot); break;
        case Action::none: break;
    }
    clear_number(st);
}

bool valid(const ScreenState& st, int number) { return number >= 1 && number <= st.count; }

void action_key(ScreenState& st, Action action) {
    if (st.count == 0) return;
    st.pending = action;
    if (is_blank(st.form.fields[0].text)) return;
    const int number = field_number(st.form);
    if (!valid(st, number)) {
        st.result = TRANSCRIPT_NO_NUMBER;
        clear_number(st);
        return;
    }
    run_action(st, number);
}

// Only digits and spaces stay in the field.
void field_changed(ScreenState& st) {
    char* text = st.form.fields[0].text;
    if (is_blank(text)) {
        st.chosen = 0;
        return;
    }
    for (int i = 0; i < FIELD_WIDTH; ++i) {
        if (text[i] == ' ' || (text[i] >= '0' && text[i] <= '9')) continue;
        text[i] = ' ';
        st.form.cursor = static_cast<int16_t>(i);
        return;
    }
}

void field_left(ScreenState& st) {
    if (st.form.last_scan != SCAN_ENTER && st.form.last_scan != SCAN_TAB) {
        st.form.cursor = st.form.saved_cursor;
        return;
    }
    if (is_blank(st.form.fields[0].text)) return;
    const int number = field_number(st.form);
    if (!valid(st, number)) {
        st.form.set_field(0, PROMPT_ROW, FIELD_COLUMN, FIELD_WIDTH, "  ");
        st.form.cursor = 0;
        st.result = TRANSCRIPT_NO_NUMBER;
        return;
    }
    st.chosen = number;
    if (st.pending == Action::none) return;
    clear_area(17, 20, 0, 79);
    clear_area(22, 24, 0, 79);
    set_cursor_shape(CURSOR_HIDDEN);
    run_action(st, number);
}

void draw_instruction(const ScreenState& st) {
    put_text(PROMPT_ROW, st.message ? 5 : 0, ATTR_HEADING,
             st.message ? "Message Number: [  ]" : "Conversation Number: [  ]");
    char text[96];
    if (st.pending != Action::none) {
        const char* verb = st.pending == Action::read ? "READ" : st.pending == Action::remove ? "REMOVE" : "PRINT";
        std::snprintf(text, sizeof text, "Type the %s Number that you want to %s and press Enter.", noun(st), verb);
    } else if (st.chosen) {
        std::snprintf(text, sizeof text, "Press the desired function key.");
    } else {
        std::snprintf(text, sizeof text, "Type the %s Number and then press the desired function key.", noun(st));
    }
    put_text(INSTRUCTION_ROW, 3, ATTR_PLAIN, text);
}

void act(ScreenState& st, FormResult r) {
    switch (r) {
        case FORM_CHANGED:
        case FORM_CLEARED: field_changed(st); break;
        case FORM_NEXT:
        case FORM_PREV: field_left(st); break;
        case FORM_F1:
            show_help_keeping_form(st.message ? HELP_MESSAGES : HELP_CONVERSATIONS);
            st.redraw = Redraw::full;
            break;
        case FORM_F2: action_key(st, Action::read); break;
        case FORM_F4: action_key(st, Action::remove); break;
        case FORM_F5: action_key(st, Action::print); break;
        case FORM_F3:
            if (is_blank(st.form.fields[0].text)) {
                st.leave = true;
            } else {
                const bool yes = ask_yes_no(ASK_RETURN, "");
                if (yes_no_interrupted)
                    after_call(st);
                else if (yes)
                    st.leave = true;
            }
            break;
        case FORM_F7:
        case FORM_PGUP:
            if (st.page > 0) {
                --st.page;
                draw_list_box(st);
            }
            break;
        case FORM_F8:
        case FORM_PGDN:
            if (more_pages(st)) {
                ++st.page;
                draw_list_box(st);
            }
            break;
        case FORM_LINE_EVENT:
            event_flags = 0;
            after_call(st);
            break;
        case FORM_ATTENTION: line_attention = 0; break;
        default: break;
    }
}

// The first pass, and every full redraw after it (a call may have been answered meanwhile).
void first_pass_steps(ScreenState& st) {
    refresh_screen();
    set_cursor_shape(CURSOR_HIDDEN);
    consume_enter();
    st.count = st.message ? count_messages() : count_conversations();
    // The list may have shrunk under the page shown.
    while (st.page > 0 && !entries_on_page(st)) --st.page;
}

void inner_pass(ScreenState& st) {
    clear_area(INSTRUCTION_ROW, PROMPT_ROW, 0, 79);
    if (st.count > 0) {
        draw_instruction(st);
        if (!entries_on_page(st) && st.page > 0) {
            --st.page;
            draw_list_box(st);
        }
    }
    draw_fkeys(st);
    if (disk_error_code) pause_2_5_seconds();
    show_message_line(st);
    st.result = 0;
    disk_error_code = 0;
    st.form.count = st.count > 0 ? 1 : 0;
    st.form.changed = 0;
    st.form.last_result = edit_form(st.form);
    act(st, st.form.last_result);
}

}  // namespace

void transcript_screen(TranscriptKind mode) {
    ScreenState st;
    st.mode = mode;
    st.message = mode == TranscriptKind::message;
    st.form.cursor = 0;
    st.form.current = 0;
    st.form.insert = 0;
    st.form.attribute = ATTR_CAPTION;
    st.form.set_field(0, PROMPT_ROW, FIELD_COLUMN, FIELD_WIDTH, "  ");
    while (!st.leave) {
        if (st.redraw == Redraw::full) {
            first_pass_steps(st);
            clear_area(0, 24, 0, 79);
        }
        show_heading(st.message ? "READ, PRINT, OR REMOVE RECEIVED AUTO ANSWER MESSAGES"
                                : "READ, PRINT, OR REMOVE SAVED CONVERSATIONS");
        show_status_line();
        st.form.count = st.count > 0 ? 1 : 0;
        if (st.redraw != Redraw::keep) draw_list_box(st);
        st.redraw = Redraw::nothing;
        while (!st.leave && st.redraw == Redraw::nothing) inner_pass(st);
    }
}
