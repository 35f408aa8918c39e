// The user list editor: the list-editor pattern with the user list box, the F4 remove, F7 User
// Now and F9 add/change actions, and the form with the name and the two Y/N answers. Owner of
// the writers the editor saves through.
#include "lists/user_list_editor.h"

#include <cstdint>
#include <cstring>

#include "lists/form_screen.h"
#include "lists/list_screen.h"
#include "state/lists.h"
#include "store/data_file.h"
#include "ui/form.h"
#include "ui/help_topics.h"
#include "ui/screen.h"
#include "ui/text.h"


namespace {

constexpr int NAME_WIDTH = 30;
constexpr uint8_t ATTR_REVERSE = 112;
constexpr uint8_t RIGHT_ARROW = 26;

// Entries of the form.
constexpr int NAME_FIELD = 0;
constexpr int HEARING_FIELD = 1;
constexpr int SPEECH_FIELD = 2;
constexpr LetterField hearing_answer{HEARING_FIELD, "YN"};
constexpr LetterField speech_answer{SPEECH_FIELD, "YN"};

// Set when a form was saved for a user who is not the User Now: the list then says how to make
// someone the User Now.
bool remind_user_now = false;

// The name of an entry, never longer than its field even in a damaged record.
void copy_name(char (&out)[NAME_WIDTH + 1], int number) {
    std::memcpy(out, users[number].name, NAME_WIDTH);
    out[NAME_WIDTH] = 0;
}

void write_users_block() { write_users(); }

void write_user_now_digit() { write_user_now(); }

// The form.

void fill_user_form(Form& form, int number) {
    form.set_field(NAME_FIELD, 15, 12, NAME_WIDTH, users[number].name);
    form.set_field(HEARING_FIELD, 17, 26, 1, users[number].hearing == 'N' ? "N" : "Y");
    form.set_field(SPEECH_FIELD, 19, 26, 1, users[number].speech == 'N' ? "N" : "Y");
    form.count = 3;
    form.current = NAME_FIELD;
}

void draw_user_form(Form&, int, bool) {
    put_text(8, 3, ATTR_HEADING, "NOTE:");
    put_text(8, 9, ATTR_PLAIN,
             "The User information you enter, when SAVED, will be added to your");
    put_text(9, 9, ATTR_PLAIN, "User Name List.");
    put_text(12, 3, ATTR_PLAIN,
             "Enter the User Name and the answers to the impairment questions.");
    put_text(15, 0, ATTR_HEADING, "User Name: [                              ]");
    put_text(17, 0, ATTR_HEADING, "Hearing Impaired? (Y/N)  [ ]");
    put_text(19, 0, ATTR_HEADING, " Speech Impaired? (Y/N)  [ ]");
}

int check_user_form(Form& form, int) {
    if (is_blank(form.fields[NAME_FIELD].text)) {
        show_message("You must type a Name before you can Save.", ATTR_ERROR);
        return NAME_FIELD;
    }
    if (letter_value(form, hearing_answer) == 'N' && letter_value(form, speech_answer) == 'N') {
        show_message("The answer to at least one impairment must be Yes.", ATTR_ERROR);
        return HEARING_FIELD;
    }
    return -1;
}

void store_user(const Form& form, int number) {
    if (!has_user_now()) user_now = static_cast<int16_t>(number);
    if (number != user_now) remind_user_now = true;
    char name[sizeof FormField::text];
    std::memcpy(name, form.fields[NAME_FIELD].text, sizeof name);
    trim_leading(name);
    pad_copy(users[number].name, name, NAME_WIDTH);
    users[number].hearing = letter_value(form, hearing_answer);
    users[number].speech = letter_value(form, speech_answer);
}

void write_user_form() {
    write_users_block();
    write_user_now_digit();
}

const FormScreen user_form = {
    .add_title = "ADD A USER NAME/IMPAIRMENTS",
    .change_title = "CHANGE A USER NAME/IMPAIRMENTS",
    .help_topic = HELP_USER_FORM,
    .letters = {hearing_answer, speech_answer},
    .letter_count = 2,
    .other_keys_change = true,
    .leave_clear_first = 12,
    .leave_clear_last = 12,
    .save_clear_first = 8,
    .save_clear_last = 12,
    .save_clears_keys = true,
    .fill = fill_user_form,
    .draw = draw_user_form,
    .check = check_user_form,
    .store = store_user,
    .write = write_user_form,
};

// The list screen.

void draw_list() { draw_user_list_box(3); }

const char* start_message(uint8_t& attribute) {
    if (!has_user_now()) {
        attribute = ATTR_ERROR;
        return "You must ADD your name to the User Name List before you continue.";
    }
    if (remind_user_now) {
        remind_user_now = false;
        attribute = ATTR_EDIT;
        return "To make someone the User Now, press F7.";
    }
    return nullptr;
}

const char* remove_refusal(int number) {
    return number == user_now ? "The User Now CAN NOT be Removed." : nullptr;
}

void blank_user(int number) {
    std::memset(users[number].name, 0, sizeof users[number].name);
    users[number].name[0] = ' ';
    users[number].speech = 0;
    users[number].hearing = 0;
}

void identify_user_now(const ListScreen&, ListState& state, int number) {
    if (user_entry_empty(number)) {
        show_message("There is no User with that Number.", ATTR_ERROR);
    } else {
        user_now = static_cast<int16_t>(number);
        write_user_now_digit();
        state.redraw = true;
    }
    list_clear_choice(state);
}

ListScreen user_list_screen(bool identify) {
    return ListScreen{
        .title = identify ? "IDENTIFY WHO IS USING ZOR" : "CHANGE THE USER NAME LIST",
        .help_topic = identify ? HELP_USER_LIST_IDENTIFY : HELP_USER_LIST_CHANGE,
        .actions = {{4, "Remove a Name", "REMOVE.", has_user_now, list_remove},
                    {7, "User Now    ", "IDENTIFY as the User Now.", has_user_now,
                     identify_user_now},
                    {9, "Add/Change a Name", "ADD or CHANGE.", nullptr, list_open_form}},
        .action_count = 3,
        .draw_list = draw_list,
        .prompt = "User Number: [ ]",
        .field_column = 14,
        .ask_sentence = "Type the number of the User Name you want to",
        .word_column = 48,
        .choose_sentence = "Type the User Number and then press the desired function key.",
        .valid_number = nullptr,
        .start_message = start_message,
        .entry_word = "User",
        .announce_code = 'N',
        .is_empty = user_entry_empty,
        .remove_refusal = remove_refusal,
        .blank = blank_user,
        .write = write_users_block,
        .form = &user_form,
    };
}

}  // namespace

