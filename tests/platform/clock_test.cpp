// Calendar conversions of the clocks, and the test clock that moves only when told.
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(Calendar, RoundTripsAcrossLeapDaysAndCenturies) {
    const platform::DateTime dates[] = {{1985, 7, 4, 13, 7, 0, 0},   {2000, 2, 29, 23, 59, 59, 99},
                                        {1900, 3, 1, 0, 0, 0, 0},    {2024, 12, 31, 23, 59, 59, 99},
                                        {1970, 1, 1, 0, 0, 0, 0},    {2100, 2, 28, 12, 30, 0, 50}};
    for (const auto& d : dates) {
        const auto back = platform::civil_from_ms(platform::ms_from_civil(d));
        EXPECT_EQ(back.year, d.year);
        EXPECT_EQ(back.month, d.month);
        EXPECT_EQ(back.day, d.day);
        EXPECT_EQ(back.hour, d.hour);
        EXPECT_EQ(back.minute, d.minute);
        EXPECT_EQ(back.second, d.second);
        EXPECT_EQ(back.hundredths, d.hundredths);
    }
    EXPECT_EQ(platform::days_from_civil(2024, 3, 1) - platform::days_from_civil(2024, 2, 28), 2);
    EXPECT_EQ(platform::days_from_civil(2023, 3, 1) - platform::days_from_civil(2023, 2, 28), 1);
}

TEST(TestClock, AdvancesOnlyWhenTold) {
    platform::TestClock clock(platform::DateTime{2024, 2, 28, 23, 59, 59, 0});
    EXPECT_EQ(clock.monotonic_ms(), 0);
    clock.slept(1500);
    auto t = clock.now();
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 50);
    clock.set(platform::DateTime{2024, 1, 1, 0, 0, 0, 0});  // set back: monotonic time stays
    EXPECT_EQ(clock.monotonic_ms(), 1500);
    EXPECT_EQ(clock.now().year, 2024);
    EXPECT_EQ(clock.now().month, 1);
}

}  // namespace
