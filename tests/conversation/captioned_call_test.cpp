// A captioned call on the conversation screen against a scripted driver: the phrases the driver
// reads to the caption handler reach the other party's area, final words plain and joining the
// other party's words as keyed words do, partial words cyan after them and replaced as they
// change; nothing is read or shown with ZOR_CAPTIONS=off, from a driver without captions, or
// after the call has ended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "conversation/captioned_call.h"
#include "conversation/conversation_screen.h"
#include "conversation/spelling.h"
#include "conversation/text_call.h"
#include "conversation/transcript.h"
#include "state/counts.h"
#include "state/line_state.h"
#include "telephony/captions.h"
#include "telephony/line_rig.h"
#include "telephony/realtime_text.h"
#include "ui/screen.h"
#include "conversation_call.h"

namespace telephony_testing {
namespace {

// The transcript's line being built, as the checks below read it.
const int16_t& current_line = transcript_slot_being_built();

class CaptionedCall : public ScriptedDriverTest {
protected:
    void SetUp() override {
        ScriptedDriverTest::SetUp();
        unsetenv("ZOR_CAPTIONS");
        conversation_reset();
        respond = [this](uint8_t r, uint16_t, VoiceBlock& b) {
            if (r != sonakern::REQ_READ_CAPTION) return false;
            if (!with_captions) {
                b.status = sonakern::ST_BAD_REQUEST;
                return true;
            }
            b.status = 0;
            b.text.clear();
            uint16_t flags = sonakern::CAPTION_ON;
            uint16_t number = 0;
            if (!far.empty()) {
                flags |= sonakern::CAPTION_TEXT | (far.front().final ? sonakern::CAPTION_FINAL : 0);
                number = far.front().number;
                b.text = far.front().text;
                far.pop_front();
            }
            b.set_words({flags, number});
            return true;
        };
        open();
        clear_area(0, 24, 0, 79);
    }
    void TearDown() override {
        unsetenv("ZOR_CAPTIONS");
        conversation_reset();
        ScriptedDriverTest::TearDown();
    }
    // The far end's voice: phrases the driver has for the handler, read at the event.
    void said(std::vector<CaptionPhrase> phrases) {
        far.insert(far.end(), phrases.begin(), phrases.end());
        caption_handler();
    }
    std::string row(int r, int from = 7, int width = 73) {
        std::string s;
        for (int c = from; c < from + width; ++c) s.push_back(static_cast<char>(cell_char(r, c)));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // The attributes of a run of cells, which must all be the same.
    uint8_t attribute(int r, int from, size_t length) {
        const uint8_t a = cell_attr(r, from);
        for (size_t i = 0; i < length; ++i) EXPECT_EQ(cell_attr(r, from + static_cast<int>(i)), a) << r << "," << from + i;
        return a;
    }
    bool with_captions = true;
    std::deque<CaptionPhrase> far;
};

TEST_F(CaptionedCall, PhraseTextsBecomeCodePageText) {
    const struct {
        std::string utf8;
        std::string shown;
    } cases[] = {
        {"hello there", "hello there"},
        {"caf\xC3\xA9 \xE4\xB8\xAD", "caf\x82 ?"},          // é has a code page character, 中 none
        {"  two\t\n  words \x7F ", "two words"},               // controls and blank runs: one blank
        {"bad \xC3 \xFF \xC0\xAF \xED\xA0\x80 end", "bad ? ? ?? ??? end"},  // not UTF-8, overlong, surrogate
        {"\xE2\x82", "??"},                                      // cut short
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(caption_text(c.utf8), c.shown) << c.utf8;
}

TEST_F(CaptionedCall, PartialWordsFollowTheFinalWordsAndAreReplacedAsTheyChange) {
    start_captioned_call();
    ASSERT_TRUE(call_has_captions);
    something_said = false;
    // The phrase being spoken: cyan, replaced as it grows; it is not yet something said.
    said({{1, false, "hello"}});
    ASSERT_TRUE(event_flags & EV_CAPTION);
    ASSERT_TRUE(show_captions());
    EXPECT_EQ(row(16, 0), "Other: hello");
    EXPECT_EQ(attribute(16, 7, 5), ATTR_TEXT);
    said({{1, false, "hello how are"}});
    ASSERT_TRUE(show_captions());
    EXPECT_EQ(row(16), "hello how are");
    EXPECT_FALSE(something_said);
    EXPECT_TRUE(spelled_line.empty());
    // Its end: the final words are plain, the partial words are gone, and the next phrase's
    // partial words follow in the same reply.
    said({{1, true, "Hello, how are you?"}, {2, false, "I am"}});
    ASSERT_TRUE(show_captions());
    EXPECT_EQ(spelled_line, "Hello, how are you? ");
    EXPECT_TRUE(something_said);
    EXPECT_EQ(row(16), "Hello, how are you? I am");
    EXPECT_EQ(attribute(16, 7, 19), ATTR_PLAIN);
    EXPECT_EQ(attribute(16, 27, 4), ATTR_TEXT);
    // Phrase 2 changes; phrase 1's final text came while phrase 2 was spoken (a second
    // decoding), so phrase 2's partial words stay after it.
    said({{2, false, "I am calling"}});
    ASSERT_TRUE(show_captions());
    EXPECT_EQ(row(16), "Hello, how are you? I am calling");
    // The digits being keyed stay in sight after the partial words.
    std::strcpy(key_word, "43");
    show_other_area();
    EXPECT_EQ(row(16), "Hello, how are you? I am calling43");
    EXPECT_EQ(attribute(16, 39, 2), ATTR_HEADING);
    // A final phrase closes before the keyed word, which follows it once its star comes.
    said({{2, true, "I am calling about the car."}});
    ASSERT_TRUE(show_captions());
    EXPECT_EQ(spelled_line, "Hello, how are you? I am calling about the car. ");
    EXPECT_EQ(row(16), "Hello, how are you? I am calling about the car. 43");
    EXPECT_EQ(attribute(16, 7, 48), ATTR_PLAIN);
    std::memset(key_word, 0, sizeof key_word);
    // An empty final text ends its partial words and adds nothing.
    said({{3, false, "um"}, {3, true, ""}});
    ASSERT_TRUE(show_captions());
    EXPECT_EQ(row(16), "Hello, how are you? I am calling about the car.");
    EXPECT_TRUE(caption_partial.empty());
    // Nothing waiting: nothing to show.
    EXPECT_FALSE(show_captions());
}

TEST_F(CaptionedCall, LongWordsWrapAsKeyedWordsDoAndAPartialShowsItsNewestWords) {
    start_captioned_call();
    const std::string first = "one two three four five six seven eight nine ten eleven twelve";
    said({{1, true, first + " thirteen fourteen"}});
    ASSERT_TRUE(show_captions());
    // The final words wrap at their last blank within 70 characters.
    EXPECT_EQ(row(16), first);
    EXPECT_EQ(row(17), "thirteen fourteen");
    EXPECT_EQ(spelled_overflow, first);
    // A partial that does not fit after them: the line above goes into the transcript as the
    // other party's words, the final words take the upper row, the partial words the lower one.
    std::string partial;
    for (int i = 0; i < 30; ++i) partial += "word" + std::to_string(i) + " ";
    partial.pop_back();
    said({{2, false, partial}});
    ASSERT_TRUE(show_captions());
    EXPECT_EQ(row(16), "thirteen fourteen");
    EXPECT_EQ(attribute(16, 7, 17), ATTR_PLAIN);
    const std::string newest = row(17);
    EXPECT_LE(newest.size(), 70u);
    EXPECT_EQ(newest.substr(newest.size() - 6), "word29");
    EXPECT_EQ(partial.substr(partial.size() - newest.size()), newest);
    EXPECT_EQ(attribute(17, 7, newest.size()), ATTR_TEXT);
    EXPECT_NE(std::string(transcript_lines[current_line]).find("OTHER: " + first), std::string::npos);
}

TEST_F(CaptionedCall, TheStatusLineShowsCaptionsBesideTextCall) {
    respond = [this, inner = respond](uint8_t r, uint16_t d, VoiceBlock& b) {
        if (r == sonakern::REQ_READ_TEXT) {
            b.status = 0;
            b.set_words({sonakern::TEXT_CALL, 0});
            return true;
        }
        return inner(r, d, b);
    };
    start_text_call();
    start_captioned_call();
    unread_message_count = 12;  // the widest status line: "[12]" and "OFF"
    draw_conversation_screen();
    EXPECT_EQ(row(1, 36, 9), "Text Call");
    EXPECT_EQ(row(1, 47, 8), "Captions");
    EXPECT_EQ(attribute(1, 47, 8), ATTR_KEY);
    EXPECT_EQ(row(1, 45, 2), "");
    EXPECT_EQ(row(1, 55, 4), "");
    EXPECT_EQ(row(1, 59, 12), "Auto Answer:");
    unread_message_count = 0;
}

TEST_F(CaptionedCall, OffOrWithoutADriversCaptionsNothingIsAskedOrShown) {
    for (const bool off : {true, false}) {
        conversation_reset();
        driver->log.clear();
        if (off) {
            setenv("ZOR_CAPTIONS", "off", 1);
        } else {
            unsetenv("ZOR_CAPTIONS");
            with_captions = false;  // a driver that knows no request 42
        }
        start_captioned_call();
        EXPECT_FALSE(call_has_captions);
        EXPECT_EQ(sent(sonakern::REQ_READ_CAPTION).size(), off ? 0u : 1u);
        draw_conversation_screen();
        EXPECT_EQ(row(1, 47, 8), "");
        register_caption_handler();
        EXPECT_EQ(sent(sonakern::REQ_HANDLER).size(), off ? 0u : 1u);
    }
}

TEST_F(CaptionedCall, NothingThatComesAfterTheCallHasEndedIsShownOrKept) {
    start_captioned_call();
    said({{1, true, "Goodbye then."}, {2, false, "and one more"}});
    // The line is put back: what the handler read before is kept, but for the partial words.
    off_hook = 1;
    hang_up();
    said({{2, true, "and one more thing"}});
    end_captioned_call();
    EXPECT_EQ(spelled_line, "Goodbye then. ");
    EXPECT_TRUE(caption_partial.empty());
    EXPECT_EQ(row(16), "Goodbye then.");
    EXPECT_FALSE(call_has_captions);
    said({{3, true, "Still there?"}});
    EXPECT_FALSE(show_captions());
    EXPECT_EQ(spelled_line, "Goodbye then. ");
}

}  // namespace
}  // namespace telephony_testing
