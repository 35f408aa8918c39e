// A call that carries real-time text: the far end's characters shown under "Other: " as they
// are typed and moved into the transcript as the other party's lines at each line break; the
// user's typing lines sent character by character as they change, and a line break when F6
// speaks them.
#pragma once

#include <string>

#include "conversation/call.h"
#include "ui/form.h"

// Said once by the introduction when the call carries text.
constexpr const char* TEXT_CALL_NOTICE = "You can also type to me on your phone's text keyboard.  ";
// Shown on the status line during such a call.
constexpr const char* TEXT_CALL_STATUS = "Text Call";
constexpr int TEXT_CALL_COLUMN = 36;
// The far end's characters taken in one turn of the conversation.
constexpr size_t FAR_TEXT_PER_TURN = 256;
// The mark shown where text was lost (code page 437 has no replacement character).
constexpr char LOST_TEXT_MARK = '\xFE';

// At the start of a conversation: asks whether the call carries text.
void start_text_call(Call& call);
void show_text_call_status();
// EV_TEXT: what the far end typed; true when anything was shown.
bool show_far_text(Call& call);
// After each turn of the typing lines: what changed goes to the far end.
void send_typing_changes(const Form& typing);
// After F6: the lines were spoken and emptied, the far end's line ends too.
void end_sent_line(const Form& typing);

void text_call_reset();
