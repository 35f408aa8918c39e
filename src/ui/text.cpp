// Text helpers.
#include "ui/text.h"

#include <cstring>
#include <string_view>

int is_blank(const char* text) {
    for (; *text; ++text)
        if (*text != ' ') return 0;
    return 1;
}

void trim_leading(char* text) {
    size_t skip = 0;
    while (text[skip] == ' ') ++skip;
    if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void trim_trailing(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

void pad_copy(char* dest, const char* text, int width) {
    int i = 0;
    for (; i < width && text[i]; ++i) dest[i] = text[i];
    for (; i < width; ++i) dest[i] = ' ';
    dest[width] = 0;
}

void pad_to(char* text, int width) {
    int n = static_cast<int>(std::strlen(text));
    for (; n < width; ++n) text[n] = ' ';
    text[width] = 0;
}

std::string trimmed(const char* text, size_t width) {
    const std::string_view s(text, strnlen(text, width));
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}
