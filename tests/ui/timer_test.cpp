// The interval timer across every calendar boundary, and the waits built on it.
#include "support/rig.h"
#include "state/line_state.h"
#include "ui/timer.h"

namespace {

using Timer = testing_rig::Rig;

// Runs a started timer to expiry, polling every `step` ms of virtual time; returns the
// milliseconds it took.
int64_t run_to_expiry(platform::TestClock& clock, int64_t step) {
    const int64_t start = clock.monotonic_ms();
    while (!(event_flags & EV_TIMER)) {
        clock.advance(step);
        poll_timer();
        if (clock.monotonic_ms() - start > 10LL * 24 * 3600 * 1000) break;
    }
    return clock.monotonic_ms() - start;
}

struct Boundary {
    const char* what;
    platform::DateTime start;
};

TEST_F(Timer, RunsExactlyItsLengthAcrossEveryBoundary) {
    const Boundary cases[] = {
        {"midnight", {1985, 7, 4, 23, 59, 59, 0}},
        {"31 January", {1986, 1, 31, 23, 59, 58, 50}},
        {"28 February of a leap year", {1988, 2, 28, 23, 59, 59, 0}},
        {"29 February", {1988, 2, 29, 23, 59, 59, 0}},
        {"28 February of a common year", {1987, 2, 28, 23, 59, 59, 0}},
        {"30 April", {1987, 4, 30, 23, 59, 59, 0}},
        {"31 December", {1985, 12, 31, 23, 59, 59, 0}},
        {"end of a century leap year", {2000, 2, 29, 23, 59, 59, 0}},
        {"an ordinary afternoon", {1985, 7, 4, 13, 7, 0, 0}},
    };
    for (const auto& c : cases) {
        for (int64_t step : {10, 70, 1000}) {
            clock->set(c.start);
            clear_event(EV_TIMER);
            start_timer(1500);
            const int64_t took = run_to_expiry(*clock, step);
            // Expiry is seen at the first poll at or after 15 s.
            EXPECT_GE(took, 15000) << c.what << " step " << step;
            EXPECT_LT(took, 15000 + step) << c.what << " step " << step;
            EXPECT_EQ(timer_remaining, 0) << c.what;
            EXPECT_EQ(timer_running, 1) << c.what;  // the waiting code clears it
        }
    }
}

TEST_F(Timer, AClockSetBackDoesNotLengthenIt) {
    clock->set({1990, 3, 1, 0, 0, 10, 0});
    start_timer(1000);
    clock->advance(4000);
    poll_timer();
    EXPECT_EQ(timer_remaining, 600);
    clock->set({1990, 2, 28, 23, 0, 0, 0});  // an hour and more back
    poll_timer();
    EXPECT_EQ(timer_remaining, 600);
    clock->advance(6000);
    poll_timer();
    EXPECT_TRUE(event_flags & EV_TIMER);
}

TEST_F(Timer, ExpiryKeepsReportingUntilTheWaiterClearsIt) {
    start_timer(200);
    clock->advance(2000);
    poll_timer();
    ASSERT_TRUE(event_flags & EV_TIMER);
    clear_event(EV_TIMER);
    poll_timer();
    EXPECT_TRUE(event_flags & EV_TIMER);
    timer_running = 0;
    clear_event(EV_TIMER);
    poll_timer();
    EXPECT_FALSE(event_flags & EV_TIMER);
}

TEST_F(Timer, DurationsAreCapped) {
    start_timer(200000000);
    EXPECT_EQ(timer_remaining, 100000000);
}

TEST_F(Timer, DifferenceFollowsTheCalendar) {
    const ClockStamp jan31{1986, 1 << 8 | 31, 23 << 8 | 59, 59 << 8 | 0};
    const ClockStamp feb1{1986, 2 << 8 | 1, 0, 1 << 8 | 0};
    EXPECT_EQ(stamp_difference(jan31, feb1), 200);
    const ClockStamp dec31{1985, 12 << 8 | 31, 23 << 8 | 59, 59 << 8 | 50};
    const ClockStamp jan1{1986, 1 << 8 | 1, 0, 0};
    EXPECT_EQ(stamp_difference(dec31, jan1), 50);
    EXPECT_EQ(stamp_difference(jan1, dec31), -50);
}

TEST_F(Timer, PauseTakesTwoAndAHalfSecondsAndSleeps) {
    const int64_t before = clock->monotonic_ms();
    pause_2_5_seconds();
    const int64_t took = clock->monotonic_ms() - before;
    EXPECT_GE(took, 2500);
    EXPECT_LT(took, 2600);
    EXPECT_FALSE(event_flags & EV_TIMER);
    EXPECT_EQ(timer_running, 0);
}

}  // namespace
