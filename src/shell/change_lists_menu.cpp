// The change-lists menu: one letter per stored list, the reminders of the main menu, help and
// return. Owner of the table of the editors it reaches.
#include "shell/change_lists_menu.h"

#include <cctype>

#include "lists/form_screen.h"
#include "lists/reminders.h"
#include "lists/user_list_editor.h"
#include "shell/main_menu.h"
#include "shell/owner_information.h"
#include "state/line_state.h"
#include "ui/form.h"
#include "ui/help_topics.h"
#include "ui/keys.h"
#include "ui/screen.h"

ChangeListsFunctions change_lists_functions;

namespace {


struct MenuLine {
    int row;
    const char* letter;
    const char* text;
};

constexpr MenuLine menu_lines[] = {
    {5, "A", "Auto Answer message"},
    {7, "E", "Emergency call messages"},
    {9, "O", "Owner information"},
    {11, "P", "Prepared conversation messages"},
    {13, "T", "Telephone directory"},
    {15, "U", "User Name list"},
    {17, "W", "Word list"},
};

void run(void (*editor)()) {
    if (editor) {
        editor();
    } else {
        flush_keys();
    }
}

void act_on_letter(char letter) {
    const ChangeListsFunctions& f = change_lists_functions;
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'A': run(f.auto_answer_message_editor_change); break;
        case 'E': run(f.emergency_call_screen_edit); break;
        case 'O': owner_information(); break;
        case 'P': run(f.prepared_message_editor); break;
        case 'T': run(f.directory_editor); break;
        case 'U': user_list_editor(false); break;
        case 'W': run(f.word_list_editor); break;
        default: flush_keys(); break;
    }
}

}  // namespace

void draw_change_lists_menu(Form& form) {
    form.attribute = ATTR_EDIT;
    clear_area(0, 24, 0, 79);
    show_heading("CHANGE LISTS, DIRECTORY, OR SPOKEN MESSAGES");
    show_status_line();
    for (const MenuLine& line : menu_lines) {
        put_text(line.row, 25, ATTR_HEADING, line.letter);
        put_text(line.row, 29, ATTR_TEXT, line.text);
    }
    put_text(20, 0, ATTR_HEADING, "Type the letter of what you want to change: [ ]");
    show_fkey(1, "Help        ", true);
    show_fkey(3, "Return      ", true);
    form.set_field(0, 20, 45, 1, " ");
    form.count = 1;
    form.current = 0;
    form.cursor = 0;
    form.changed = 0;
    form.insert = 0;
    show_reminder();
}

void change_lists_menu() {
    Form form;
    for (;;) {
        draw_change_lists_menu(form);
        form.last_result = edit_form(form);
        switch (form.last_result) {
            case FORM_NEXT:
            case FORM_CHANGED: act_on_letter(form.fields[0].text[0]); break;
            case FORM_F1: show_help_keeping_form(HELP_CHANGE_LISTS_MENU); break;
            case FORM_F3: return;
            case FORM_ATTENTION: line_attention = 0; break;
            case FORM_LINE_EVENT: event_flags = 0; break;
            default: flush_keys(); break;
        }
    }
}

void change_lists_menu_reset() { change_lists_functions = ChangeListsFunctions{}; }
