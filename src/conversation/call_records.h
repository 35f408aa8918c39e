// What the call log is told of each call: a call that rang the program (missed, answered, or
// answered automatically with a message kept) and a call the program placed. Who it was comes
// from the caller line or the directory, for a placed call from the directory, the name typed on
// MAKE A CALL or the emergency call's label.
#pragma once

#include "platform/clock.h"

// The telephone rang: the time and the messages kept so far, to tell afterwards whether the call
// left one.
void incoming_call_rang();
// The ringing call is over: answered by the user or automatically, or not at all.
void incoming_call_ended(bool answered);
// A call the program placed is over (the call steps' call_placed).
void log_outgoing_call(const char* number, const platform::DateTime& started, int answered);
