// The change-lists menu: the second-level menu, reached with C from the main menu, from which
// every stored list is edited by one letter.
#pragma once

#include "ui/form.h"

// The editors of other subsystems that the letters reach. Not upward: each is a list editor below
// the shell; the table stays so that the menu's tests put a stand-in behind a letter (a letter
// whose editor is not there only flushes the keyboard). The program fills every slot and refuses
// to start while one is empty (shell/connect.h).
struct ChangeListsFunctions {
    void (*auto_answer_message_editor_change)() = nullptr;
    void (*emergency_call_screen_edit)() = nullptr;
    void (*prepared_message_editor)() = nullptr;
    void (*directory_editor)() = nullptr;
    void (*word_list_editor)() = nullptr;
};
// Owner: shell/change_lists_menu.cpp.
extern ChangeListsFunctions change_lists_functions;

void draw_change_lists_menu(Form& form);
// Runs the menu until F3.
void change_lists_menu();

void change_lists_menu_reset();
