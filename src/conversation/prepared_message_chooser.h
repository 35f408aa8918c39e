// Prepared messages during a call: F5 "Get Message" puts the prepared-message list over the
// conversation, the user picks a message by its number and F6 speaks it; the chooser gives up by
// itself after 15 seconds.
#pragma once

// The list over the conversation: 0 when nothing was chosen (F3 or the time-out), else the
// chosen number 1 to 9.
int choose_prepared_message();
// The F5 step of the conversation: chooses, redraws the conversation and speaks the message.
void prepared_message_step();
