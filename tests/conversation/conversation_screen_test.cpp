// Whole conversations on the screen, with a far-end phone in virtual time: what the other party
// keys appears under "Other: ", typed text is spoken on F6, the conversation is saved only when
// something was said, an automatic call ends after a minute of silence, an emergency call is left
// at once with F3 or F4, and a second ring does not open the incoming-call screen.
#include <gtest/gtest.h>

#include <cstring>

#include "conversation/conversation_screen.h"
#include "conversation/transcript.h"
#include "live_call.h"
#include "platform/keyboard.h"
#include "state/lists.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "ui/form.h"

namespace conversation_testing {
namespace {

using platform::KB_ALT_F10;
using platform::KB_ENTER;
using platform::key_f;

class Screen : public LiveCall {
protected:
    // The far end answers and skips the introduction; then it keys `keys` (if any).
    void answer_and_skip(const std::string& keys = "") {
        far_end({{"RING", "ANSWER"},
                 {"then the 2 button.", "KEY 0#"},
                 {"We can start to talk now.", keys.empty() ? "" : "KEY " + keys}});
    }
    bool screen_showed(const std::string& text) {
        return seen_on_row22.find(text) != std::string::npos;
    }
    void watch_row22() {
        const auto inner = console->on_wait;
        console->on_wait = [this, inner](int64_t t) {
            const std::string row = console->row_text(22);
            if (seen_on_row22.find(row) == std::string::npos) seen_on_row22 += row + "\n";
            return inner(t);
        };
    }
    std::string seen_on_row22;
};

TEST_F(Screen, AConversationWithNothingSaidIsNotOfferedForSaving) {
    watch_row22();
    answer_and_skip();
    user_presses_after("We can start to talk now.", KB_ALT_F10);
    EXPECT_EQ(dial(), 1);
    EXPECT_FALSE(screen_showed("save this conversation"));
    EXPECT_TRUE(screen_showed("Please Wait"));
    EXPECT_FALSE(exists_on_drive("!LAST.CNV"));
    EXPECT_EQ(off_hook, 0);
}

TEST_F(Screen, BothSidesAreShownSpokenAndSavedUnderAName) {
    answer_and_skip("43556*");
    // 86 characters: the text runs on to the second typing line and is spoken as one.
    const std::string text =
        "Hello Sam it is good to hear from you and I hope that you are fine this fine morning ok";
    user_types_when(16, "Hello", typed(text));
    user_types_when(20, "morning ok", {key_f(6)});
    user_presses_after("this fine morning ok.", KB_ALT_F10);
    user_types_when(22, "save this conversation", typed("y"));
    user_types_when(20, "Filename:", typed("Talk1"));
    user_types_when(20, "Talk1", {key_f(10)});
    EXPECT_EQ(dial(), 1);
    EXPECT_NE(words_heard().find(text + "."), std::string::npos) << words_heard();
    // One text: the words of both lines went out in one speak request after the introduction.
    int with_both = 0;
    for (const auto& s : driver->sent())
        if (s.request == sonakern::REQ_SPEAK && s.text.find("Hello") != std::string::npos &&
            s.text.find("ok") != std::string::npos)
            ++with_both;
    EXPECT_EQ(with_both, 1);
    const std::string file = file_text("TALK1.CNV");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.size() % 79, 0u);
    EXPECT_NE(file.find("OTHER: Hello"), std::string::npos);
    EXPECT_NE(file.find("ME: Hello Sam it is good"), std::string::npos);
    EXPECT_NE(file.find("ZOR: OK. We can start to talk now."), std::string::npos) << file;
    EXPECT_EQ(conversation_count, 1);
    SlotText slot;
    read_slot(FIRST_CONVERSATION_SLOT, slot);
    EXPECT_STREQ(slot.name, "Talk1");
    EXPECT_FALSE(exists_on_drive("!LAST.CNV"));
}

TEST_F(Screen, AnAutomaticCallEndsAfterAMinuteWithoutKeysAndKeepsTheMessage) {
    std::strcpy(auto_answer_message, "Pat is out.");
    call_state = AUTO_ANSWER;
    far_end({{"TONE", ""}, {"TONE", ""}});
    // The caller keys a number 30 seconds after the tone: the minute starts again from there.
    int64_t tone_at = -1, key_at = -1;
    const auto inner = console->on_wait;
    console->on_wait = [&, inner](int64_t t) {
        if (tone_at < 0 && next_reply >= 1) tone_at = daemon->now_ms();
        if (tone_at >= 0 && key_at < 0 && daemon->now_ms() - tone_at >= 30000) {
            phone->send("KEY 5551234");
            key_at = daemon->now_ms();
        }
        return inner(t);
    };
    join();
    const int64_t ended = daemon->now_ms();
    ASSERT_GE(key_at, 0);
    EXPECT_GE(ended - key_at, 60000);
    EXPECT_LE(ended - key_at, 66000);
    EXPECT_NE(words_heard().find("Pat is out. Please leave your phone number, at the sound of the "
                                 "tone. To leave your number, press the buttons"),
              std::string::npos)
        << words_heard();
    EXPECT_EQ(message_count, 1);
    EXPECT_EQ(unread_message_count, 1);
    const std::string file = file_text("AUTO__00.ANS");
    EXPECT_NE(file.find("OTHER: 5551234"), std::string::npos) << file;
    EXPECT_NE(file.find("ZOR: Hello." + std::string(66, ' ') + "\r\nZOR: Pat is out."), std::string::npos) << file;
}

TEST_F(Screen, F3OrF4LeavesAnEmergencyCallAtOnce) {
    for (uint16_t key : {key_f(3), key_f(4)}) {
        std::strcpy(emergency_calls[0].message, "Help.");
        call_state = EMERGENCY;
        phone->lines().clear();
        lines_read = 0;
        // After the first pass: the passes still to come are not spoken.
        far_end({{"RING", "ANSWER"}});
        user_presses_after("Help.", key);
        EXPECT_EQ(place_call("5551234"), 1);
        const std::string heard = words_heard();
        size_t passes = 0;
        for (size_t at = heard.find("Help."); at != std::string::npos; at = heard.find("Help.", at + 1))
            ++passes;
        EXPECT_GE(passes, 1u);
        EXPECT_LE(passes, 2u) << heard;
        EXPECT_EQ(off_hook, 0);
        EXPECT_FALSE(exists_on_drive("!LAST.CNV"));
        phone->send("HANGUP");
    }
}

int incoming_screens = 0;

TEST_F(Screen, ASecondRingDuringTheConversationIsIgnored) {
    incoming_screens = 0;
    incoming_call_handler = [] { ++incoming_screens; };
    answer_and_skip();
    bool rang = false;
    const auto inner = console->on_wait;
    console->on_wait = [&, inner](int64_t t) {
        if (!rang && replies_done() && !intro_in_progress) {
            set_event(EV_RING);
            rang = true;
        }
        return inner(t);
    };
    user_presses_after("We can start to talk now.", KB_ALT_F10);
    EXPECT_EQ(dial(), 1);
    EXPECT_TRUE(rang);
    EXPECT_EQ(incoming_screens, 0);
    EXPECT_EQ(call_state & RING_SCREEN, 0);
    incoming_call_handler = nullptr;
}

TEST_F(Screen, TheHangUpNoticeStandsWhileTheUserGoesOnTyping) {
    far_end({{"RING", "ANSWER"},
             {"then the 2 button.", "KEY 0#"},
             {"We can start to talk now.", "HANGUP POSSIBLE"}});
    // After the other side hung up the user still types; nothing typed is lost to the notice.
    user_types_when(22, "may have Hung Up", typed("are you there"));
    user_types_when(19, "are you there", {KB_ALT_F10});
    watch_row22();
    EXPECT_EQ(dial(), 1);
    EXPECT_TRUE(typing.empty());
    EXPECT_TRUE(screen_showed("* The other person may have Hung Up. *"));
    EXPECT_NE(console->row_text(19).find("are you there"), std::string::npos);
}

}  // namespace
}  // namespace conversation_testing

