// The interval timer: a software timer in hundredths of a second that the idle loops advance by
// polling, and the clock stamps it works with.
#pragma once

#include <cstdint>

struct ClockStamp {
    uint16_t year;
    uint16_t month_day;      // month * 256 + day
    uint16_t hour_minute;    // hour * 256 + minute
    uint16_t second_hundredths;  // second * 256 + hundredths
};

// Owner: ui/timer.cpp.
extern uint8_t timer_running;
extern int32_t timer_remaining;

void read_clock(ClockStamp& stamp);
void start_timer(int32_t hundredths);
void poll_timer();
void pause_2_5_seconds();
// Hundredths of a second from `from` to `to` on the calendar (negative when `to` is earlier).
int64_t stamp_difference(const ClockStamp& from, const ClockStamp& to);
// Milliseconds until the running timer expires, for the idle wait; -1 when it is not running.
int64_t timer_wait_ms();

void timer_reset();
