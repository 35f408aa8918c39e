// The emergency call screen on the list-editor pattern, in its two modes. Edit mode: the list box,
// F4 remove and F9 add/change, the form of a call with its message of three lines, its number
// and (for calls 3 to 9) its label. Make mode: the make action stands pending, so a typed number
// opens the form at once; the form shows the introduction the call will speak, F10 places the
// call with the edited message, and F5 brings the stored message back. Owner of the steps it
// reaches.
#include "lists/emergency_call_screen.h"

#include <cstring>
#include <string>
#include <vector>

#include "lists/form_screen.h"
#include "lists/list_screen.h"
#include "lists/reminders.h"
#include "lists/user_list_editor.h"
#include "state/line_state.h"
#include "store/data_file.h"
#include "telephony/dial_number.h"
#include "ui/form.h"
#include "ui/help_topics.h"
#include "ui/screen.h"
#include "ui/text.h"

EmergencyCallSteps emergency_call_steps;

namespace {

constexpr int MESSAGE_WIDTH = 224;
constexpr int LABEL_WIDTH = 15;
constexpr int NUMBER_WIDTH = 30;
constexpr int FIRST_LINE_WIDTH = 72;
constexpr int LINE_WIDTH = 76;

// Entries of the form.
constexpr int MESSAGE_FIELD = 0;  // three lines, entries 0 to 2
constexpr int NUMBER_FIELD = 3;
constexpr int LABEL_FIELD = 4;

constexpr char POINTER[] = {static_cast<char>(205), static_cast<char>(205), '>', 0};

EmergencyCallRecord& call(int number) { return emergency_calls[number - 1]; }

std::string field_text(const char* text, size_t width) {
    return std::string(text, strnlen(text, width));
}

void write_calls() { write_emergency_calls(); }

// Calls 1 and 2 are POLICE and FIRE whatever the file says.
void fix_labels() {
    pad_copy(call(1).label, "POLICE", LABEL_WIDTH);
    pad_copy(call(2).label, "FIRE", LABEL_WIDTH);
}

bool label_editable(int number, bool make) { return !make && number > 2; }

// The form.

void fill_message_lines(Form& form, int number) {
    const std::string message = field_text(call(number).message, MESSAGE_WIDTH);
    auto part = [&](size_t from, size_t width) {
        return message.size() > from ? message.substr(from, width) : std::string();
    };
    form.set_field(MESSAGE_FIELD, 12, 6, FIRST_LINE_WIDTH, part(0, FIRST_LINE_WIDTH).c_str(), true);
    form.set_field(MESSAGE_FIELD + 1, 13, 2, LINE_WIDTH, part(FIRST_LINE_WIDTH, LINE_WIDTH).c_str(), true);
    form.set_field(MESSAGE_FIELD + 2, 14, 2, LINE_WIDTH,
              part(FIRST_LINE_WIDTH + LINE_WIDTH, LINE_WIDTH).c_str());
}

void fill(Form& form, int number, bool make) {
    fill_message_lines(form, number);
    form.set_field(NUMBER_FIELD, 17, 19, NUMBER_WIDTH, call(number).number);
    form.count = 4;
    if (label_editable(number, make)) {
        form.set_field(LABEL_FIELD, 19, 13, LABEL_WIDTH, call(number).label);
        form.count = 5;
    }
    form.current = MESSAGE_FIELD;
}
void fill_make(Form& form, int number) { fill(form, number, true); }
void fill_edit(Form& form, int number) { fill(form, number, false); }

void draw_introduction() {
    const UserRecord& user = users[user_now >= 0 && user_now <= USER_COUNT ? user_now : 0];
    const std::string name = trimmed(user.name, sizeof user.name - 1);
    const std::string address = trimmed(owner_address, sizeof owner_address - 1);
    const std::string phone = trimmed(owner_phone, sizeof owner_phone - 1);
    draw_box(5, 0, 6, 80, true, false, "");
    const std::string lines[4] = {
        "Hello.  I have a " + impairment_words(user) + "impairment.  I am talking with the",
        "help of my computer.  This is " + name + ".",
        "I am at " + address + ".",
        "My telephone number is " + phone + ".",
    };
    for (int i = 0; i < 4; ++i) put_text(6 + i, 2, ATTR_TEXT, lines[i].c_str());
}

void draw(int number, bool make) {
    put_text(3, 3, ATTR_PLAIN,
             make ? "Change the Information if you want to, then press F10 to Make the Call."
                  : "Type in the Emergency Message, the Telephone Number and the Call Label.");
    draw_introduction();
    draw_box(11, 0, 5, 80, true, true, "");
    put_text(11, 2, ATTR_HEADING, " Type Message Here ");
    put_text(12, 2, ATTR_HEADING, POINTER);
    put_text(17, 0, ATTR_HEADING, "Telephone Number: [                              ]");
    if (label_editable(number, make)) {
        put_text(19, 0, ATTR_HEADING, "Call Label: [               ]");
    } else {
        put_text(19, 0, ATTR_HEADING, "Call Label:");
        put_text(19, 12, ATTR_TEXT, field_text(call(number).label, LABEL_WIDTH).c_str());
    }
}
void draw_make(Form&, int number, bool) { draw(number, true); }
void draw_edit(Form&, int number, bool) { draw(number, false); }

int refuse(const char* message, int field) {
    show_message(message, ATTR_ERROR);
    return field;
}

int check(Form& form, int number, bool make) {
    const bool editable = label_editable(number, make);
    if (editable && is_blank(form.fields[LABEL_FIELD].text))
        return refuse("You must type a Call Label before you can Save.", LABEL_FIELD);
    if (is_blank(form.fields[MESSAGE_FIELD].text) && is_blank(form.fields[MESSAGE_FIELD + 1].text) &&
        is_blank(form.fields[MESSAGE_FIELD + 2].text))
        return refuse(make ? "You must have an Emergency Message before you can Make the Call."
                           : "You must type an Emergency Message before you can Save.",
                      MESSAGE_FIELD);
    if (is_blank(form.fields[NUMBER_FIELD].text))
        return refuse(make ? "You must have a Telephone Number before you can Make the Call."
                           : "You must type a Telephone Number before you can Save.",
                      NUMBER_FIELD);
    // The number loses its spaces at both ends, as the call screen's does; the label its leading
    // ones.
    FormField& number_field = form.fields[NUMBER_FIELD];
    pad_copy(number_field.text, trimmed(number_field.text, NUMBER_WIDTH).c_str(), NUMBER_WIDTH);
    if (editable) {
        FormField& label = form.fields[LABEL_FIELD];
        trim_leading(label.text);
        pad_copy(label.text, std::string(label.text).c_str(), LABEL_WIDTH);
    }
    if (check_dial_number(trimmed(number_field.text, NUMBER_WIDTH).c_str()) != 0)
        return NUMBER_FIELD;
    return -1;
}
int check_make(Form& form, int number) { return check(form, number, true); }
int check_edit(Form& form, int number) { return check(form, number, false); }

void store(const Form& form, int number, bool make) {
    EmergencyCallRecord& c = call(number);
    std::string message;
    for (int i = 0; i < 3; ++i) message += field_text(form.fields[MESSAGE_FIELD + i].text, LINE_WIDTH);
    pad_copy(c.message, message.c_str(), MESSAGE_WIDTH);
    pad_copy(c.number, field_text(form.fields[NUMBER_FIELD].text, NUMBER_WIDTH).c_str(), NUMBER_WIDTH);
    if (label_editable(number, make))
        pad_copy(c.label, field_text(form.fields[LABEL_FIELD].text, LABEL_WIDTH).c_str(), LABEL_WIDTH);
}
void store_edit(const Form& form, int number) { store(form, number, false); }

// F10 in make mode: the call is placed with the message as edited, which stands in the list
// only while the call lasts; afterwards the stored call is back, so that F5 and the next save of
// the list see what the user saved, not this call's edit.
StoreOutcome make_call(Form& form, int number) {
    const EmergencyCallRecord kept = call(number);
    store(form, number, true);
    const std::string dialled = trimmed(call(number).number, NUMBER_WIDTH);
    set_emergency_call(number);
    clear_area(23, 24, 0, 79);
    show_fkey(10, "Hang Up     ", true);
    refresh_screen();
    const int held = emergency_call_steps.place_call ? emergency_call_steps.place_call(dialled.c_str())
                                                     : 0;
    call(number) = kept;
    form.current = MESSAGE_FIELD;
    form.cursor = 0;
    return held ? StoreOutcome::leave_screen : StoreOutcome::stay;
}

// F5 "Get Old Msg": the stored message again; the number stays as typed.
void get_old_message(Form& form, int number) {
    fill_message_lines(form, number);
    form.current = MESSAGE_FIELD;
    form.cursor = 0;
}

const FormScreen make_form = {
    .add_title = "MAKE AN EMERGENCY CALL",
    .change_title = "MAKE AN EMERGENCY CALL",
    .help_topic = HELP_EMERGENCY_FORM_MAKE,
    .letters = {},
    .letter_count = 0,
    .other_keys_change = false,
    .leave_clear_first = 4,
    .leave_clear_last = 4,
    .save_clear_first = 1,
    .save_clear_last = 0,
    .save_clears_keys = false,
    .fill = fill_make,
    .draw = draw_make,
    .check = check_make,
    .store = nullptr,
    .write = nullptr,
    .save_label = "Make Call   ",
    .save_always = true,
    .leave_question = "Return without making a call",
    .extra_key = {5, "Get Old Msg ", get_old_message},
    .store_step = make_call,
    .asks_only_when_different = true,
};

const FormScreen edit_form_screen = {
    .add_title = "ADD AN EMERGENCY CALL MESSAGE",
    .change_title = "CHANGE AN EMERGENCY CALL MESSAGE",
    .help_topic = HELP_EMERGENCY_FORM,
    .letters = {},
    .letter_count = 0,
    .other_keys_change = false,
    .leave_clear_first = 4,
    .leave_clear_last = 4,
    .save_clear_first = 3,
    .save_clear_last = 3,
    .save_clears_keys = true,
    .fill = fill_edit,
    .draw = draw_edit,
    .check = check_edit,
    .store = store_edit,
    .write = write_calls,
};

// The list screen.

void draw_list() {
    fix_labels();
    draw_emergency_call_list();
}

void each_pass() {
    fix_labels();
    show_reminder();
}

bool empty_call(int number) { return is_blank(field_text(call(number).number, NUMBER_WIDTH).c_str()); }

bool labelled(int number) { return !is_blank(field_text(call(number).label, LABEL_WIDTH).c_str()); }

void blank_call(int number) {
    EmergencyCallRecord& c = call(number);
    pad_copy(c.message, " ", 1);
    pad_copy(c.number, " ", 1);
    if (number > 2) pad_copy(c.label, " ", 1);
}

bool nothing_chosen(const ListState& state) { return state.chosen == 0; }

// Calls that are listed but have no number yet (a new data drive's POLICE and FIRE): the user
// learns it here, before the day the call is needed.
const char* calls_without_number(uint8_t& attribute) {
    static std::string text;
    text = calls_without_number_notice();
    if (text.empty()) return nullptr;
    attribute = ATTR_EDIT;
    return text.c_str();
}

void identify_user(const ListScreen&, ListState& state, int) {
    user_list_editor(true);
    state.redraw = true;
}

ListScreen emergency_list_screen(bool make) {
    ListScreen s{
        .title = make ? "MAKE AN EMERGENCY CALL" : "CHANGE THE EMERGENCY CALL LIST",
        .help_topic = make ? HELP_EMERGENCY_LIST_MAKE : HELP_EMERGENCY_LIST_CHANGE,
        .actions = {},
        .action_count = 2,
        .draw_list = draw_list,
        .prompt = "Call Number: [ ]",
        .field_column = 14,
        .ask_sentence = "Type the number of the Emergency Call that you want to",
        .word_column = 58,
        .choose_sentence = "Type the Call Number and then press the desired function key.",
        .valid_number = make ? labelled : nullptr,
        .start_message = make ? calls_without_number : nullptr,
        .entry_word = "Call",
        .announce_code = 'E',
        .is_empty = empty_call,
        .remove_refusal = nullptr,
        .blank = blank_call,
        .write = write_calls,
        .form = make ? &make_form : &edit_form_screen,
        .each_pass = each_pass,
        .standing_action = make ? 0 : -1,
        .line_event_stops_timer = true,
    };
    if (make) {
        s.actions[0] = {0, "", "MAKE.", nullptr, list_open_form};
        s.actions[1] = {2, "Identify User", "", nullptr, identify_user, true, nothing_chosen};
    } else {
        s.actions[0] = {4, "Remove Call", "REMOVE.", nullptr, list_remove};
        s.actions[1] = {9, "Add/Change Call", "ADD or CHANGE.", nullptr, list_open_form};
    }
    return s;
}

}  // namespace

