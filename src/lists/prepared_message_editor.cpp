// The prepared-message editor on the list-editor pattern: the list box of the nine messages, the
// form of an own message (a label and a text of two lines), the read screen of a help message,
// and the help message routine shared with the call. Owner of the steps it reaches.
#include "lists/prepared_message_editor.h"

#include <cstring>
#include <string>
#include <vector>

#include "lists/form_screen.h"
#include "lists/list_screen.h"
#include "lists/reminders.h"
#include "platform/dosfs.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "state/line_state.h"
#include "store/help_files.h"
#include "store/located_files.h"
#include "ui/disk_error_dialog.h"
#include "ui/form.h"
#include "ui/help_topics.h"
#include "ui/screen.h"
#include "ui/text.h"

PreparedMessageSteps prepared_message_steps;

namespace {

constexpr int LABEL_WIDTH = 16;
constexpr int TEXT_WIDTH = 148;
constexpr int FIRST_LINE_WIDTH = 72;
constexpr int SECOND_LINE_WIDTH = 76;

constexpr const char* help_labels[6] = {"Basic spelling", "Star reminder", "Q and Z",
                                        "Numbers",        "Erase mistakes", "Special spelling"};

// The flow of a help message on the screen: from row 8, column 1, breaking at a space past
// column 67 or at the edge, and ending at row 20.
constexpr int FLOW_TOP = 8;
constexpr int FLOW_BOTTOM = 20;
constexpr int FLOW_LEFT = 1;
constexpr int FLOW_BREAK = 67;
constexpr int FLOW_RIGHT = 79;

// The pointer in front of a typing box: two double lines and an arrowhead.
constexpr char POINTER[] = {static_cast<char>(205), static_cast<char>(205), '>', 0};

std::string field_text(const char* text, size_t width) {
    return std::string(text, strnlen(text, width));
}

std::string own_label(int number) {
    return field_text(prepared_messages[number - 1].label, LABEL_WIDTH);
}
std::string own_text(int number) {
    return field_text(prepared_messages[number - 1].text, TEXT_WIDTH);
}

bool blank(const std::string& s) { return is_blank(s.c_str()); }

void write_messages() { write_prepared_messages(); }

void draw_flow(const std::vector<std::string>& lines) {
    std::string flow;
    for (const std::string& line : lines) flow += line;
    int row = FLOW_TOP, column = FLOW_LEFT;
    for (size_t i = 0; i < flow.size() && row <= FLOW_BOTTOM; ++i) {
        const char c = flow[i];
        if (c == ' ' && column > FLOW_BREAK) {
            ++row;
            column = FLOW_LEFT;
            continue;
        }
        if (column > FLOW_RIGHT) {
            ++row;
            column = FLOW_LEFT;
            if (row > FLOW_BOTTOM) break;
        }
        put_char(row, column, ATTR_TEXT, static_cast<uint8_t>(c));
        column += c == '.' ? 3 : c == ',' && i + 1 < flow.size() && flow[i + 1] != ' ' ? 2 : 1;
    }
}

void speak_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (prepared_message_steps.speak_text) prepared_message_steps.speak_text(line.c_str(), 'p');
        if (prepared_message_steps.transcribe_spoken) prepared_message_steps.transcribe_spoken();
    }
}

// The read screen of a help message.

void draw_read_screen(int number) {
    clear_area(0, 24, 0, 79);
    show_fkey(1, "Help        ", true);
    show_fkey(3, "Return      ", true);
    show_heading("READ A PREPARED MESSAGE");
    show_status_line();
    put_text(5, 0, ATTR_HEADING, "Help Message Label:");
    put_text(5, 20, ATTR_TEXT, help_message_label(number));
    refresh_screen();
    while (show_help_message(number - HELP_MESSAGE_FIRST, false)) disk_error_dialog();
    refresh_screen();
}

void read_help_message_screen(int number) {
    for (;;) {
        draw_read_screen(number);
        for (bool redraw = false; !redraw;) {
            switch (wait_function_key()) {
                case 1:
                    show_help_keeping_form(HELP_PREPARED_MESSAGE_FORM);
                    redraw = true;
                    break;
                case 3: return;
                case FORM_LINE_EVENT:
                    event_flags = 0;
                    redraw = true;
                    break;
                default: break;
            }
        }
    }
}

