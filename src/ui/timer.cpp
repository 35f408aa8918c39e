// Owner of the interval timer. The timer is advanced only by polling: each poll measures the time
// since the last stamp and takes it off what remains. The elapsed time is measured on the real
// calendar, so a timer runs exactly its length across midnight, a month end, a year end or a leap
// day, and a clock set back never lengthens it.
#include "ui/timer.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "state/line_state.h"

uint8_t timer_running = 0;
int32_t timer_remaining = 0;
namespace {

// When the running timer last counted down.
ClockStamp timer_start{};

constexpr int32_t TIMER_MAX = 100000000;

struct Split {
    int32_t year, month, day, hour, minute, second, hundredths;
};

Split split(const ClockStamp& s) {
    return Split{s.year,
                 s.month_day >> 8,
                 s.month_day & 0xFF,
                 s.hour_minute >> 8,
                 s.hour_minute & 0xFF,
                 s.second_hundredths >> 8,
                 s.second_hundredths & 0xFF};
}

}  // namespace

void read_clock(ClockStamp& stamp) {
    const platform::DateTime t = platform::clock().now();
    stamp.year = static_cast<uint16_t>(t.year);
    stamp.month_day = static_cast<uint16_t>(t.month << 8 | t.day);
    stamp.hour_minute = static_cast<uint16_t>(t.hour << 8 | t.minute);
    stamp.second_hundredths = static_cast<uint16_t>(t.second << 8 | t.hundredths);
}

int64_t stamp_difference(const ClockStamp& from, const ClockStamp& to) {
    const Split a = split(from), b = split(to);
    // Whole days between the two dates on the Gregorian calendar fold into hours; the smaller
    // units fold as they always did.
    const int64_t days = platform::days_from_civil(b.year, b.month, b.day) -
                         platform::days_from_civil(a.year, a.month, a.day);
    const int64_t hours = days * 24 + (b.hour - a.hour);
    const int64_t minutes = hours * 60 + (b.minute - a.minute);
    const int64_t seconds = minutes * 60 + (b.second - a.second);
    return seconds * 100 + (b.hundredths - a.hundredths);
}

void start_timer(int32_t hundredths) {
    timer_running = 1;
    timer_remaining = hundredths > TIMER_MAX ? TIMER_MAX : hundredths;
    read_clock(timer_start);
}

void poll_timer() {
    if (!timer_running) return;
    ClockStamp now;
    read_clock(now);
    int64_t elapsed = stamp_difference(timer_start, now);
    if (elapsed < 0) elapsed = 0;  // the clock was set back: count from now
    if (elapsed >= timer_remaining) {
        timer_remaining = 0;
        set_event(EV_TIMER);
        return;
    }
    timer_remaining -= static_cast<int32_t>(elapsed);
    timer_start = now;
}

int64_t timer_wait_ms() {
    if (!timer_running) return -1;
    ClockStamp now;
    read_clock(now);
    int64_t elapsed = stamp_difference(timer_start, now);
    if (elapsed < 0) elapsed = 0;
    const int64_t left = timer_remaining - elapsed;
    return left <= 0 ? 0 : left * 10;
}

void pause_2_5_seconds() {
    clear_event(EV_TIMER);
    start_timer(250);
    while (!(event_flags & EV_TIMER)) {
        poll_timer();
        if (!(event_flags & EV_TIMER)) platform::console().wait(timer_wait_ms());
    }
    clear_event(EV_TIMER);
    timer_running = 0;
}

void timer_reset() {
    timer_running = 0;
    timer_remaining = 0;
    timer_start = ClockStamp{};
}
