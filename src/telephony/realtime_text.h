// Real-time text on a call that carries it: the far end's characters, read by the text handler
// on the driver's event thread and taken by the main line, and the user's characters, sent to
// the driver as they are typed. Characters are Unicode code points with the driver's three
// marks (erase, line break, lost).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The driver's three marks, as the text taken and sent carries them.
constexpr char32_t TEXT_MARK_ERASE = 0x0008;  // erases the character before
constexpr char32_t TEXT_MARK_LINE = 0x2028;   // breaks the line
constexpr char32_t TEXT_MARK_LOST = 0xFFFD;   // text was lost on the way

// Owner: telephony/realtime_text.cpp.
extern std::atomic<bool> call_has_text;  // the call in progress carries real-time text
extern std::atomic<bool> call_is_tty;    // its far end is a text telephone (TTY)

// The handler the driver calls when the far end typed: reads what waits and raises EV_TEXT.
void text_handler();
void register_text_handler();
// Asks the driver whether the call carries text (call_has_text follows).
bool check_call_text();
// What the far end typed since the last take, at most `limit` characters (the rest waits).
std::u32string take_far_text(size_t limit);
// Characters the user typed, erased (TEXT_MARK_ERASE) or ended with a line break (TEXT_MARK_LINE).
void send_text(const std::u32string& text);

void realtime_text_reset();
