// Text helpers shared by every screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

int is_blank(const char* text);  // 1 when every character is a space (or the text is empty)
void trim_leading(char* text);
void trim_trailing(char* text);
// Copies text into a field of `width` characters, padded with spaces and zero-terminated
// (the destination holds width + 1 bytes).
void pad_copy(char* dest, const char* text, int width);
// Pads a zero-terminated text with spaces, in place, to `width` characters.
void pad_to(char* text, int width);
// The text (up to its zero, never past `width` characters) without its leading and trailing
// spaces.
std::string trimmed(const char* text, size_t width = SIZE_MAX);
