// The dialable-number check as a table: what passes, what is refused, and the message line after
// each.
#include <string>

#include "conversation/make_a_call_screen.h"
#include "support/rig.h"
#include "ui/screen.h"

namespace {

using CheckDialNumber = testing_rig::Rig;

struct Case {
    const char* what;
    std::string number;
    int expected;
};

TEST_F(CheckDialNumber, AcceptsWhatTheLineDialsAndRefusesTheRest) {
    const Case cases[] = {
        {"digits", "5551234", 0},
        {"hyphens", "1-800-555-1212", 0},
        {"keypad letters", "1-800-FLOWERS", 0},
        {"lower-case letters", "1-800-flowers", 0},
        {"parentheses, dots and spaces", "(555) 123.4567", 0},
        {"an outside line and a pause", "9,5550100", 0},
        {"a long-distance service pause", "10288;5551234", 0},
        {"star and hash around digits", "*67 5551234#", 0},
        {"padded as the field holds it", "5551234                      ", 0},
        {"a Q (dialled as 7)", "555-QUIT", 0},
        {"a lower-case z (dialled as 9)", "555 zoo", 0},
        {"a Z after good digits", "5551234Z", 0},
        {"an international number", "+44 20 7946 0000", 0},
        {"a slash", "020/7946-0000", 0},
        {"only a plus and a slash", "+/", 1},
        {"only spaces", "                             ", 1},
        {"empty", "", 1},
        {"only punctuation", "*#-(),;", 1},
        {"a colon, before which it is dialled", "555:1234", 0},
        {"nothing before the colon", ":5551234", 1},
        {"only layout before the colon", "-( ):5551234", 1},
        {"a tab", "555\t1234", 1},
        {"an escape", "555\x1b[1i", 1},
        {"a byte above 127", "555\x81" "1234", 1},
        {"a colon after a plus", "+1:5551234", 0},
        {"another sign after the colon", "555:12!4", 1},
        {"a carriage return", "+1555\r1234", 1},
        {"a SIP address, its colons its own", "sip:bob@192.0.2.7:5062", 0},
        {"a SIP address in capitals, padded", "  SIP:Bob@example.org        ", 0},
        {"a SIP address to an IPv6 host", "sip:bob@[fd00::2]:5070", 0},
        {"a SIP address without a host", "sip:bob", 1},
        {"only the scheme", "sip:", 1},
        {"a SIP address with a blank inside", "sip:bob @example.org", 1},
        {"a SIP address with a line break", "sip:bob@example.org\r\nVia: x", 1},
    };
    for (const Case& c : cases) {
        show_message(" ", ATTR_EDIT);
        EXPECT_EQ(check_dial_number(c.number.c_str()), c.expected) << c.what;
        const std::string line = console->row_text(22);
        if (c.expected) {
            EXPECT_NE(line.find(MSG_CANNOT_DIAL), std::string::npos) << c.what;
            EXPECT_EQ(cell_attr(22, 8), ATTR_ERROR) << c.what;
        } else {
            EXPECT_EQ(line, std::string(80, ' ')) << c.what;
        }
    }
}

}  // namespace