std::string impairment_words(const UserRecord& user) {
    const bool hearing = user.hearing != 'N', speech = user.speech != 'N';
    if (hearing && speech) return "hearing and speech ";
    if (hearing) return "hearing ";
    if (speech) return "speech ";
    return "";
}

void draw_emergency_call_list() {
    draw_box(4, 12, 12, 57, true, true, " Emergency Call List ");
    put_text(5, 14, ATTR_COLUMN, "Num");
    put_text(5, 20, ATTR_COLUMN, "Label");
    put_text(5, 37, ATTR_COLUMN, "Telephone Number");
    for (int n = 1; n <= EMERGENCY_CALL_COUNT; ++n) {
        const char digit[2] = {static_cast<char>('0' + n), 0};
        put_text(5 + n, 15, ATTR_HEADING, digit);
        put_text(5 + n, 19, ATTR_TEXT, field_text(call(n).label, LABEL_WIDTH).c_str());
        put_text(5 + n, 37, ATTR_TEXT, field_text(call(n).number, NUMBER_WIDTH).c_str());
    }
}

void emergency_call_screen(bool make) { run_list_screen(emergency_list_screen(make)); }

std::string calls_without_number_notice() {
    std::vector<std::string> labels;
    for (int n = 1; n <= EMERGENCY_CALL_COUNT; ++n) {
        if (!labelled(n) || !is_blank(field_text(call(n).number, NUMBER_WIDTH).c_str())) continue;
        std::string label = field_text(call(n).label, LABEL_WIDTH);
        label.erase(label.find_last_not_of(' ') + 1);
        labels.push_back(label);
    }
    if (labels.empty()) return "";
    std::string names;
    for (size_t i = 0; i < labels.size(); ++i)
        names += (i == 0 ? "" : i + 1 == labels.size() ? " and " : ", ") + labels[i];
    const bool one = labels.size() == 1;
    std::string text = names + (one ? " has" : " have") + " no telephone number: add " +
                       (one ? "it" : "them") + " with C, then E.";
    if (text.size() > 76)
        text = std::to_string(labels.size()) + " calls have no telephone number: add them with C, then E.";
    return text;
}

void emergency_call_screen_reset() { emergency_call_steps = EmergencyCallSteps{}; }
