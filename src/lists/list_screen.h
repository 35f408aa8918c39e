// The list screen of the list editors: the list box, a one-character field for the number of an
// entry, and function keys for the editor's actions. An action key makes its action pending;
// it runs as soon as a number is chosen (typing the digit is enough, no Enter). Each editor
// gives its particulars (title, help topic, list box, prompt, sentences, actions, what an empty
// entry is and how one is removed, its form); the screen supplies the loop, the refusals of
// numbers, the remove question and the removed notice.
#pragma once

#include <cstdint>

struct FormScreen;
struct ListScreen;

// What the list screen holds while it runs.
struct ListState {
    int chosen = 0;    // the chosen number, 0 when none
    int pending = -1;  // index of the pending action, -1 when none
    bool redraw = false;
    bool leave = false;
    bool removed = false;  // an entry was removed: the notice is shown on the next pass
    int standing = -1;  // the action that is pending whenever no other is, -1 when none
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
    // Shows a message on every pass, unless the removal notice is due (a reminder); null: none.
    void (*each_pass)() = nullptr;
    // The index of an action that stands pending for the whole screen, -1 when none: choosing a
    // number runs it at once.
    int standing_action = -1;
    // A telephone event also stops the interval timer and clears the line's attention.
    bool line_event_stops_timer = false;
};

// Runs the list screen until the user leaves it with F3.
void run_list_screen(const ListScreen& screen);

// The two actions every list editor has.
void list_open_form(const ListScreen& screen, ListState& state, int number);
void list_remove(const ListScreen& screen, ListState& state, int number);
// Forgets the chosen number and the pending action and blanks the number field.
void list_clear_choice(ListState& state);
