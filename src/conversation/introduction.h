// The scripted introductions: before the free conversation the program tells the hearing party
// who is calling, why a computer speaks and how to answer on the keypad, and finds out whether
// the right person is there or a message may be left. The hearing party answers with the star,
// the star then 1 (yes) or 2 (no), or 0 then # (skip); silence repeats a step in fuller words.
#pragma once

#include <cstdint>
#include <string>

#include "conversation/call.h"

// Call types of the introduction.
constexpr int CALL_ANSWERED = 1;
constexpr int CALL_DIALLED = 2;
constexpr int CALL_AUTOMATIC = 3;
constexpr int CALL_EMERGENCY = 4;

// Starts the introduction (start 1: with the greeting) or continues it on a telephone event.
void run_introduction(Call& call, int start);
void speak_step(Call& call);
// Speaks one sentence with its substitutions: 0, or 32 when the far end cut it off.
int speak_sentence(const char* sentence);
// Speaks the message the user typed for the person called.
void deliver_message(Call& call);

// A sentence with "(1)" to "(5)" replaced by the user's name, the name called, the impairment,
// the owner's address and telephone number.
std::string substitute(const char* sentence);

// What the introduction says at a step (the script's sentences with their substitutions, or the
// step's message), as one text.
std::string step_text(int script, int step);
// The far end turned out a TTY and has had the introduction's line in text: the spoken
// introduction of a call answered or made ends. True when it did.
bool tty_ends_introduction(Call& call);
// Whether Alt+F10 may end the step being spoken (the closing words and a message being left may
// not be hung up on).
bool intro_may_hang_up();
// The other end is gone: the introduction ends where it stands, with nothing more spoken.
void abandon_introduction(Call& call);
// An emergency call kept open after its passes: the introduction and the message once more (F5).
void repeat_emergency_message(Call& call);

// Where the introduction stands, for a look from outside (only the introduction moves on), and a
// place to start it from.
const int16_t& introduction_script();
const int16_t& introduction_step();
void place_introduction(int script, int step);

void introduction_reset();
