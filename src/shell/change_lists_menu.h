// The change-lists menu: the second-level menu, reached with C from the main menu, from which
// every stored list is edited by one letter.
#pragma once

#include "ui/form.h"

// The editors of other subsystems that the letters reach, filled in as they start; a letter
// whose editor is not there only flushes the keyboard.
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
