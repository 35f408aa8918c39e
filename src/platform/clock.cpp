// System and test clocks.
#include "platform/clock.h"

#include <ctime>

namespace platform {

namespace {
std::shared_ptr<Clock> current = std::make_shared<SystemClock>();
}

Clock& clock() { return *current; }
void install_clock(std::shared_ptr<Clock> c) { current = c ? std::move(c) : std::make_shared<SystemClock>(); }

DateTime SystemClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min,         local.tm_sec,    static_cast<int>(ts.tv_nsec / 10000000)};
}

int64_t SystemClock::monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

DateTime civil_from_ms(int64_t ms) {
    int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t rest = ms - days * 86400000;
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    DateTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
    t.hour = static_cast<int>(rest / 3600000);
    t.minute = static_cast<int>(rest / 60000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.hundredths = static_cast<int>(rest / 10 % 100);
    return t;
}

int64_t ms_from_civil(const DateTime& t) {
    return days_from_civil(t.year, t.month, t.day) * 86400000 + t.hour * 3600000LL +
           t.minute * 60000LL + t.second * 1000LL + t.hundredths * 10LL;
}

TestClock::TestClock(DateTime start) { set(start); }

DateTime TestClock::now() { return civil_from_ms(base_ms_ + elapsed_ms_); }

void TestClock::advance(int64_t ms) {
    if (ms > 0) elapsed_ms_ += ms;
}

void TestClock::set(DateTime when) { base_ms_ = ms_from_civil(when) - elapsed_ms_; }

}  // namespace platform
