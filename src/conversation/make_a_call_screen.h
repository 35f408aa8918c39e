// The MAKE A CALL screen: whom to call, by a name or nickname the telephone directory knows, by a
// number typed, by the last number called, or from the directory's pages shown on the same
// screen; F10 dials. The number check here is also the directory's and the emergency calls'.
#pragma once

// Runs the screen until a call took place or the user returns with F3.
void make_a_call_screen();

// The message of a number that cannot be dialled.
constexpr const char* MSG_CANNOT_DIAL =
    "Can not dial the number you typed -- Please type another number.";

// 0 when the number can be dialled; 1 when not, with its message shown. A dialable number holds
// a digit or a keypad letter (Q on 7 and Z on 9 as keypads print them), and otherwise only what
// the line knows how to dial or to skip: * and #, the pauses "," and ";", and spaces, hyphens,
// parentheses, dots, slashes and "+" (kept where it leads the number, for a SIP line). A ":"
// (which would end the dialling without a word), a control character or a byte above 127 is
// refused.
int check_dial_number(const char* number);
