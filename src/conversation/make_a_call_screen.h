// The MAKE A CALL screen: whom to call, by a name or nickname the telephone directory knows, by a
// number typed, by the last number called, or from the directory's pages shown on the same
// screen; F10 dials. The number typed passes the line's number check (telephony/dial_number.h).
#pragma once

#include "telephony/dial_number.h"

// Runs the screen until a call took place or the user returns with F3.
void make_a_call_screen();
