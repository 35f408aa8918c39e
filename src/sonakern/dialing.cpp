// Dial strings read as the keys a line sends.
#include "sonakern/dialing.h"

#include <strings.h>

#include <cctype>

namespace sonakern {

bool is_sip_address(const std::string& dial_string) {
    return dial_string.size() >= 4 && strncasecmp(dial_string.c_str(), "sip:", 4) == 0;
}

char keypad_digit(char c) {
    static const char digits[] = "22233344455566677778889999";  // a..z
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalpha(u) || u >= 0x80) return 0;
    return digits[std::tolower(u) - 'a'];
}

std::string without_plus(const std::string& part) {
    return !part.empty() && part[0] == '+' ? part.substr(1) : part;
}

std::vector<std::string> dial_parts(const std::string& dial_string) {
    std::vector<std::string> parts(1);
    for (char ch : dial_string) {
        if (ch == ':' || ch == '\0') break;
        if (ch == ',' || ch == ';') {
            parts.emplace_back();
        } else if ((ch >= '0' && ch <= '9') || ch == '*' || ch == '#') {
            parts.back() += ch;
        } else if (char d = keypad_digit(ch)) {
            parts.back() += d;
        } else if (ch == '+' && parts.back().empty()) {
            parts.back() += ch;  // the international prefix of a number, for a SIP line
        }
        // Anything else (spaces, "-", "(", ")", ".", "/", a "+" inside) is layout.
    }
    return parts;
}

}  // namespace sonakern
