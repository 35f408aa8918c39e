// Owner of the reminders shown on the main menu and on the list editors.
#include "lists/reminders.h"

#include "state/lists.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace {

bool no_user_now() { return is_blank(users[user_now >= 0 && user_now <= 9 ? user_now : 0].name); }

}  // namespace

const char* reminder_text() {
    if (no_user_now()) return "You CAN NOT use the phone until you add your name to the User Name List.";
    if (is_blank(owner_address))
        return "You have NOT put your address & phone number in the Owner Information List.";
    return nullptr;
}

void show_reminder() {
    if (const char* text = reminder_text()) show_message(text, ATTR_ERROR);
}
