// The form screen of the list editors: one entry of a list (or one record such as the owner's
// information) edited in a Form of its own until it is saved or left. Each editor gives
// its particulars (titles, help topic, notes and prompts, fields, one-letter fields, checks, how
// the entry is stored and which block is written); the screen supplies the rest: the function
// keys that follow the changed state, the one-letter checks, moving between fields, the question
// before leaving without saving, and the save.
#pragma once

#include "ui/form.h"

constexpr int FORM_SCREEN_MAX_LETTERS = 2;

// A one-letter field: its entry in the field table and the letters it accepts. A typed letter is
// turned to upper case; an accepted one is remembered, any other is replaced by the remembered
// one. The first accepted letter stands for a field that holds none.
struct LetterField {
    int entry;
    const char* allowed;
};

// How a form ended: left without saving, saved, or saved in a way that ends the list screen too.
enum class FormEnd { left, saved, leave_screen };

// What the form screen holds while it runs; an editor's own handling of a result may change it.
struct FormScreenState {
    Form form;  // the entry's fields and the editor's place in them
    bool leave = false;
    bool redraw = false;
    bool changed = false;
    // Typed text that a refused save left unsaved (the keys then look as if nothing changed).
    bool unsaved = false;
    bool saved = false;           // an editor's own handling of a result saved the entry
    FormEnd end = FormEnd::left;  // how the form ended, once it has
    char last_letter[FORM_SCREEN_MAX_LETTERS] = {};
};

// What the store step of a form asks for after it has run.
enum class StoreOutcome { stay, leave_form, leave_screen };

// A function key of the form besides F1, F3 and F10: shown while the form has been changed since
// it opened or since the key was last used. After its step the form counts as unchanged.
struct FormKey {
    int key = 0;  // 0: none
    const char* label = nullptr;
    void (*run)(Form& form, int entry) = nullptr;
};

// The particulars of one form.
struct FormScreen {
    const char* add_title;
    const char* change_title;
    int help_topic;
    LetterField letters[FORM_SCREEN_MAX_LETTERS];
    int letter_count;
    // A key other than Enter or Tab that leaves a field marks the form changed.
    bool other_keys_change;
    // Rows cleared before the question on leaving, and on a save (first > last: none).
    int leave_clear_first, leave_clear_last;
    int save_clear_first, save_clear_last;
    // The function-key rows are cleared on a save, before the block is written.
    bool save_clears_keys;
    // Fills the form's field table from the entry: texts, positions, count, current.
    void (*fill)(Form& form, int entry);
    // Draws the notes and prompts of a pass (after the title and status line); may show a message.
    void (*draw)(Form& form, int entry, bool add);
    // Checks the fields before a save: -1 when they pass, else the entry of the first failing
    // field, its message shown.
    int (*check)(Form& form, int entry);
    // Stores the fields into the in-memory list, then writes its block(s) to the data file.
    void (*store)(const Form& form, int entry);
    void (*write)();
    // F10's label; null: "Save" in add mode and "Save Changes" in change mode.
    const char* save_label = nullptr;
    // F10 is shown and acts whether or not the form was changed, and F3 keeps "Return".
    bool save_always = false;
    // The question F3 asks when the form was changed.
    const char* leave_question = "Return without saving";
    FormKey extra_key = {};
    // Replaces store and write when set: stores the fields, does what the save is for, and says
    // whether the form stays, is left, or ends the list screen as well.
    StoreOutcome (*store_step)(Form& form, int entry) = nullptr;
    // In add mode, the field that takes the key typed on the list screen, and the field the
    // cursor starts on (-1: none, and where fill put it).
    int key_field = -1;
    int add_start_field = -1;
    // A field whose refusal leaves the form changed, so that F10 stays offered (-1 none).
    int keep_changed_field = -1;
    // Where the entry stands once saved (a sorted list moves it); null: where it was.
    int (*landed)(int entry) = nullptr;
    // Optional: the function keys of each pass, in place of Return, Don't Save and Save.
    void (*show_keys)(const FormScreenState& state) = nullptr;
    // F3 asks the leave question only when the form differs from what fill gives (the stored
    // entry), so that a form put back as stored, or used without a change, is left at once.
    bool asks_only_when_different = false;
    // Optional: acts on a result in place of the screen; false leaves it to the screen.
    bool (*own_result)(FormResult result, FormScreenState& state) = nullptr;
};

// Runs the form for the entry, in add or change mode, until it is saved or left. An add starts
// with the list screen's key, when there is one, in the form's key field.
FormEnd run_entry_form(const FormScreen& form, int entry, bool add, const char* key = nullptr);
// The same, true when saved.
bool run_form_screen(const FormScreen& form, int entry, bool add, const char* key = nullptr);

// The letter a one-letter field stands for: its own when accepted, else the first accepted one.
char letter_value(const Form& form, const LetterField& field);

// Help for a topic over a form, which stays as it was: help edits no form of its own.
void show_help_keeping_form(int topic);