namespace conversation_testing {
namespace {

TEST_F(Screen, AnAnswerThatCannotTakeTheLineHoldsNoConversation) {
    // F10 still waiting in the keyboard abandons going off hook: no conversation on hook.
    phone->send("CALL");
    while (!(event_flags & EV_RING)) platform::clock().slept(step_ms);
    clear_event(EV_RING);
    // F10 pressed while the program takes the line.
    console->script.push_back(key_f(10));
    call_state |= INCOMING;
    open_transcript();
    run_conversation();
    delete_transcript();
    line_idle();
    // The line was taken and put back at once; nothing was said on it.
    EXPECT_EQ(off_hook, 0);
    EXPECT_TRUE(phone_heard("HANGUP", 200));
    EXPECT_EQ(words_heard(), "");
    EXPECT_FALSE(intro_in_progress);
    EXPECT_EQ(call_state & RING_SCREEN, 0);
}

}  // namespace
}  // namespace conversation_testing

namespace conversation_testing {
namespace {

TEST_F(Screen, PageUpAndDownMoveTheWindowThroughTheFile) {
    // The other party keys enough words for 30 lines of the transcript, a word at a time.
    answer_and_skip();
    std::vector<std::string> seen;
    const auto inner = console->on_wait;
    bool paged = false;
    int keyed = 0;
    console->on_wait = [&, inner](int64_t t) {
        if (replies_done() && !intro_in_progress && keyed < 330) {
            phone->send("KEY 43556*");
            ++keyed;
        }
        if (!paged && line_count >= 30) {
            paged = true;
            console->script.insert(console->script.end(),
                                   {key_f(7), key_f(7), key_f(7), key_f(8), key_f(9), KB_ALT_F10});
        }
        if (paged) seen.push_back(std::to_string(view_bottom) + ":" + console->text(3, 2, 10));
        return inner(t);
    };
    user_types_when(22, "save this conversation", typed("n"));
    EXPECT_EQ(dial(), 1);
    // From the newest line back 10 at a time, never above the first line, then forward again.
    std::vector<std::string> bottoms;
    for (const auto& s : seen) {
        const std::string b = s.substr(0, s.find(':'));
        if (bottoms.empty() || bottoms.back() != b) bottoms.push_back(b);
    }
    ASSERT_GE(bottoms.size(), 5u);
    const int newest = std::stoi(bottoms[0]);
    EXPECT_EQ(std::stoi(bottoms[1]), newest - 10);
    EXPECT_EQ(std::stoi(bottoms[2]), std::max(newest - 20, 11));
    // A third Page Up at the top changes nothing; Page Down goes 10 forward, F9 to the newest.
    EXPECT_EQ(std::stoi(bottoms[3]), 21);
    EXPECT_EQ(std::stoi(bottoms[4]), newest);
    // At the top the window begins with the first line, read back from the file.
    bool top_shown = false;
    for (const auto& s : seen)
        if (s.rfind("11:", 0) == 0) top_shown |= s.substr(3) == "ZOR: Hello";
    EXPECT_TRUE(top_shown);
}

}  // namespace
}  // namespace conversation_testing

