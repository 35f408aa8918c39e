// A text call on the conversation screen against a scripted driver: the typing lines go out as
// they change (erasures for what was taken back, a line break when F6 has spoken them), and the
// far end's characters reach the other party's area as code page characters only.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "conversation/conversation_screen.h"
#include "conversation/spelling.h"
#include "conversation/text_call.h"
#include "telephony/line_rig.h"
#include "telephony/realtime_text.h"
#include "ui/form.h"
#include "ui/screen.h"
#include "conversation_call.h"

namespace telephony_testing {
namespace {

class TextCallTest : public ScriptedDriverTest {
protected:
    void SetUp() override {
        ScriptedDriverTest::SetUp();
        conversation_reset();
        respond = [this](uint8_t r, uint16_t, VoiceBlock& b) {
            if (r == sonakern::REQ_READ_TEXT) {
                b.status = 0;
                std::vector<uint16_t> w{static_cast<uint16_t>(text_call ? sonakern::TEXT_CALL : 0), 0};
                if (!far.empty()) {
                    w[1] = static_cast<uint16_t>(far.front().size());
                    for (uint16_t c : far.front()) w.push_back(c);
                    far.pop_front();
                }
                b.word_count = 0;
                for (uint16_t x : w) b.words[b.word_count++] = x;
                return true;
            }
            if (r == sonakern::REQ_SEND_TEXT) {
                b.status = text_call ? 0 : sonakern::ST_FAILURE;
                return true;
            }
            return false;
        };
        open();
        form.count = 2;
        type("", "");
    }
    void TearDown() override {
        conversation_reset();
        ScriptedDriverTest::TearDown();
    }
    // The typing lines as the user left them, the cursor after the last character typed.
    void type(const char* line1, const char* line2, int cursor = -1) {
        form.set_field(0, 19, 5, 75, line1, true);
        form.set_field(1, 20, 0, 80, line2);
        form.current = static_cast<int16_t>(*line2 ? 1 : 0);
        form.cursor = static_cast<int16_t>(cursor >= 0 ? cursor : static_cast<int>(std::strlen(*line2 ? line2 : line1)));
    }
    // What went to the driver as text since the last look.
    std::u32string sent_text() {
        std::u32string out;
        for (auto& s : sent(sonakern::REQ_SEND_TEXT))
            for (uint16_t w : s.words) out.push_back(w);
        driver->log.clear();
        return out;
    }
    bool text_call = true;
    Form form;  // the typing lines
    std::deque<std::vector<uint16_t>> far;
};

TEST_F(TextCallTest, TheTypingLinesGoOutAsTheyChange) {
    start_text_call();
    ASSERT_TRUE(call_has_text);
    struct Step {
        const char* line1;
        const char* line2;
        int cursor;
        std::u32string sent;
    };
    const std::string full(75, 'x');
    const std::vector<Step> steps = {
        {"hello", "", -1, U"hello"},
        {"help", "", -1, U"\u0008\u0008p"},       // "lo" taken back, "p" typed
        {"help ", "", 5, U" "},                    // a space at the end goes out as typed
        {"help me", "", -1, U"me"},
        {"hXelp me", "", 2, U"\u0008\u0008\u0008\u0008\u0008\u0008Xelp me"},  // typed in the middle
        {full.c_str(), "y", -1, U""},              // the second line: below, with the first
        {"", "", 0, U""},
    };
    driver->log.clear();
    for (size_t i = 0; i < steps.size(); ++i) {
        type(steps[i].line1, steps[i].line2, steps[i].cursor);
        if (i == 5) {
            send_typing_changes(form);
            std::u32string got = sent_text();
            EXPECT_EQ(got.substr(got.size() - 76), std::u32string(75, U'x') + U"y");
            continue;
        }
        if (i == 6) {
            // F6 spoke the lines and emptied them: the far end's line ends, nothing is erased.
            end_sent_line(form);
            EXPECT_EQ(sent_text(), U"\u2028");
            continue;
        }
        send_typing_changes(form);
        EXPECT_EQ(sent_text(), steps[i].sent) << i;
    }
}

TEST_F(TextCallTest, ACallWithoutTextSendsNothing) {
    text_call = false;
    start_text_call();
    EXPECT_FALSE(call_has_text);
    type("hello", "");
    send_typing_changes(form);
    EXPECT_TRUE(sent(sonakern::REQ_SEND_TEXT).empty());
}

TEST_F(TextCallTest, TheFarEndsTextShowsAsCodePageCharactersOnly) {
    start_text_call();
    far = {{'a', 0x00E9, 0x4E2D}, {0x0008, 'b'}, {0xFFFD}, {'!'}};
    for (int i = 0; i < 4; ++i) text_handler();
    ASSERT_TRUE(event_flags & EV_TEXT);
    something_said = false;
    ASSERT_TRUE(show_far_text());
    // é has a code page character; a character it has none for shows as "?", the loss mark as
    // a black square, the erasure took the "?" back.
    EXPECT_EQ(spelled_line, "a\x82" "b\xFE!");
    EXPECT_TRUE(something_said);
    EXPECT_TRUE(far_line_open);
    EXPECT_EQ(cell_char(16, 7), 'a');
    EXPECT_EQ(cell_char(16, 9), 'b');
    // The line break ends the line: it leaves the other party's area.
    far = {{0x2028}};
    text_handler();
    ASSERT_TRUE(show_far_text());
    EXPECT_TRUE(spelled_line.empty());
    EXPECT_FALSE(far_line_open);
    EXPECT_EQ(cell_char(16, 7), ' ');
}

}  // namespace
}  // namespace telephony_testing
