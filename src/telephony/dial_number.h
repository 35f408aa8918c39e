// The telephone line's rule for a number it can dial, shared by the MAKE A CALL screen, the
// telephone directory and the emergency calls.
#pragma once

#include <string>

// The message of a number that cannot be dialled.
constexpr const char* MSG_CANNOT_DIAL =
    "Can not dial the number you typed -- Please type another number.";

// 0 when the number can be dialled; 1 when not, with its message shown. A dialable number holds
// a digit or a keypad letter (Q on 7 and Z on 9 as keypads print them), and otherwise only what
// the line knows how to dial or to skip: * and #, the pauses "," and ";", and spaces, hyphens,
// parentheses, dots, slashes and "+" (kept where it leads the number, for a SIP line). A ":"
// ends what is dialled (what stands before it must hold a digit or a letter); a control
// character or a byte above 127 is refused. A SIP address ("sip:" in any case, then user@host or user@host:port) is the one
// number whose colons belong to it: it is dialled whole, and the driver that calls it reads it
// strictly; here it only has to be printable text without blanks.
int check_dial_number(const char* number);

// Whether a number is a SIP address, leading blanks aside; the address without the blanks
// around it.
bool is_sip_number(const char* number);
std::string sip_number_text(const char* number);
