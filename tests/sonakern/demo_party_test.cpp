// The built-in demo parties, called through the request interface as the program calls them.
#include <gtest/gtest.h>

#include "harness.h"

namespace sonakern::testing {
namespace {

// Calls go through a harness in the order the line needs: prepare, off hook, dial tone, number,
// then repeated detection until something other than ringing comes back. The tests compare that
// result, or go on to speak to a party that answered and read the keys and hang-ups gathered in
// h.seen. Line events are set up only after the answer.
int dial_and_wait(Harness& h, const std::string& number, int max_rings = 20) {
    h.prepare_line();
    EXPECT_TRUE(h.go_off_hook());
    EXPECT_EQ(h.detect(70, 70, 1, 0), RESULT_DIAL_TONE);
    EXPECT_TRUE(h.dial(number + ":"));
    int r, rings = 0;
    // Only ringing results are counted, so a party that never answers ends the loop at the 20th
    // with RESULT_RINGING.
    do {
        r = h.detect(75, 70, 1, 1);
    } while (r == RESULT_RINGING && ++rings < max_rings);
    return r;
}

TEST(DemoParties, ProgressResults) {
    struct Case {
        const char* number;
        int result;
    };
    for (Case c : {Case{"5550101", RESULT_BUSY}, Case{"5550104", RESULT_CIRCUITS_BUSY},
                   Case{"5550102", RESULT_RINGING}}) {
        SCOPED_TRACE(c.number);
        Harness h;
        h.open_driver();
        EXPECT_EQ(dial_and_wait(h, c.number), c.result);
    }
}

TEST(DemoParties, TheKeyerAnswersTheIntroductionAndTalks) {
    Harness h;
    h.open_driver();
    ASSERT_EQ(dial_and_wait(h, "5550100"), RESULT_ANSWERED);
    h.init_line_events();
    // A failed ASSERT leaves only this lambda, so the test still goes on to its key checks.
    auto say = [&](const std::vector<std::string>& words) {
        ASSERT_EQ(h.call(REQ_ENABLE, LINE_ID, {5}), ST_OK);
        ASSERT_EQ(h.speak_and_wait(marked(words)), ST_AGAIN);
        ASSERT_EQ(h.call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
        h.idle_for(8000);
    };
    say({"If", "you", "are", "Ann,", "please", "press", "the", "star", "button,", "and", "then",
         "the", "1", "button."});
    {
        std::lock_guard<std::mutex> l(h.seen.m);
        EXPECT_EQ(keys_text(h.seen.keys), "*1");
        // Keys accumulate, so without this the next reply would be compared with "*1" still in
        // front.
        h.seen.keys.clear();
    }
    say({"We", "can", "start", "to", "talk", "now."});
    {
        std::lock_guard<std::mutex> l(h.seen.m);
        // Each letter is sent as its keypad digit, "*" parts the words and "**" ends the reply:
        // hello gives 43556, how gives 469.
        EXPECT_EQ(keys_text(h.seen.keys), "43556*469*273*968**");  // hello how are you
        h.seen.keys.clear();
    }
    say({"Fine,", "thanks."});
    std::lock_guard<std::mutex> l(h.seen.m);
    EXPECT_EQ(keys_text(h.seen.keys), "4*26*3463*84265*968**");  // i am fine thank you
    EXPECT_EQ(h.seen.activity, 0);
}

TEST(DemoParties, OneHangsUpInTheMiddle) {
    Harness h;
    h.open_driver();
    ASSERT_EQ(dial_and_wait(h, "5550103"), RESULT_ANSWERED);
    h.init_line_events();
    h.call(REQ_ENABLE, LINE_ID, {5});
    // The status is not checked, as the party leaves during the sentence; the hang-up count is
    // what matters.
    h.speak_and_wait(marked({"This", "is", "Ann.", "You", "and", "I", "are", "talking"}));
    h.idle_for(1000);
    std::lock_guard<std::mutex> l(h.seen.m);
    EXPECT_EQ(h.seen.hang_ups, 1);
}

}  // namespace
}  // namespace sonakern::testing
