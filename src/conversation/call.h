// The state of the call in progress as the conversation sees it. The conversation owns the one
// Call (conversation_call()), resets it at the start and at the end of every conversation, and
// hands it to the introduction, the spelling, the transcript and the text-call code, which change
// it only through that parameter. What the driver's handlers share with the main line is not
// here: it stays in state/line_state.h.
#pragma once

#include <cstdint>

// The longest text the user speaks at once: both typing lines.
constexpr int LAST_MESSAGE_SIZE = 156;

// Kinds of notice the end of a conversation leaves on the message line.
enum class EndNotice { none, saved, list_full, disk_full };

// Call types of the introduction.
constexpr int CALL_ANSWERED = 1;
constexpr int CALL_DIALLED = 2;
constexpr int CALL_AUTOMATIC = 3;
constexpr int CALL_EMERGENCY = 4;

struct Call {
    int16_t call_type = 0;          // CALL_ANSWERED to CALL_EMERGENCY, once the introduction began
    bool hangup_requested = false;  // Alt+F10 while the introduction ran: it says goodbye first
    bool call_ending = false;       // the conversation loop ends at its next turn
    int16_t message_delivery = 0;   // 0, or 1 to 4 while a message is left for the person called
    bool hangup_notice = false;     // "The other person may have Hung Up." stands
    bool something_said = false;    // only then is the conversation offered for saving
    char last_message[LAST_MESSAGE_SIZE] = {};
    EndNotice end_notice = EndNotice::none;
    // An emergency call whose three passes have been spoken: it goes on as a conversation.
    bool emergency_open = false;
    // Captioned words arrived while the introduction ran; the introduction takes it.
    bool caption_heard = false;
    bool tty_greeted = false;  // the introduction's line went to the TTY on this call
};

// The conversation's call, for the steps that the layers below and the shell run with no call in
// hand (the hook tables) and for tests; everything inside the conversation is handed it.
Call& conversation_call();
