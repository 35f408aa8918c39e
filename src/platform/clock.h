// The system date and time to the hundredth of a second, and a monotonic clock for deadlines.
// The test clock moves only when the program waits, so that timeouts of many seconds run in no
// time and always the same way.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

struct DateTime {
    int year = 1985, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() = 0;
    // Milliseconds on a clock that never goes back.
    virtual int64_t monotonic_ms() = 0;
    // Called by waits that sleep; the test clock advances by the time slept.
    virtual void slept(int64_t ms) { (void)ms; }
    virtual bool is_virtual() const { return false; }
};

class SystemClock : public Clock {
public:
    DateTime now() override;
    int64_t monotonic_ms() override;
};

// A clock whose time is set by the test and advanced by waits (and by advance()).
class TestClock : public Clock {
public:
    explicit TestClock(DateTime start = DateTime{1985, 7, 4, 12, 0, 0, 0});
    DateTime now() override;
    int64_t monotonic_ms() override { return elapsed_ms_; }
    void slept(int64_t ms) override { advance(ms); }
    bool is_virtual() const override { return true; }
    void advance(int64_t ms);
    void set(DateTime when);  // sets the calendar time; the monotonic clock is not changed

private:
    int64_t base_ms_ = 0;     // calendar time in ms since 1 Jan 1970 at elapsed 0
    int64_t elapsed_ms_ = 0;  // monotonic
};

Clock& clock();
void install_clock(std::shared_ptr<Clock> c);

// Calendar helpers shared with the tests.
int64_t days_from_civil(int year, int month, int day);
DateTime civil_from_ms(int64_t ms_since_epoch);
int64_t ms_from_civil(const DateTime& t);

}  // namespace platform
