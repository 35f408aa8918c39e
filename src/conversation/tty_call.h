// A call whose far end is a text telephone (TTY): the driver reads its tones into the far end's
// text and sends what the user types as tones. The program shows "TTY Call" on the status line
// and, in place of the spoken introduction, types one short line to the TTY with the user's name.
#pragma once

#include <string>

#include "conversation/call.h"

// Shown on the status line during such a call, where a text call shows its own.
constexpr const char* TTY_CALL_STATUS = "TTY Call";

// The introduction's line for a TTY: "THIS IS (name) USING ZORAVOX GA"; on an emergency call
// the emergency pass (who calls, where, the message) in its place, and on a call answered by
// itself the answering message.
std::string tty_greeting(const Call& call);
// Once a call is known to reach a TTY: its greeting is typed to it (and written into the
// transcript) once a call. True when it was typed just now.
bool greet_tty(Call& call);
