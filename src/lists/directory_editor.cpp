// The directory editor: the list-editor pattern keyed by the nickname, with the paged directory
// box, the F4 remove and F9 add/change actions, and the form that stores an entry at its sorted
// place. Owner of the writer the editor saves through.
#include "lists/directory_editor.h"

#include <cstring>

#include "lists/directory.h"
#include "lists/form_screen.h"
#include "lists/list_screen.h"
#include "lists/reminders.h"
#include "store/data_file.h"
#include "telephony/dial_number.h"
#include "ui/form.h"
#include "ui/help_topics.h"
#include "ui/screen.h"
#include "ui/text.h"


namespace {

constexpr uint8_t RIGHT_ARROW = 26;
constexpr uint8_t POINTER_BAR = 205;
constexpr uint8_t POINTER_HEAD = 16;

constexpr int NICKNAME_WIDTH = 8;
constexpr int NAME_WIDTH = 27;
constexpr int NUMBER_WIDTH = 29;

// Entries of the form.
constexpr int NICKNAME_FIELD = 0;
constexpr int NAME_FIELD = 1;
constexpr int NUMBER_FIELD = 2;

// The page the list box showed last (the add form shows it again), the entry whose nickname the
// last save attempt found taken (-1 none), and where the last saved entry landed.
int shown_page = 0;
int duplicate = -1;
int landed_at = -1;

int page_of(int entry) { return entry / DIRECTORY_PAGE_ENTRIES; }
int row_of(int entry) { return DIRECTORY_FIRST_ROW + entry % DIRECTORY_PAGE_ENTRIES; }

int draw_page(int page) {
    shown_page = page;
    return draw_directory_page(page);
}

// The double bar and the triangle that point at an entry from the box's left edge.
void draw_pointer(int entry) {
    put_char(row_of(entry), 3, ATTR_HEADING, POINTER_BAR);
    put_char(row_of(entry), 4, ATTR_HEADING, POINTER_HEAD);
}

void mark(int entry, ListMark kind) {
    switch (kind) {
        case ListMark::none: put_char(row_of(entry), 4, ATTR_PLAIN, ' '); break;
        case ListMark::landed: put_char(row_of(entry), 4, ATTR_HEADING, RIGHT_ARROW); break;
        case ListMark::removing: draw_pointer(entry); break;
    }
}

void write_directory_block() { write_directory(); }

// The form.

void fill_directory_form(Form& form, int entry) {
    const DirectoryRecord& e = directory[entry];
    form.set_field(NICKNAME_FIELD, 16, 18, NICKNAME_WIDTH, e.nickname);
    form.set_field(NAME_FIELD, 18, 18, NAME_WIDTH, e.name);
    form.set_field(NUMBER_FIELD, 20, 18, NUMBER_WIDTH, e.number);
    form.count = 3;
    form.current = NICKNAME_FIELD;
    duplicate = -1;
}

void draw_duplicate() {
    draw_page(page_of(duplicate));
    put_char(row_of(duplicate), 3, ATTR_HEADING, RIGHT_ARROW);
}

void draw_directory_form(Form&, int entry, bool add) {
    if (duplicate >= 0) {
        draw_duplicate();
    } else if (add) {
        draw_page(shown_page);
    } else {
        draw_page(page_of(entry));
        draw_pointer(entry);
    }
    put_text(14, 3, ATTR_PLAIN, "Enter the Nickname, Name and Telephone Number.");
    put_text(16, 0, ATTR_HEADING, "       Nickname: [        ]");
    put_text(18, 0, ATTR_HEADING, "           Name: [                           ]");
    put_text(20, 0, ATTR_HEADING, "Telephone Number [                             ]");
}

// A field's text without its leading spaces, padded again to the field's width.
void trim_field(Form& form, int i) {
    FormField& f = form.fields[i];
    trim_leading(f.text);
    pad_to(f.text, f.width);
}

int check_directory_form(Form& form, int entry) {
    duplicate = -1;
    if (is_blank(form.fields[NICKNAME_FIELD].text)) {
        show_message("You must type a Nickname before you can Save.", ATTR_ERROR);
        return NICKNAME_FIELD;
    }
    for (int i : {NICKNAME_FIELD, NAME_FIELD, NUMBER_FIELD}) trim_field(form, i);
    char nickname[sizeof FormField::text];
    std::memcpy(nickname, form.fields[NICKNAME_FIELD].text, sizeof nickname);
    const int other = find_directory_entry(false, entry, nickname);
    if (other < DIRECTORY_COUNT) {
        duplicate = other;
        draw_duplicate();
        show_message("The Nickname has already been used - Please type another.", ATTR_ERROR);
        return NICKNAME_FIELD;
    }
    if (check_dial_number(form.fields[NUMBER_FIELD].text) != 0) return NUMBER_FIELD;
    return -1;
}

// Takes the entry out and puts the form's entry in at its sorted place.
void store_entry(const Form& form, int entry) {
    DirectoryRecord e{};
    pad_copy(e.nickname, form.fields[NICKNAME_FIELD].text, NICKNAME_WIDTH);
    pad_copy(e.name, form.fields[NAME_FIELD].text, NAME_WIDTH);
    pad_copy(e.number, form.fields[NUMBER_FIELD].text, NUMBER_WIDTH);
    remove_directory_entry(entry);
    const int n = directory_insert_point(e.name);
    for (int k = DIRECTORY_COUNT - 1; k > n; --k) directory[k] = directory[k - 1];
    directory[n] = e;
    landed_at = n;
}

const FormScreen directory_form = {
    .add_title = "ADD A DIRECTORY ENTRY",
    .change_title = "CHANGE A DIRECTORY ENTRY",
    .help_topic = HELP_DIRECTORY_FORM,
    .letters = {},
    .letter_count = 0,
    .other_keys_change = true,
    .leave_clear_first = 14,
    .leave_clear_last = 14,
    .save_clear_first = 14,
    .save_clear_last = 14,
    .save_clears_keys = true,
    .fill = fill_directory_form,
    .draw = draw_directory_form,
    .check = check_directory_form,
    .store = store_entry,
    .write = write_directory_block,
    .key_field = NICKNAME_FIELD,
    .add_start_field = NAME_FIELD,
    .keep_changed_field = NUMBER_FIELD,
    .landed = [](int) { return landed_at; },
};

// The list screen.

// The owner and user reminder on every pass; keys typed ahead stay for the screen.
void remind() {
    if (const char* text = reminder_text()) show_notice(text, ATTR_ERROR);
}

int find_by_nickname(char* key) {
    const int i = find_directory_entry(false, DIRECTORY_COUNT, key);
    return i < DIRECTORY_COUNT ? i : -1;
}

int first_empty() {
    const int n = directory_count();
    return n < DIRECTORY_COUNT ? n : -1;
}

bool not_empty() { return !directory_entry_empty(0); }

const ListScreen directory_screen = {
    .title = "CHANGE THE TELEPHONE DIRECTORY",
    .help_topic = HELP_DIRECTORY_LIST,
    .actions = {{4, "Remove Entry", "Remove and press Enter.", not_empty, list_remove},
                {9, "Add/Change Entry", "Add or Change and press Enter.", nullptr,
                 list_open_form}},
    .action_count = 2,
    .draw_list = nullptr,
    .prompt = "Nickname: [        ]",
    .field_column = 18,
    .ask_sentence = "Type the Nickname for the entry that you want to ",
    .word_column = 49,
    .choose_sentence = "Enter a Nickname and then press the desired function key.",
    .valid_number = nullptr,
    .start_message = nullptr,
    .entry_word = "Entry",
    .announce_code = 'T',
    .is_empty = directory_entry_empty,
    .remove_refusal = nullptr,
    .blank = remove_directory_entry,
    .write = write_directory_block,
    .form = &directory_form,
    .each_pass = remind,
    .field_row = 16,
    .field_width = NICKNAME_WIDTH,
    .prompt_column = 7,
    .instruction_row = 14,
    .ask_column = 0,
    .find_entry = find_by_nickname,
    .free_entry = first_empty,
    .not_found_refusal = "The Nickname you entered is not in the Directory.",
    .full_refusal = "The Telephone Directory is FULL - no more entries can be ADDed.",
    .draw_page = draw_page,
    .page_of = page_of,
    .mark = mark,
};

}  // namespace

void directory_editor() {
    shown_page = 0;
    duplicate = -1;
    run_list_screen(directory_screen);
}

void directory_editor_reset() {
    shown_page = 0;
    duplicate = -1;
    landed_at = -1;
}
