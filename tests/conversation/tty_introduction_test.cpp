// The introduction when the far end turns out a text telephone: the line typed to it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conversation/introduction.h"
#include "conversation/tty_call.h"
#include "live_call.h"
#include "state/line_state.h"
#include "state/lists.h"
#include "conversation_call.h"

namespace conversation_testing {
namespace {

using TtyIntroduction = LiveCall;

// Where the introduction stands.
const int16_t& script = introduction_script();
const int16_t& step = introduction_step();

// The line typed to a TTY that answers: the user's name; a caller whom the program answered by
// itself gets the answering message; an emergency call taker's TTY is typed the whole pass, who
// calls, where from and the message, in place of the speech it cannot hear.
TEST_F(TtyIntroduction, TheLineTypedToATtyNamesTheUserOrGivesTheAnsweringMessageOrTheEmergencyPass) {
    call_type = CALL_ANSWERED;
    EXPECT_EQ(tty_greeting(), "THIS IS PAT LEE USING ZORAVOX GA");
    call_type = CALL_AUTOMATIC;
    std::strcpy(auto_answer_message, "Pat is out. Type your number and I will call back.");
    EXPECT_EQ(tty_greeting(), "PAT IS OUT. TYPE YOUR NUMBER AND I WILL CALL BACK. GA");
    auto_answer_message[0] = 0;
    EXPECT_EQ(tty_greeting(), "THIS IS PAT LEE USING ZORAVOX GA");
    std::strcpy(emergency_calls[2].message, "There is a fire in the kitchen.");
    call_state = EMERGENCY | (2 << 4);
    call_type = CALL_EMERGENCY;
    place_introduction(1, 2);
    EXPECT_EQ(tty_greeting(),
              "I HAVE A HEARING AND SPEECH IMPAIRMENT. I AM TALKING WITH THE HELP OF MY COMPUTER. THIS IS PAT LEE. "
              "I AM AT 12 ELM STREET. MY TELEPHONE NUMBER IS 555 0199. THERE IS A FIRE IN THE KITCHEN. GA");
    // The introduction's place is kept.
    EXPECT_EQ(script, 1);
    EXPECT_EQ(step, 2);
    call_state = 0;
}

}  // namespace
}  // namespace conversation_testing
