// The owner information screen: a form of its own on the list editors' form screen, with two
// one-letter fields (pulse or touch-tone, loud, normal or soft). Saving writes the owner block
// and applies the voice loudness at once. Owner of the steps it saves through.
#include "shell/owner_information.h"

#include <cstring>
#include <string>

#include "lists/emergency_call_screen.h"
#include "lists/form_screen.h"
#include "state/lists.h"
#include "store/data_file.h"
#include "ui/form.h"
#include "ui/help_topics.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/text.h"

OwnerInformationSteps owner_information_steps;

namespace {

constexpr int ADDRESS_WIDTH = 63;
constexpr int PHONE_WIDTH = 30;

// Entries of the form.
constexpr int ADDRESS_FIELD = 0;
constexpr int PHONE_FIELD = 1;
constexpr int DIAL_FIELD = 2;
constexpr int VOLUME_FIELD = 3;
constexpr LetterField dial_method{DIAL_FIELD, "TP"};
constexpr LetterField voice_volume{VOLUME_FIELD, "NLS"};

bool reminded_of_emergency_numbers = false;

bool address_or_phone_blank(const Form& form) {
    return is_blank(form.fields[ADDRESS_FIELD].text) || is_blank(form.fields[PHONE_FIELD].text);
}

void fill_owner_form(Form& form, int) {
    const char dial[2] = {phone_settings[PHONE_DIAL_METHOD], 0};
    const char volume[2] = {phone_settings[PHONE_VOICE_VOLUME], 0};
    form.set_field(ADDRESS_FIELD, 8, 15, ADDRESS_WIDTH, owner_address);
    form.set_field(PHONE_FIELD, 9, 15, PHONE_WIDTH, owner_phone);
    form.set_field(DIAL_FIELD, 13, 30, 1, dial);
    form.set_field(VOLUME_FIELD, 18, 33, 1, volume);
    form.count = 4;
    form.current = ADDRESS_FIELD;
}

void draw_owner_form(Form& form, int, bool) {
    put_text(4, 3, ATTR_PLAIN,
             "Enter the Owner Residence, Telephone and Computer Voice Information.");
    put_text(6, 0, ATTR_TEXT, "OWNER RESIDENCE INFORMATION:");
    put_text(8, 5, ATTR_HEADING,
             "Address: [                                                               ]");
    put_text(9, 0, ATTR_HEADING, "Phone Number: [                              ]");
    put_text(11, 0, ATTR_TEXT, "TELEPHONE INFORMATION:");
    put_text(13, 0, ATTR_HEADING, "Pulse or touch-tone ? (P/T)  [ ]");
    put_text(16, 0, ATTR_TEXT, "COMPUTER VOICE INFORMATION:");
    put_text(18, 0, ATTR_HEADING, "Loud, Normal or Soft ? (L/N/S)  [ ]");
    if (address_or_phone_blank(form)) {
        show_message("You must type an Address and Phone Number before you continue.", ATTR_ERROR);
        form.current = ADDRESS_FIELD;
    } else if (!reminded_of_emergency_numbers) {
        // The address and number an emergency call speaks are here; the numbers it dials are
        // not: once a run, the user is reminded of the calls that have none.
        reminded_of_emergency_numbers = true;
        const std::string missing = calls_without_number_notice();
        if (!missing.empty()) show_message(missing.c_str(), ATTR_EDIT);
    }
    consume_enter();
}

int check_owner_form(Form& form, int) {
    if (!address_or_phone_blank(form)) return -1;
    show_message("You must type an Address and Phone Number before you can SAVE.", ATTR_ERROR);
    return is_blank(form.fields[ADDRESS_FIELD].text) ? ADDRESS_FIELD : PHONE_FIELD;
}

// Stores a field's text without its leading spaces, padded to the record's width.
void store_text(const Form& form, char* record, int field, int width) {
    char text[sizeof FormField::text];
    std::memcpy(text, form.fields[field].text, sizeof text);
    trim_leading(text);
    pad_copy(record, text, width);
}

void store_owner(const Form& form, int) {
    store_text(form, owner_address, ADDRESS_FIELD, ADDRESS_WIDTH);
    store_text(form, owner_phone, PHONE_FIELD, PHONE_WIDTH);
    phone_settings[PHONE_DIAL_METHOD] = letter_value(form, dial_method);
    phone_settings[PHONE_VOICE_VOLUME] = letter_value(form, voice_volume);
}

void write_owner() {
    write_owner_information();
    if (owner_information_steps.set_voice) owner_information_steps.set_voice(0);
}

const FormScreen owner_form = {
    .add_title = "CHANGE OWNER INFORMATION",
    .change_title = "CHANGE OWNER INFORMATION",
    .help_topic = HELP_OWNER_INFORMATION,
    .letters = {dial_method, voice_volume},
    .letter_count = 2,
    .other_keys_change = true,
    .leave_clear_first = 4,
    .leave_clear_last = 4,
    .save_clear_first = 1,
    .save_clear_last = 0,
    .save_clears_keys = false,
    .fill = fill_owner_form,
    .draw = draw_owner_form,
    .check = check_owner_form,
    .store = store_owner,
    .write = write_owner,
};

}  // namespace

void owner_information() {
    // Settings outside the letters count as unset (a damaged or foreign data file): a stored
    // volume that is not L, N or S would otherwise hold the cursor in its field.
    const char dial = phone_settings[PHONE_DIAL_METHOD];
    const char volume = phone_settings[PHONE_VOICE_VOLUME];
    if ((dial != 'T' && dial != 'P') || (volume != 'L' && volume != 'N' && volume != 'S'))
        std::memcpy(phone_settings, "  TN", 5);
    run_form_screen(owner_form, 0, false);
}

void owner_information_reset() {
    owner_information_steps = OwnerInformationSteps{};
    reminded_of_emergency_numbers = false;
}
