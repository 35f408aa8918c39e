// The event table: which row takes a turn, what a row that lets the turn go on does, and how the
// introduction's rows take the place of the conversation's.
#include <gtest/gtest.h>

#include <string>

#include "conversation/line_events.h"
#include "state/line_state.h"

namespace conversation_testing {
namespace {

std::string taken;

Then mark(char c, Then then) {
    taken.push_back(c);
    return then;
}
Then a(Call&) { return mark('a', Then::end_turn); }
Then b(Call&) { return mark('b', Then::end_turn); }
Then c(Call&) { return mark('c', Then::end_turn); }
Then goes_on(Call&) { return mark('+', Then::next_row); }
Then leaves(Call&) { return mark('!', Then::leave); }
Then rest(Call&) { return mark('.', Then::end_turn); }

struct LineEvents : ::testing::Test {
    Call call;
    void SetUp() override {
        line_state_reset();
        taken.clear();
    }
    void TearDown() override { line_state_reset(); }
    std::string turn(const EventTable& table, uint16_t bits) {
        taken.clear();
        event_flags = bits;
        last = table.take(call);
        return taken;
    }
    Then last = Then::end_turn;
};

// Rows are taken by their place, not by where they stand in the list; one a turn, the row of no
// bits only when nothing before it was set; a row may let the turn go on to the next set row.
TEST_F(LineEvents, TheFirstRowSetTakesTheTurnInTheOrderOfThePlaces) {
    const EventTable table{
        {LineEvent::far_keys, EV_KEY, 50, b},
        {LineEvent::far_words, EV_TEXT, 10, goes_on},
        {LineEvent::speech_done, EV_SPEECH_DONE, 20, a},
        {LineEvent::other, 0, 99, rest},
    };
    const struct {
        uint16_t bits;
        const char* taken;
    } cases[] = {
        {EV_KEY | EV_SPEECH_DONE, "a"},
        {EV_KEY, "b"},
        {EV_TEXT, "+."},  // nothing else set: the row of no bits ends the turn
        {EV_TEXT | EV_KEY, "+b"},
        {EV_TIMER, "."},
        {0, "."},
    };
    for (const auto& k : cases) EXPECT_EQ(turn(table, k.bits), k.taken) << k.bits;
}

// The introduction's table is the conversation's with its own rows: another step, another place,
// or no row at all; the rows it does not name stay as they are. A step that leaves says so.
TEST_F(LineEvents, OverriddenRowsTakeTheirNewPlaceAndTheOthersStay) {
    const EventTable conversation{
        {LineEvent::speech_done, EV_SPEECH_DONE, 20, a},
        {LineEvent::words_played, EV_SPEECH_PROGRESS, 40, b},
        {LineEvent::far_end_heard, EV_ACTIVITY, 60, c},
        {LineEvent::introduction, 0, 15, goes_on},
    };
    const EventTable introduction = conversation.overridden({
        {LineEvent::far_end_heard, EV_ACTIVITY, 5, leaves},
        {LineEvent::speech_done, EV_SPEECH_DONE, 45, a},
        {LineEvent::introduction, 0, 15, nullptr},
    });
    EXPECT_EQ(turn(conversation, EV_ACTIVITY | EV_SPEECH_DONE), "+a");
    EXPECT_EQ(turn(introduction, EV_ACTIVITY | EV_SPEECH_DONE), "!");
    EXPECT_EQ(last, Then::leave);
    EXPECT_EQ(turn(introduction, EV_SPEECH_PROGRESS | EV_SPEECH_DONE), "b");
    EXPECT_EQ(turn(introduction, EV_SPEECH_DONE), "a");
    EXPECT_EQ(turn(introduction, EV_KEY), "");  // no row for it, and no row of no bits
    EXPECT_EQ(turn(conversation, EV_KEY), "+");
}

}  // namespace
}  // namespace conversation_testing
