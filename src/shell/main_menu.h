// The main menu: the hub from which every function of the program is reached by one letter.
#pragma once

#include <cstdint>

#include "ui/form.h"

// Owner: shell/main_menu.cpp.
extern uint8_t menu_message;    // refusal to show at the next drawing, 0 none, 1-6
extern uint8_t exit_requested;  // set when the user confirms leaving

// The functions the letters reach. Not upward: each runs down to a screen or the line; the table
// stays so that the menu's tests put a stand-in behind a letter (a letter whose function is not
// there only flushes the keyboard). The program fills every slot and refuses to start while one
// is empty (shell/connect.h).
struct MenuFunctions {
    // Returns the scan code of the key that left the editor (SCAN_F3: declined).
    int (*auto_answer_message_editor_turn_on)() = nullptr;
    void (*change_lists_menu)() = nullptr;
    void (*emergency_call_screen_make)() = nullptr;
    void (*user_list_editor_identify)() = nullptr;
    void (*open_transcript)() = nullptr;
    void (*run_conversation)() = nullptr;
    void (*delete_transcript)() = nullptr;
    void (*line_idle)() = nullptr;
    void (*make_a_call_screen)() = nullptr;
    void (*transcript_screen_messages)() = nullptr;
    void (*transcript_screen_conversations)() = nullptr;
    void (*write_user_word_length_table)() = nullptr;
    void (*call_log_screen)() = nullptr;
};
// Owner: shell/main_menu.cpp.
extern MenuFunctions menu_functions;

void draw_main_menu();
// Runs the menu until the user leaves; ends the program through the exit routine.
[[noreturn]] void main_menu();
// One pass of the menu loop (tests drive it pass by pass).
void main_menu_pass();

// The menu's form, as the last pass left it.
const Form& main_menu_form();

void main_menu_reset();
