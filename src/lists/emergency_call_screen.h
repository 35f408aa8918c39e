// The emergency call list: nine calls, each a message, a telephone number and a label, calls 1
// and 2 always POLICE and FIRE. One screen on the list-editor pattern both edits the list (from
// the change-lists menu) and makes a call (from the main menu): before the call it shows the
// introduction that will be spoken and lets the user adjust the message for this call only.
#pragma once

#include <string>

#include "state/lists.h"

// The step the screen reaches in another subsystem. Not upward: it runs down to the line; it
// stays so that the screen's tests place calls without one (a call not placed reports none
// held). The program fills it and refuses to start while it is empty (shell/connect.h).
struct EmergencyCallSteps {
    // Places the call: 1 when a conversation took place, 0 when none.
    int (*place_call)(const char* number) = nullptr;
};
// Owner: lists/emergency_call_screen.cpp.
extern EmergencyCallSteps emergency_call_steps;

// Runs the screen until the user leaves it; make selects making a call ("MAKE AN EMERGENCY
// CALL"), else editing the list ("CHANGE THE EMERGENCY CALL LIST"). In make mode it also returns
// as soon as a call has been held.
void emergency_call_screen(bool make);

// The list box, rows 4 to 15.
void draw_emergency_call_list();

// The impairment words of the introduction for a user: "hearing and speech ", "hearing ",
// "speech " or nothing; an answer other than 'N' counts as yes.
std::string impairment_words(const UserRecord& user);

// The notice that names the listed calls without a telephone number ("POLICE and FIRE have no
// telephone number: add them with C, then E."), "" when every listed call has one.
std::string calls_without_number_notice();

void emergency_call_screen_reset();
