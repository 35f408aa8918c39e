// The conversation: the screen on which the user types and reads what the other party keys, and
// the steps that other screens reach it by.
#pragma once

#include <cstdint>

// Steps of the conversation that belong to screens of their own. A step left empty is skipped.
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

// The longest text the user speaks at once: both typing lines.
constexpr int LAST_MESSAGE_SIZE = 156;

// Kinds of notice the end of a conversation leaves on the message line.
enum class EndNotice { none, saved, list_full, disk_full };

// The state of the conversation in progress, reset at the start and at the end of every one.
// Owner: conversation/conversation_screen.cpp.
extern bool hangup_requested;   // Alt+F10 while the introduction ran: it says goodbye first
extern bool call_ending;        // the conversation loop ends at its next turn
extern int16_t message_delivery;  // 0, or 1 to 4 while a message is left for the person called
extern bool hangup_notice;      // "The other person may have Hung Up." stands
extern bool something_said;     // only then is the conversation offered for saving
extern int16_t silence_count;   // auto-answer calls: 5-second periods without a key
extern char last_message[LAST_MESSAGE_SIZE];
extern EndNotice end_notice;
// An emergency call whose three passes have been spoken: it goes on as a conversation.
extern bool emergency_open;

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