bool user_entry_empty(int number) {
    char name[NAME_WIDTH + 1];
    copy_name(name, number);
    return is_blank(name);
}

bool has_user_now() {
    return user_now >= 1 && user_now <= USER_COUNT && !user_entry_empty(user_now);
}

void draw_user_list_box(int top) {
    clear_area(top, top + 11, 10, 20);
    draw_box(top, 21, 12, 39, true, true, " User Name List ");
    put_text(top + 1, 23, ATTR_COLUMN, "Num");
    put_text(top + 1, 30, ATTR_COLUMN, "Name");
    for (int n = 1; n <= USER_COUNT; ++n) {
        const char digit[2] = {static_cast<char>('0' + n), 0};
        char name[NAME_WIDTH + 1];
        copy_name(name, n);
        put_text(top + 1 + n, 24, ATTR_HEADING, digit);
        put_text(top + 1 + n, 28, ATTR_TEXT, name);
    }
    if (has_user_now()) {
        const int row = top + 1 + user_now;
        set_attribute_run(row, 23, 35, ATTR_REVERSE);
        put_text(row, 10, ATTR_HEADING, "User Now");
        put_char(row, 19, ATTR_HEADING + ATTR_BLINK, RIGHT_ARROW);
    }
}

void user_list_editor(bool identify) {
    remind_user_now = false;
    run_list_screen(user_list_screen(identify));
}

void user_list_editor_reset() {
    remind_user_now = false;
}
