// Who is calling, as the user sees it: the caller line of the INCOMING CALL screen (the name of
// the directory entry whose number has the caller's digits, else the name the line gave, and the
// number), the same line at the head of an automatic call's transcript, and the notice of a call
// that rang and was not answered, which the main menu shows on its message line.
#pragma once

#include <string>

#include "telephony/caller_id.h"

constexpr int MISSED_CALL_NOTICE_SIZE = 81;

// Owner: conversation/caller_line.cpp.
extern char missed_call_notice[MISSED_CALL_NOTICE_SIZE];  // "" when there is none to show

// "Ann Lee (555-1234)", "555-1234", "Ann Lee" or "" (nothing known), with the directory's name
// for a number it holds.
std::string describe_caller(const CallerId& who);
// Asks the line who is calling and keeps the description for the caller line.
void learn_caller();
// The caller line of the INCOMING CALL screen, centred in the frame on row 5 ("" draws nothing).
void show_caller_line();
// The rings stopped before anyone answered: the notice for the main menu, with the time now.
void note_missed_call();
void clear_missed_call();
// An automatic call begins its transcript with the caller, as the program's own line.
void put_caller_in_transcript();

// The caller of the call ringing now or just answered, as the line gave it.
const CallerId& incoming_caller_id();

void caller_line_reset();