// The form of an own message.

constexpr int LABEL_FIELD = 0;
constexpr int TEXT_FIELD = 1;

void fill_message_form(Form& form, int number) {
    const std::string text = own_text(number);
    const std::string first = text.substr(0, FIRST_LINE_WIDTH);
    const std::string second = text.size() > FIRST_LINE_WIDTH ? text.substr(FIRST_LINE_WIDTH) : "";
    form.set_field(LABEL_FIELD, 13, 16, LABEL_WIDTH, own_label(number).c_str());
    form.set_field(TEXT_FIELD, 16, 6, FIRST_LINE_WIDTH, first.c_str(), true);
    form.set_field(TEXT_FIELD + 1, 17, 2, SECOND_LINE_WIDTH, second.c_str());
    form.count = 3;
    form.current = LABEL_FIELD;
}

void draw_message_form(Form&, int, bool) {
    put_text(9, 3, ATTR_PLAIN, "Type in the Message Label and the Prepared Message.");
    put_text(13, 0, ATTR_HEADING, "Message Label: [                ]");
    draw_box(15, 0, 4, 80, true, true, "");
    put_text(15, 2, ATTR_HEADING, " Type Message Here ");
    put_text(16, 2, ATTR_HEADING, POINTER);
}

int check_message_form(Form& form, int) {
    if (is_blank(form.fields[LABEL_FIELD].text)) {
        show_message("You must type a Message Label before you can Save.", ATTR_ERROR);
        return LABEL_FIELD;
    }
    if (is_blank(form.fields[TEXT_FIELD].text) && is_blank(form.fields[TEXT_FIELD + 1].text)) {
        show_message("You must type a Message before you can Save.", ATTR_ERROR);
        return TEXT_FIELD;
    }
    return -1;
}

void store_message(const Form& form, int number) {
    PreparedMessageRecord& m = prepared_messages[number - 1];
    char label[sizeof FormField::text];
    std::memcpy(label, form.fields[LABEL_FIELD].text, sizeof label);
    trim_leading(label);
    pad_copy(m.label, label, LABEL_WIDTH);
    const std::string text = field_text(form.fields[TEXT_FIELD].text, FIRST_LINE_WIDTH) +
                             field_text(form.fields[TEXT_FIELD + 1].text, SECOND_LINE_WIDTH);
    pad_copy(m.text, text.c_str(), TEXT_WIDTH);
}

const FormScreen message_form = {
    .add_title = "ADD A PREPARED MESSAGE",
    .change_title = "CHANGE A PREPARED MESSAGE",
    .help_topic = HELP_PREPARED_MESSAGE_FORM,
    .letters = {},
    .letter_count = 0,
    .other_keys_change = false,
    .leave_clear_first = 11,
    .leave_clear_last = 11,
    .save_clear_first = 9,
    .save_clear_last = 9,
    .save_clears_keys = true,
    .fill = fill_message_form,
    .draw = draw_message_form,
    .check = check_message_form,
    .store = store_message,
    .write = write_messages,
};

// The list screen.

bool any_stored() {
    for (int n = 1; n <= OWN_MESSAGES; ++n)
        if (own_message_stored(n)) return true;
    return false;
}

bool valid_number(int number) {
    return number <= OWN_MESSAGES || (number <= LAST_MESSAGE_NUMBER && !phone_help_missing);
}

bool not_stored(int number) { return number <= OWN_MESSAGES && !own_message_stored(number); }

const char* remove_refusal(int number) {
    return number >= HELP_MESSAGE_FIRST ? "You CAN NOT Remove a Help Message." : nullptr;
}

void blank_message(int number) {
    PreparedMessageRecord& m = prepared_messages[number - 1];
    std::memset(&m, 0, sizeof m);
    m.text[0] = ' ';
    m.label[0] = ' ';
}

