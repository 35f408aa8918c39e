// The steps of a call that belong to the conversation and its transcript. The call and the
// speech output reach them through this table, filled in where the subsystems are joined; a step
// left empty is skipped (a flag left empty reads 0).
#pragma once

#include "platform/clock.h"

struct CallSteps {
    void (*open_transcript)() = nullptr;   // also prepares the line
    void (*close_transcript)() = nullptr;
    void (*delete_transcript)() = nullptr;
    void (*run_conversation)() = nullptr;
    void (*transcribe_spoken)(int upto) = nullptr;
    void (*new_paragraph)() = nullptr;     // the next transcript text starts a new paragraph
    int (*hangup_requested)() = nullptr;   // a hang-up was asked for during the introduction
    int (*hangup_notice)() = nullptr;      // "The other person may have Hung Up." stands
    // Run while the program waits for room in the synthesiser's buffer, after every key and
    // telephone event: the conversation echoes the keys typed meanwhile. Nonzero gives the wait
    // up (a hang-up asked for, the other end gone, a key that leaves the call at once).
    int (*keep_alive)() = nullptr;
    // Run on the main line around every wait: the notices of a call that follow its state (the
    // far end's voice, what the introduction is doing).
    void (*call_notices)() = nullptr;
    // Run during the same wait when the far end typed real-time text (EV_TEXT) or its voice was
    // captioned (EV_CAPTION): the conversation shows it, as the words the line plays are drawn.
    void (*far_text)() = nullptr;
    // Run when a call the program placed is over (answered or not), with the number dialled and
    // the time dialling began; the call's marks (an emergency call's number) still stand.
    void (*call_placed)(const char* number, const platform::DateTime& started, int answered) = nullptr;
};
// Owner: telephony/call_progress.cpp.
extern CallSteps call_steps;

inline int call_step_flag(int (*flag)()) { return flag ? flag() : 0; }
