// The introductions driven by a far-end phone in virtual time: every course of the scripts as the
// hearing party answers, stays silent, skips, or is the wrong person, leaving a message, the user
// hanging up, a user who can hear, and an emergency call's three passes.
#include <gtest/gtest.h>

#include <cstring>

#include "conversation/conversation_screen.h"
#include "conversation/introduction.h"
#include "live_call.h"
#include "platform/keyboard.h"
#include "state/lists.h"

namespace conversation_testing {
namespace {

using platform::KB_ALT_F10;
using platform::KB_ENTER;
using platform::key_f;

constexpr const char* STEP_0 =
    "This is Pat Lee. You and I are talking, with the help of an OXU Personal Computer, because I "
    "have a hearing and speech impairment. To talk to me, you will have to press the buttons on "
    "your touch-tone telephone. I am trying to reach Sam Jones. If you are Sam Jones, please press "
    "the star button, and then the 1 button. If you are not Sam Jones, press the star button, and "
    "then the 2 button.";
constexpr const char* INSTRUCTIONS =
    "To talk to me, spell your words, by pressing the buttons on your telephone. Use the star "
    "button to put spaces between your words, just as you would use the space bar on a "
    "typewriter. Press the star button two times at the end of a sentence, or a question. If you "
    "understand how to talk to me, press the star button now. If you don't press the star button, "
    "I will repeat what I have said.";
constexpr const char* CLOSING =
    "Please remember, I must type the words the computer will say. You will hear a clicking sound "
    "while I type. If you need help at any time, tell me. We can start to talk now.";

class Introduction : public LiveCall {
protected:
    std::string heard() { return words_heard(); }
    bool heard_text(const std::string& text) { return heard().find(text) != std::string::npos; }
    void decline_saving() { user_types_when(22, "save this conversation", typed("n")); }
};

TEST_F(Introduction, TheRightPersonThenTheInstructionsThenTheFreeConversation) {
    far_end({{"RING", "ANSWER"},
             {"then the 2 button.", "KEY *1"},
             {"I will repeat what I have said.", "KEY *"},
             {"We can start to talk now.", "KEY 43556*"}});
    user_types_when(16, "Hello", typed("Hi there"));
    user_types_when(19, "Hi there", {key_f(6)});
    decline_saving();
    user_presses_after("Hi there", KB_ALT_F10);
    EXPECT_EQ(dial(), 1);
    EXPECT_TRUE(heard_text(STEP_0)) << heard();
    EXPECT_TRUE(heard_text(INSTRUCTIONS)) << heard();
    EXPECT_TRUE(heard_text(CLOSING)) << heard();
    EXPECT_TRUE(heard_text("Hi there")) << heard();
    EXPECT_FALSE(heard_text("Are you Sam Jones?"));
}

TEST_F(Introduction, SilenceRepeatsTheStepInFullerWords) {
    far_end({{"RING", "ANSWER"}, {"then the 2 button.", ""}, {"then the 2 button.", "KEY 0#"},
             {"We can start to talk now.", ""}});
    user_presses_after("We can start to talk now.", KB_ALT_F10);
    EXPECT_EQ(dial(), 1);
    EXPECT_TRUE(heard_text(std::string(STEP_0) + " This is Pat Lee.")) << heard();
    EXPECT_TRUE(heard_text("I am trying to reach Sam Jones. Are you Sam Jones? If the answer is "
                           "yes, please press the star button, which is usually found in the lower "
                           "left corner of the telephone key pad, and then press the 1 button."))
        << heard();
    // 0 then # skipped to the start of the free conversation.
    EXPECT_TRUE(heard_text("2 button. OK. We can start to talk now.")) << heard();
}

TEST_F(Introduction, ZeroThenHashSkipsAtAnyPoint) {
    // In the instructions, after the first words were answered.
    far_end({{"RING", "ANSWER"},
             {"then the 2 button.", "KEY *1"},
             {"I will repeat what I have said.", "KEY 0#"},
             {"We can start to talk now.", ""}});
    user_presses_after("We can start to talk now.", KB_ALT_F10);
    EXPECT_EQ(dial(), 1);
    EXPECT_TRUE(heard_text("I will repeat what I have said. OK. We can start to talk now.")) << heard();
    EXPECT_FALSE(heard_text("Please remember"));
    EXPECT_FALSE(intro_in_progress);
}

TEST_F(Introduction, TheWrongPersonCallsThePersonAndTheProgramHolds) {
    far_end({{"RING", "ANSWER"},
             {"then the 2 button.", "KEY *2"},
             {"If not, press the star button, and then the 2 button.", "KEY *1"},
             {"I will wait.", ""},
             {"Please press the star button, and we can talk.", "KEY *"},
             {"then the 2 button.", "KEY 0#"},
             {"We can start to talk now.", ""}});
    user_presses_after("We can start to talk now.", KB_ALT_F10);
    EXPECT_EQ(dial(), 1);
    EXPECT_TRUE(heard_text("If I may speak to Sam Jones, press the star button, and then the 1 "
                           "button. If not, press the star button, and then the 2 button. Please "
                           "call Sam Jones to the telephone. I will wait. This is Pat Lee. I am "
                           "holding for Sam Jones. Please press the star button, and we can talk. "
                           "This is Pat Lee."))
        << heard();
}

TEST_F(Introduction, LeavingAMessageDeliversItThreeTimesAndSaysGoodbye) {
    far_end({{"RING", "ANSWER"},
             {"then the 2 button.", "KEY *2"},
             {"If not, press the star button, and then the 2 button.", "KEY *2"}});
    replies.push_back({"If I may do this, press the star button, and then the 1 button. If not, "
                       "press the star button, and then the 2 button.",
                       "KEY *1"});
    user_types_when(22, "leave a message", typed("y"));
    // While the message is being typed F6 speaks it; it never offers "GA", which does nothing here.
    user_types_when(24, "F6=Speak Text", typed("Call me back"));
    user_types_when(19, "Call me back", {key_f(6)});
    decline_saving();
    EXPECT_EQ(dial(), 1);
    const std::string message =
        "This is the message for Sam Jones. Call me back. If you understand the message, press "
        "the star button. If you don't press the star button, I will repeat the message.";
    EXPECT_TRUE(heard_text("I would like to leave a message for Sam Jones.")) << heard();
    EXPECT_TRUE(heard_text("Please wait while I type the message.")) << heard();
    EXPECT_TRUE(heard_text(std::string(message) + " " + message +
                           " This is the message for Sam Jones. Call me back. Thank you very much. "
                           "Good bye."))
        << heard();
}

TEST_F(Introduction, HangingUpDuringScriptTwoApologises) {
    far_end({{"RING", "ANSWER"}, {"I am trying to reach", ""}});
    user_presses_after("I am trying to reach", KB_ALT_F10);
    EXPECT_EQ(dial(), 1);
    EXPECT_TRUE(heard_text("I am sorry. I can not talk now. Good bye.")) << heard();
    EXPECT_FALSE(heard_text("Are you"));
}

// What is dropped or stopped before the line plays it never enters the transcript: not the rest
// of a dialled introduction after Alt+F10, not the rest of the auto-answer message and the
// number request after F4.
TEST_F(Introduction, WordsDroppedOrStoppedBeforeTheyArePlayedStayOutOfTheTranscript) {
    std::string seen;
    look = [&] {
        for (int r = 3; r <= 14; ++r) seen += console->row_text(r) + "\n";
    };
    far_end({{"RING", "ANSWER"}});
    user_presses_after("This is Pat Lee.", KB_ALT_F10);
    EXPECT_EQ(dial(), 1);
    EXPECT_TRUE(heard_text("Good bye.")) << heard();
    EXPECT_FALSE(heard_text("I am trying to reach")) << heard();
    EXPECT_NE(seen.find("This is Pat Lee."), std::string::npos) << seen;
    EXPECT_EQ(seen.find("I am trying to reach"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Good bye."), std::string::npos) << seen;

    // An automatic call taken over with F4 while the message plays: the conversation goes on and
    // is saved with only what the caller heard.
    conversation_reset();
    phone->lines().clear();
    lines_read = 0;
    seen.clear();
    std::strcpy(auto_answer_message, "Pat is not at home today. Please leave a message for Pat.");
    call_state = AUTO_ANSWER;
    std::string saved;
    look = [&] {
        for (int r = 3; r <= 14; ++r) seen += console->row_text(r) + "\n";
        if (saved.empty() && console->row_text(22).find("save this conversation") != std::string::npos)
            saved = file_text("!LAST.CNV");
    };
    far_end({{"Hello. This is Pat Lee.", "KEY 0#"}, {"Hi there.", "HANGUP"}});
    user_presses_after("at the sound of", key_f(4));
    user_types_when(24, "F6=Say \"GA\"", typed("Hi there"));
    user_types_when(19, "Hi there", {key_f(6)});
    decline_saving();
    join();
    EXPECT_FALSE(heard_text("calling your own number")) << heard();
    EXPECT_NE(saved.find("ME: Hi there"), std::string::npos) << saved;
    EXPECT_NE(saved.find("leave a message for Pat."), std::string::npos) << saved;
    EXPECT_EQ(saved.find("your own number"), std::string::npos) << saved;
    EXPECT_EQ(seen.find("your own number"), std::string::npos) << seen;
    // The far end's 0# cut the introduction short: its rest is not in the transcript either.
    EXPECT_FALSE(heard_text("repeat what I have said")) << heard();
    EXPECT_EQ(saved.find("repeat what I have said"), std::string::npos) << saved;
}

TEST_F(Introduction, AUserWhoCanHearSpeaksScriptSixOrSevenOnceAndHangsUpSilently) {
    users[1].hearing = 'N';
    users[1].speech = 'Y';
    far_end({{"RING", "ANSWER"}, {"May I please speak to Sam Jones?", ""}});
    user_presses_after("May I please speak to Sam Jones?", KB_ALT_F10);
    EXPECT_EQ(dial(), 1);
    EXPECT_TRUE(heard_text(
        "This is Pat Lee. You and I are talking, with the help of an OXU Personal Computer, "
        "because I have a speech impairment. The words that I type are spoken to you by my "
        "computer, but you may speak to me in your normal voice, because I can hear you. I am "
        "trying to reach Sam Jones. May I please speak to Sam Jones?"))
        << heard();
    EXPECT_FALSE(heard_text("I am sorry."));
    // Answered by hand: script 7.
    phone->lines().clear();
    lines_read = 0;
    far_end({{"Go ahead, when you are ready.", ""}});
    user_presses_after("Go ahead, when you are ready.", KB_ALT_F10);
    join();
    EXPECT_TRUE(heard_text("because I can hear you. Go ahead, when you are ready.")) << heard();
}

TEST_F(Introduction, AnsweredByHandTheStarLeadsToTheInstructions) {
    far_end({{"I will repeat what I have said.", "KEY *"},
             {"I will repeat what I have said.", "KEY *"},
             {"We can start to talk now.", ""}});
    user_presses_after("We can start to talk now.", KB_ALT_F10);
    join();
    EXPECT_TRUE(heard_text("This is Pat Lee. You and I are talking, with the help of an OXU "
                           "Personal Computer, because I have a hearing and speech impairment. "
                           "Talking to me is easy. I will explain how, if you press the star "
                           "button on your telephone. If you don't press the star button, I will "
                           "repeat what I have said."))
        << heard();
    EXPECT_TRUE(heard_text(std::string(INSTRUCTIONS) + " " + CLOSING)) << heard();
}

// The three passes, 5 seconds apart; then the call stays open as a conversation: the call
// taker's keys are spelled into words, the user's typed reply is spoken, and the call taker's
// hang-up ends it. Something was said, so the call is offered for saving like any call, and the
// saved conversation holds the passes, the call taker's words and the user's reply.
TEST_F(Introduction, AnEmergencyCallSpeaksItsPassThreeTimesFiveSecondsApartAndStaysOpen) {
    // A "(" in the user's own text is spoken as typed.
    std::strcpy(emergency_calls[2].message, "There is a fire (flat 2) in the kitchen.");
    call_state = EMERGENCY | (2 << 4);
    const std::string pass =
        "I have a hearing and speech impairment. I am talking with the help of my computer. This "
        "is Pat Lee. I am at 12 Elm Street. My telephone number is 555 0199. There is a fire (flat "
        "2) in the kitchen.";
    far_end({{"RING", "ANSWER"}, {pass + " " + pass + " " + pass, "KEY 43556*"}, {"Help is coming.", "HANGUP"}});
    user_types_when(16, "Hello", typed("Help is coming"));
    user_types_when(19, "Help is coming", {key_f(6)});
    user_types_when(22, "save this conversation", typed("y"));
    user_types_when(20, "Filename:", typed("Fire"));
    user_types_when(20, "Fire", {key_f(10)});
    EXPECT_EQ(place_call("5551234"), 1);
    EXPECT_TRUE(heard_text(pass + " " + pass + " " + pass)) << heard();
    EXPECT_FALSE(heard_text(pass + " " + pass + " " + pass + " I have"));
    EXPECT_TRUE(heard_text(pass + " Help is coming.")) << heard();
    // The passes start 5 seconds after the one before has ended.
    std::vector<int64_t> ends, starts;
    const auto& lines = phone->lines();
    for (size_t i = 0; i < lines.size() && i < heard_at.size(); ++i) {
        if (lines[i].find(" kitchen.") != std::string::npos) ends.push_back(heard_at[i]);
        if (lines[i].rfind("WORD ", 0) == 0 && lines[i].find(" I") != std::string::npos &&
            i + 1 < lines.size() && lines[i + 1].find(" have") != std::string::npos)
            starts.push_back(heard_at[i]);
    }
    ASSERT_EQ(ends.size(), 3u);
    ASSERT_EQ(starts.size(), 3u);
    for (int k = 1; k < 3; ++k) {
        EXPECT_GE(starts[k] - ends[k - 1], 5000);
        EXPECT_LE(starts[k] - ends[k - 1], 6500);
    }
    EXPECT_FALSE(exists_on_drive("!LAST.CNV"));
    const std::string file = file_text("FIRE.CNV");
    EXPECT_NE(file.find("ZOR: I have a hearing and speech impairment."), std::string::npos) << file;
    EXPECT_NE(file.find("OTHER: Hello"), std::string::npos) << file;
    EXPECT_NE(file.find("ME: Help is coming"), std::string::npos) << file;
}

// A captioned call: after the greeting the caller hears once that they may simply talk, and
// their captioned words answer the script as 0 then # does; they are the other party's words of
// the conversation. With captions off the same caller is not heard: the script goes on as ever,
// and the driver is never asked.
TEST_F(Introduction, ACaptionedCallerMayJustTalk) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "captions on" : "ZOR_CAPTIONS=off");
        phone->lines().clear();
        lines_read = 0;
        driver->log.clear();
        fake_captions();
        if (!on) setenv("ZOR_CAPTIONS", "off", 1);
        far_end({{"RING", "ANSWER"},
                 {"then the 2 button.", "CAPTION 1 partial hello|CAPTION 1 final Hello, this is Sam."},
                 {on ? "We can start to talk now." : "then the 2 button.", on ? "" : "KEY 0#"},
                 {"We can start to talk now.", ""}});
        user_presses_after("We can start to talk now.", KB_ALT_F10);
        if (on) {
            user_types_when(22, "save this conversation", typed("y"));
            user_types_when(20, "Filename:", typed("Talked"));
            user_types_when(20, "Talked", {key_f(10)});
        }
        EXPECT_EQ(dial(), 1);
        unsetenv("ZOR_CAPTIONS");
        if (on) {
            EXPECT_TRUE(heard_text("Hello. You can simply talk to me, and your words will appear on my "
                                   "screen as text. You can also spell your words with the buttons on "
                                   "your telephone. This is Pat Lee."))
                << heard();
            EXPECT_TRUE(heard_text("then the 2 button. OK. We can start to talk now.")) << heard();
            EXPECT_FALSE(heard_text("Are you Sam Jones?"));
            const std::string file = file_text("TALKED.CNV");
            EXPECT_NE(file.find("OTHER: Hello, this is Sam."), std::string::npos) << file;
            EXPECT_NE(file.find("ZOR: Hello. You can simply talk to me"), std::string::npos) << file;
        } else {
            EXPECT_TRUE(heard_text("Hello. This is Pat Lee.")) << heard();
            EXPECT_FALSE(heard_text("simply talk"));
            EXPECT_TRUE(heard_text(std::string(STEP_0) + " This is Pat Lee.")) << heard();
            EXPECT_TRUE(heard_text("Are you Sam Jones?")) << heard();
            for (const auto& s : driver->sent()) {
                EXPECT_NE(s.request, sonakern::REQ_READ_CAPTION);
                EXPECT_FALSE(s.request == sonakern::REQ_HANDLER && s.words[0] == sonakern::LINE_CAPTION);
            }
        }
    }
}

TEST_F(Introduction, TheImpairmentIsSubstitutedByTheUsersAnswers) {
    const struct {
        char hearing, speech;
        const char* text;
    } cases[] = {{'Y', 'Y', "I have a hearing and speech impairment. "},
                 {'Y', 'N', "I have a hearing impairment. "},
                 {'N', 'Y', "I have a speech impairment. "},
                 {'N', 'N', "I have a . "}};
    for (const auto& c : cases) {
        users[1].hearing = c.hearing;
        users[1].speech = c.speech;
        EXPECT_EQ(substitute("I have a (3). "), c.text);
    }
    EXPECT_EQ(substitute("(1) calls (2) from (4), (5)(x)(9"), "Pat Lee calls Sam Jones from 12 Elm Street, 555 0199(9");
}

}  // namespace
}  // namespace conversation_testing
