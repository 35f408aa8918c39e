// The list screen of the list editors: the list box, a one-character field for the number of an
// entry, and function keys for the editor's actions. An action key makes its action pending;
// it runs as soon as a number is chosen (typing the digit is enough, no Enter). Each editor
// gives its particulars (title, help topic, list box, prompt, sentences, actions, what an empty
// entry is and how one is removed, its form); the screen supplies the loop, the refusals of
// numbers, the remove question and the removed notice.
//
// A list may instead be keyed by a text (the directory's nickname): the key is typed freely and
// confirmed only by Enter, and the actions find the entry it names, which may be any index from
// 0. Such a list may be longer than its box: the box then draws one page and F7/F8 (PgUp/PgDn)
// turn the pages.
#pragma once

#include <cstdint>

#include "ui/form.h"

struct FormScreen;
struct ListScreen;

// Marks a paged list box draws on an entry's row.
enum class ListMark {
    none,     // the row's mark erased
    landed,   // where the entry saved last now stands
    removing, // the entry the remove question is about
};

// What the list screen holds while it runs.
struct ListState {
    Form form;         // the number or key field
    int chosen = 0;    // the chosen number, 0 when none
    int pending = -1;  // index of the pending action, -1 when none
    bool redraw = false;
    bool leave = false;
    bool removed = false;  // an entry was removed: the notice is shown on the next pass
    int standing = -1;  // the action that is pending whenever no other is, -1 when none
    // Text keys: the key as typed, and whether Enter confirmed it.
    char key[sizeof(FormField::text)] = {};
    bool entered = false;
    // Paged lists: the page shown, the last page, and the entry saved last (-1 none).
    int page = 0;
    int last_page = 0;
    int landed = -1;
};

// An action of the list screen, started by its function key.
struct ListAction {
    int key;             // 1 to 10
    const char* label;   // function-key label
    const char* word;    // the action's word in the instruction, e.g. "REMOVE."
    bool (*available)(); // shown and acting only while this holds; null: always
    void (*run)(const ListScreen& screen, ListState& state, int number);
    // Runs as soon as its key is pressed, with the chosen number (0 when none), instead of
    // waiting for one.
    bool at_once = false;
    // Shown and acting only while this holds for the screen's state; null: always. The label
    // follows it on every pass.
    bool (*available_now)(const ListState& state) = nullptr;
};

constexpr int LIST_SCREEN_MAX_ACTIONS = 3;

// The particulars of one list screen.
struct ListScreen {
    const char* title;
    int help_topic;
    ListAction actions[LIST_SCREEN_MAX_ACTIONS];
    int action_count;
    void (*draw_list)();
    const char* prompt;       // on row 19 from column 0
    int field_column;         // the number field, on row 19
    const char* ask_sentence; // asks for the number while an action is pending
    int word_column;          // where the pending action's word follows it
    const char* choose_sentence;  // asks for a number and then a function key
    // Numbers that may be chosen; null: 1 to 9.
    bool (*valid_number)(int number);
    // The message shown when the screen is drawn, or null; sets its attribute.
    const char* (*start_message)(uint8_t& attribute);
    // Removal: the entry word of the question, the notice's code, a refusal (message or null).
    const char* entry_word;
    char announce_code;
    bool (*is_empty)(int number);
    const char* (*remove_refusal)(int number);
    void (*blank)(int number);
    void (*write)();
    const FormScreen* form;
    // Shows a message on every pass (a reminder) while the message line is empty, so that the
    // removal notice or a refusal of the last action stays readable; null: none.
    void (*each_pass)() = nullptr;
    // The index of an action that stands pending for the whole screen, -1 when none: choosing a
    // number runs it at once.
    int standing_action = -1;
    // A telephone event also stops the interval timer and clears the line's attention.
    bool line_event_stops_timer = false;

    // Where the key field, its prompt and the instruction stand (the prompt shares the field's row).
    int field_row = 19;
    int field_width = 1;
    int prompt_column = 0;
    int instruction_row = 17;
    int ask_column = 3;
    // A text key: the entry it names (-1 none), and the first empty entry for an add (-1 full).
    // Set, the key field holds a text confirmed by Enter instead of a number.
    int (*find_entry)(char* key) = nullptr;
    int (*free_entry)() = nullptr;
    const char* not_found_refusal = nullptr;  // removing a key that names no entry
    const char* full_refusal = nullptr;       // adding with no empty entry left
    // A paged list box: draws a page and answers the last page; the page an entry is on; draws
    // a mark on an entry's row of the page shown.
    int (*draw_page)(int page) = nullptr;
    int (*page_of)(int entry) = nullptr;
    void (*mark)(int entry, ListMark mark) = nullptr;
};

// Runs the list screen until the user leaves it with F3.
void run_list_screen(const ListScreen& screen);

// The two actions every list editor has.
void list_open_form(const ListScreen& screen, ListState& state, int number);
void list_remove(const ListScreen& screen, ListState& state, int number);
// Forgets the chosen number (or the key) and the pending action and blanks the key field.
void list_clear_choice(ListState& state);
