// Owner of the number check: which numbers the line can dial.
#include "telephony/dial_number.h"

#include <strings.h>

#include <cstring>

#include "ui/screen.h"

namespace {

// Characters a number may hold besides digits and letters: the keys * and #, the pauses, the
// colon that ends what is dialled, and layout that is not dialled ("+" leading a number is kept
// for a SIP line).
constexpr const char* DIAL_PUNCTUATION = "*#,; -()./+:";

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool dialable(const char* number) {
    bool keyed = false, colon = false;
    for (const char* p = number; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (is_letter(c) || is_digit(c)) {
            // Only what stands before the first colon is dialled.
            if (!colon) keyed = true;
        } else if (c == ':') {
            colon = true;
        } else if (!std::strchr(DIAL_PUNCTUATION, c)) {
            return false;
        }
    }
    return keyed;
}

// The blanks of the field around an address are not the address's; blanks inside it are.
bool sip_address_dialable(const char* address) {
    const std::string text = sip_number_text(address);
    if (text.size() <= 4 || text.find('@') == std::string::npos) return false;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c >= 127) return false;
    }
    return true;
}

}  // namespace

bool is_sip_number(const char* number) {
    while (*number == ' ') ++number;
    return strncasecmp(number, "sip:", 4) == 0;
}

std::string sip_number_text(const char* number) {
    std::string text(number);
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

int check_dial_number(const char* number) {
    while (*number == ' ') ++number;
    if (is_sip_number(number) ? sip_address_dialable(number) : dialable(number)) return 0;
    show_message(MSG_CANNOT_DIAL, ATTR_ERROR);
    return 1;
}
