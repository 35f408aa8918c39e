// The conversation: the screen on which the user types and reads what the other party keys, and
// the steps that other screens reach it by.
#pragma once

#include <cstdint>

#include "conversation/call.h"
#include "conversation/line_events.h"

// Steps of the conversation that belong to screens of their own. Upward: help_step reaches the
// help screen of the shell; the prepared-message steps are the conversation's own chooser, kept
// here beside it. A step left empty is skipped; the program fills every slot and refuses to start
// while one is empty (shell/connect.h).
struct ConversationHooks {
    // F5 "Get Message": chooses a prepared message and speaks it; the typing lines stay as they were.
    void (*prepared_message_step)() = nullptr;
    // Whether the prepared-message list has something to choose (F5 is labelled only then).
    bool (*prepared_message_available)() = nullptr;
    // F1 "Help": shows a help page until F3, handing every telephone event to `line_event`.
    void (*help_step)(int topic, bool (*line_event)()) = nullptr;
};
// Owner: conversation/conversation_screen.cpp.
extern ConversationHooks conversation_hooks;

// The free conversation's event table; the introduction overrides rows of it.
const EventTable& conversation_events();

// Kinds of call, from call_state.
bool auto_answer_call();
bool emergency_call();
bool normal_call();

// Runs the conversation of a connected call (dialled, answered, joined, automatic or emergency)
// until it ends; the caller opened the transcript before and deletes it after.
void run_conversation();
void draw_conversation_screen();
void set_conversation_keys();
// While the program waits for room in the synthesiser's buffer: echoes the keys typed meanwhile
// and answers nonzero when the wait must end (see CallSteps::keep_alive).
int keep_conversation_alive();
// EV_TEXT, EV_CAPTION: the far end's real-time text and captions are shown (see
// CallSteps::far_text).
void far_text_event();

// The Go-Ahead label of F6 while the typing lines are blank.
constexpr const char* LABEL_GO_AHEAD = "Say \"GA\"    ";

void conversation_reset();
