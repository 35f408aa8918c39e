// The conversation: the screen on which the user types and reads what the other party keys, and
// the steps that other screens reach it by.
#pragma once

// Steps of the conversation that belong to screens of their own. A step left empty is skipped.
struct ConversationHooks {
    // F5 "Get Message": chooses a prepared message and speaks it; it saves and restores the form.
    void (*prepared_message_step)() = nullptr;
    // Whether the prepared-message list has something to choose (F5 is labelled only then).
    bool (*prepared_message_available)() = nullptr;
};
// Owner: conversation/conversation_screen.cpp.
extern ConversationHooks conversation_hooks;
