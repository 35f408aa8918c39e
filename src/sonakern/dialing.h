// What the line dials for a dial string. Letters dial as their keypad digits (2 abc, 3 def,
// 4 ghi, 5 jkl, 6 mno, 7 pqrs, 8 tuv, 9 wxyz, either case); spaces, hyphens, parentheses,
// dots and slashes are layout and dial nothing, and so is a "+" except at the start of a part,
// where it stays for a SIP line to call the number in international form (+44...); "," and ";" are pauses between the parts of the string;
// ":" (or a zero byte) ends it. Every line backend dials through this one reading, except for a
// SIP address, which only the SIP line calls.
#pragma once

#include <string>
#include <vector>

namespace sonakern {

// Whether a dial string is a SIP address ("sip:" in any case, then the address): the whole
// string is the address, dialled as one, with none of the reading below.
bool is_sip_address(const std::string& dial_string);

// The keypad digit of a letter, or 0 when `c` is not a letter.
char keypad_digit(char c);

// The keys of a part without its leading "+" (what a line other than SIP dials).
std::string without_plus(const std::string& part);

// The keys (0-9 * #, and a leading +) of a dial string, part by part: a part ends at each "," or ";" and at the
// end. Parts left empty by pauses next to each other stay, so that each pause keeps its time.
std::vector<std::string> dial_parts(const std::string& dial_string);

}  // namespace sonakern
