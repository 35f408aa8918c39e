// Owner of the main menu state: the menu screen, its refusals and reminders, and the letters.
#include "shell/main_menu.h"

#include "conversation/caller_line.h"
#include "lists/reminders.h"
#include "state/lists.h"
#include "store/disk.h"
#include "telephony/fatal_exit.h"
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

uint8_t menu_message = 0;
uint8_t exit_requested = 0;
MenuFunctions menu_functions;

namespace {

// The menu's one-letter field, kept from pass to pass.
Form form;

struct MenuLine {
    int row;
    const char* letter;
    const char* text;
};

constexpr MenuLine menu_lines[] = {
    {4, "A", "Turn auto answer on or off"},
    {6, "C", "Change lists, directory, or spoken messages"},
    {8, "E", "Make an emergency message telephone call"},
    {10, "I", "Identify who is using ZOR now"},
    {12, "J", "Join a conversation in progress"},
    {14, "M", "Make a telephone call"},
    {16, "R", "Read, print, or remove received auto answer messages"},
    {18, "S", "Read, print, or remove saved conversations"},
    {19, "L", "Look at the calls made, answered, and missed"},
};

constexpr const char* refusals[7] = {
    "",
    "You must identify the \"User Now\" before you can make or answer a call.",
    "You MUST have an Owner Address & Phone Number before making Emergency Calls.",
    "You must identify the \"User Now\" before you can make or answer a call.",
    "Auto Answer CAN NOT be turned on - You have 40 unread Auto Answer messages.",
    "Auto Answer was NOT turned on - Your message was all blanks.",
    "Auto Answer CAN NOT be turned on - Your disk is full.",
};

bool no_user_now() { return is_blank(users[user_now >= 0 && user_now <= 9 ? user_now : 0].name); }

// Runs fn when it is there; otherwise the letter only flushes the keyboard.
template <typename Fn, typename... Args>
bool call(Fn fn, Args... args) {
    if (!fn) {
        flush_keys();
        return false;
    }
    fn(args...);
    return true;
}

void auto_answer_letter() {
    if (call_state & AUTO_ANSWER) {
        call_state &= static_cast<uint8_t>(~AUTO_ANSWER);
        return;
    }
    if (unread_message_count >= 40) {
        menu_message = 4;
        return;
    }
    if (free_disk_space(data_directory[0]) == 0) {
        menu_message = 6;
        return;
    }
    if (!menu_functions.auto_answer_message_editor_turn_on) {
        flush_keys();
        return;
    }
    if (menu_functions.auto_answer_message_editor_turn_on() == SCAN_F3) return;
    if (is_blank(auto_answer_message)) {
        menu_message = 5;
    } else {
        call_state |= AUTO_ANSWER;
    }
}

void join_letter() {
    if (no_user_now()) return;
    if (!menu_functions.run_conversation) {
        flush_keys();
        return;
    }
    if (call_state & AUTO_ANSWER) {
        call_state |= AUTO_ANSWER_SUSPENDED;
        call_state &= static_cast<uint8_t>(~AUTO_ANSWER);
    }
    call_state |= INCOMING;
    call(menu_functions.open_transcript);
    menu_functions.run_conversation();
    call(menu_functions.delete_transcript);
    call(menu_functions.line_idle);
    flush_keys();
    if (call_state & AUTO_ANSWER_SUSPENDED) {
        call_state |= AUTO_ANSWER;
        call_state &= static_cast<uint8_t>(~AUTO_ANSWER_SUSPENDED);
    }
}

void act_on_letter(char letter) {
    switch (letter) {
        case 'A':
        case 'a': auto_answer_letter(); break;
        case 'C':
        case 'c': call(menu_functions.change_lists_menu); break;
        case 'E':
        case 'e':
            if (no_user_now()) {
                menu_message = 1;
            } else if (is_blank(owner_address) || is_blank(owner_phone)) {
                menu_message = 2;
            } else {
                call(menu_functions.emergency_call_screen_make);
            }
            break;
        case 'I':
        case 'i': call(menu_functions.user_list_editor_identify); break;
        case 'J':
        case 'j': join_letter(); break;
        case 'L':
        case 'l': call(menu_functions.call_log_screen); break;
        case 'M':
        case 'm':
            if (no_user_now()) {
                menu_message = 3;
            } else {
                call(menu_functions.make_a_call_screen);
            }
            break;
        case 'R':
        case 'r': call(menu_functions.transcript_screen_messages); break;
        case 'S':
        case 's': call(menu_functions.transcript_screen_conversations); break;
        default: flush_keys(); break;
    }
}

}  // namespace

void draw_main_menu() {
    form.attribute = ATTR_EDIT;
    clear_area(0, 24, 0, 79);
    const char heading[] = {'M', 'A', 'I', 'N', ' ', 'M', 'E', 'N', 'U', ' ', ' ', ' ',
                            static_cast<char>(175), ' ', ' ', ' ', 'Z', 'O', 'R', 'A', 'V', 'O',
                            'X', ' ', ' ', ' ', static_cast<char>(174), ' ', ' ', ' ', 'M', 'A',
                            'I', 'N', ' ', 'M', 'E', 'N', 'U', 0};
    show_heading(heading);
    show_status_line();
    for (const MenuLine& line : menu_lines) {
        put_text(line.row, 23, ATTR_HEADING, line.letter);
        put_text(line.row, 27, ATTR_TEXT, line.text);
    }
    put_text(20, 0, ATTR_HEADING, "Type the letter of what you want to do: [ ]");
    show_fkey(1, "Help        ", true);
    show_fkey(3, "Exit ZOR    ", true);
    form.set_field(0, 20, 41, 1, " ");
    form.count = 1;
    form.current = 0;
    form.cursor = 0;
    if (menu_message == 0 && missed_call_notice[0] != 0) {
        show_message(missed_call_notice, ATTR_EDIT);
    } else if (menu_message == 0) {
        show_reminder();
    } else if (menu_message < 7) {
        show_message(refusals[menu_message], ATTR_ERROR);
    }
    menu_message = 0;
}

void main_menu_pass() {
    if (exit_requested) {
        clear_area(23, 24, 0, 79);
        refresh_screen();
        if (menu_functions.write_user_word_length_table)
            menu_functions.write_user_word_length_table();
        fatal_exit(EXIT_SAVE_WORD_INDEX | EXIT_CLOSE_DRIVER, "");
    }
    draw_main_menu();
    form.last_result = edit_form(form);
    // A missed call is told until the user presses a key here; a call missed while the key's
    // function runs is told when the menu comes back.
    if (form.last_result != FORM_LINE_EVENT && form.last_result != FORM_ATTENTION) clear_missed_call();
    switch (form.last_result) {
        case FORM_NEXT:
        case FORM_CHANGED: act_on_letter(form.fields[0].text[0]); break;
        case FORM_F1: call(screen_hooks.show_help, HELP_MAIN_MENU); break;
        case FORM_F3:
            clear_area(20, 20, 0, 79);
            if (ask_yes_no(ASK_ARE_YOU_SURE, "EXIT this program")) exit_requested = 1;
            break;
        case FORM_ATTENTION: line_attention = 0; break;
        case FORM_LINE_EVENT:
            event_flags = 0;
            timer_running = 0;
            break;
        default: flush_keys(); break;
    }
}

void main_menu() {
    for (;;) main_menu_pass();
}

void main_menu_reset() {
    menu_message = 0;
    exit_requested = 0;
    menu_functions = MenuFunctions{};
    form = Form{};
}

const Form& main_menu_form() { return form; }