// F9: the form of an own message (in add mode unless it is there to be chosen), or the read
// screen of a help message.
void open_message(const ListScreen& screen, ListState& state, int number) {
    if (number <= OWN_MESSAGES) {
        run_form_screen(*screen.form, number, !own_message_present(number));
    } else {
        read_help_message_screen(number);
    }
    list_clear_choice(state);
    state.redraw = true;
}

void draw_list() { draw_prepared_message_list(3); }

const ListScreen prepared_message_screen = {
    .title = "CHANGE THE PREPARED MESSAGES",
    .help_topic = HELP_PREPARED_MESSAGE_LIST,
    .actions = {{4, "Remove Message", "REMOVE.", any_stored, list_remove},
                {9, "Add/Change/Read Message", "ADD, CHANGE, or READ.", nullptr, open_message}},
    .action_count = 2,
    .draw_list = draw_list,
    .prompt = "Message Number: [ ]",
    .field_column = 17,
    .ask_sentence = "Type the number of the Prepared Message that you want to",
    .word_column = 59,
    .choose_sentence = "Type the Message Number and then press the desired function key.",
    .valid_number = valid_number,
    .start_message = nullptr,
    .entry_word = "Message",
    .announce_code = 'M',
    .is_empty = not_stored,
    .remove_refusal = remove_refusal,
    .blank = blank_message,
    .write = write_messages,
    .form = &message_form,
    .each_pass = show_reminder,
};

}  // namespace

const char* help_message_label(int number) { return help_labels[number - HELP_MESSAGE_FIRST]; }

bool own_message_present(int number) {
    return !blank(own_label(number)) && !blank(own_text(number));
}

bool own_message_stored(int number) {
    return !blank(own_label(number)) || !blank(own_text(number));
}

bool prepared_message_available() {
    if (!phone_help_missing) return true;
    for (int n = 1; n <= OWN_MESSAGES; ++n)
        if (own_message_present(n)) return true;
    return false;
}

bool prepared_message_choosable(int number) {
    if (number >= 1 && number <= OWN_MESSAGES) return own_message_present(number);
    return number >= HELP_MESSAGE_FIRST && number <= LAST_MESSAGE_NUMBER && !phone_help_missing;
}

void draw_prepared_message_list(int top) {
    draw_box(top, 26, 13, 29, true, true, " Prepared Message List ");
    put_text(top + 1, 30, ATTR_COLUMN, "Num");
    put_text(top + 1, 38, ATTR_COLUMN, "Label");
    const int last = phone_help_missing ? OWN_MESSAGES : LAST_MESSAGE_NUMBER;
    for (int i = 1; i <= last; ++i) {
        const int row = top + 1 + i + (i >= HELP_MESSAGE_FIRST ? 1 : 0);
        const char digit[2] = {static_cast<char>('0' + i), 0};
        put_text(row, 31, ATTR_HEADING, digit);
        const std::string label = i <= OWN_MESSAGES ? own_label(i) : help_message_label(i);
        put_text(row, 35, ATTR_TEXT, label.c_str());
    }
    if (!phone_help_missing) put_text(top + 5, 29, ATTR_COLUMN, "Telephone User Help");
}

int show_help_message(int k, bool speak) {
    set_cursor_shape(CURSOR_HIDDEN);
    reading_flag = 1;
    disk_error_code = 0;
    int handle = -1;
    if (platform::open_file(phone_help_file_path, platform::OpenMode::read, handle) != 0)
        return disk_error_code ? 1 : 0;
    DosTextReader reader(
        [handle](char* buffer, size_t size) {
            size_t done = 0;
            return platform::read_file(handle, buffer, size, done) == 0 ? done : 0;
        },
        PHONE_HELP_LINE_MAX);
    std::vector<std::string> lines;
    read_phone_help_message(reader, k, lines);
    const bool failed = disk_error_code != 0;
    platform::close_file(handle);
    if (failed) return 1;
    if (speak) {
        speak_lines(lines);
    } else {
        draw_flow(lines);
    }
    return 0;
}

void prepared_message_editor() { run_list_screen(prepared_message_screen); }

void prepared_message_editor_reset() { prepared_message_steps = PreparedMessageSteps{}; }