namespace conversation_testing {
namespace {

// The far end keys over the user's text: what it did not hear goes back into the typing lines
// with a word on the message line, Say Again repeats only what it heard, and F6 says the rest.
TEST_F(Screen, ACutOffTextSaysWhatWasNotSpokenAndSayAgainRepeatsOnlyWhatWasHeard) {
    answer_and_skip();
    watch_row22();
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    user_types_when(24, "F6=Say \"GA\"", typed(text));
    user_types_when(19, "eleven twelve", {key_f(6)});
    bool keyed = false;
    look = [&] {
        if (!keyed && words_heard().find("one two three") != std::string::npos) {
            phone->send("KEY 43556*");
            keyed = true;
        }
    };
    user_types_when(22, "Not spoken: press F6 to say the rest.", {key_f(2)});
    user_presses_after("one two three one two three.", key_f(6));
    user_presses_after("twelve.", KB_ALT_F10);
    user_types_when(22, "save this conversation", typed("n"));
    EXPECT_EQ(dial(), 1);
    const std::string heard = words_heard();
    EXPECT_TRUE(screen_showed("Not spoken: press F6 to say the rest.")) << seen_on_row22;
    // Heard as far as the far end let it, again with F2, and its rest with F6, each once.
    const size_t again = heard.find("one two three one two three.");
    ASSERT_NE(again, std::string::npos) << heard;
    const size_t rest = heard.find("eleven twelve.", again);
    ASSERT_NE(rest, std::string::npos) << heard;
    EXPECT_EQ(heard.find("eleven", rest + 1), std::string::npos) << heard;
    EXPECT_EQ(heard.substr(again, rest - again).find("one two three four five six seven eight nine ten eleven"),
              std::string::npos)
        << heard;
}

}  // namespace
}  // namespace conversation_testing

namespace conversation_testing {
namespace {

// The first ring is reported at once after the dialling: "Calling <number> ..." still stands
// long enough to be read before the ring's notice replaces it.
TEST_F(Screen, CallingTheNumberStandsUntilItHasBeenRead) {
    far_end({{"RING", ""}, {"then the 2 button.", "KEY 0#"}, {"We can start to talk now.", ""}});
    int64_t first = -1, last = -1;
    bool ringing_after = false;
    look = [&] {
        const std::string row = console->row_text(22);
        if (row.find("Calling 5551234 ...") != std::string::npos) {
            if (first < 0) first = daemon->now_ms();
            last = daemon->now_ms();
        } else if (first >= 0 && row.find("The telephone is RINGING.") != std::string::npos) {
            ringing_after = true;
            phone->send("ANSWER");
        }
    };
    user_presses_after("We can start to talk now.", KB_ALT_F10);
    EXPECT_EQ(dial(), 1);
    ASSERT_GE(first, 0);
    EXPECT_GE(last - first, 1500);
    EXPECT_TRUE(ringing_after);
}

}  // namespace
}  // namespace conversation_testing

namespace conversation_testing {
namespace {

// The other phone hangs up: the save question is asked at once, and why the call ended stands
// above it while it is asked (never alone on the message line first, keeping the question back).
TEST_F(Screen, TheOtherPhoneEndingTheCallIsSaidWithTheSaveQuestion) {
    answer_and_skip("43556*");
    watch_row22();
    bool hung_up = false;
    std::string above_question;
    look = [&] {
        if (!hung_up && console->row_text(16).find("Hello") != std::string::npos) {
            phone->send("HANGUP");
            hung_up = true;
        }
        if (above_question.empty() && console->row_text(22).find("save this conversation") != std::string::npos)
            above_question = console->row_text(18);
    };
    user_types_when(22, "save this conversation", typed("n"));
    EXPECT_EQ(dial(), 1);
    EXPECT_NE(above_question.find("The call was ended by the other phone."), std::string::npos)
        << above_question;
    EXPECT_EQ(seen_on_row22.find("The call was ended by the other phone."), std::string::npos)
        << seen_on_row22;
    EXPECT_NE(seen_on_row22.find("save this conversation"), std::string::npos) << seen_on_row22;
}

}  // namespace
}  // namespace conversation_testing
