// Dialling: what the line makes of a dial string, and what the far end of the simulated line
// receives for it, as the number called and as keys dialled during a call.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "sonakern/media/dialing.h"

namespace sonakern::testing {
namespace {

TEST(Dialing, LettersLayoutAndPauses) {
    struct Case {
        std::string dialled;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"5551234", {"5551234"}},
        {"1-800-FLOWERS", {"18003569377"}},
        {"1-800-flowers", {"18003569377"}},
        {"(212) 555.0100", {"2125550100"}},
        {"abc def ghi jkl mno pqrs tuv wxyz", {"222" "333" "444" "555" "666" "7777" "888" "9999"}},
        {"*70,#1", {"*70", "#1"}},
        {"9,5550100", {"9", "5550100"}},
        {"9;10288,1 555 0100", {"9", "10288", "15550100"}},
        {"55,,5", {"55", "", "5"}},
        {"123:456", {"123"}},
        {std::string("12\0" "34", 5), {"12"}},
        {":", {""}},
        {"", {""}},
        {"1!?\x01\x7f" "2", {"12"}},  // stray characters dial nothing
        {"+44 20 7946 0000", {"+442079460000"}},  // a leading + stays for SIP
        {"1+2/3", {"123"}},                         // elsewhere + and / are layout
        {"9,+1 212", {"9", "+1212"}},
        {"QUIZ zoo", {"7849" "966"}},
        {"1-800-555-0100-2345-6789-0123-4", {"18005550100234567890123" "4"}},
    };
    for (const Case& c : cases) EXPECT_EQ(dial_parts(c.dialled), c.parts) << c.dialled;
    EXPECT_EQ(keypad_digit('Q'), '7');
    EXPECT_EQ(keypad_digit('z'), '9');
    EXPECT_EQ(keypad_digit('5'), 0);
    EXPECT_EQ(keypad_digit('\xe9'), 0);
}

// The number the far-end phone rings with, and the keys it receives in the call, for what the
// program dials in one request.
TEST(Dialing, WhatTheFarEndReceives) {
    struct Case {
        const char* number;  // dialled after the outside line
        const char* ring;
        std::vector<std::string> in_call;  // dial strings sent during the call
        std::vector<std::string> digits;   // DIGITS lines the phone receives
    };
    const std::vector<Case> cases = {
        {"1-800-FLOWERS:", "RING 18003569377", {"1-2(3)*#:"}, {"DIGITS 123*#"}},
        {"1 (800) 555-0100 x 2345 6789 0123:", "RING 18005550100923456789012" "3", {}, {}},
        {"9,555 1234:", "RING 5551234", {"5,6"}, {"DIGITS 5", "DIGITS 6"}},
        {"5551234:99", "RING 5551234", {"ext.42:"}, {"DIGITS 39842"}},
    };
    for (const Case& c : cases) {
        Harness h;
        ScriptPhone& phone = h.connect_phone();
        h.open_driver();
        h.dial_out(c.number);
        EXPECT_EQ(phone.expect("RING"), c.ring) << c.number;
        phone.send("ANSWER");
        EXPECT_EQ(h.detect(75, 70, 1, 1), RESULT_ANSWERED) << c.number;
        for (const auto& s : c.in_call) {
            int64_t start = h.daemon->now_ms();
            EXPECT_TRUE(h.dial(s)) << s;
            // Each "," holds the dialling for two seconds.
            int64_t pauses = std::count(s.begin(), s.end(), ',');
            EXPECT_GE(h.daemon->now_ms() - start, 2000 * pauses) << s;
        }
        for (const auto& d : c.digits) EXPECT_EQ(phone.expect("DIGITS"), d) << c.number;
        h.hang_up();
    }
}

}  // namespace
}  // namespace sonakern::testing
