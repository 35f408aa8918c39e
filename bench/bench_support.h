// What every benchmark shares: its short mode and the figures of a set of samples.
//
// Short mode (ZOR_BENCH_SHORT set and not 0, as the test suite runs the benchmarks): a few rounds
// each, to show that every benchmark still runs to its end. Goals are judged in the full run
// (make bench) only: a short run ends with 0 unless the benchmark could not finish.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace bench {

inline bool short_mode() {
    const char* v = std::getenv("ZOR_BENCH_SHORT");
    return v && *v && *v != '0';
}
inline int rounds(int full, int short_run) { return short_mode() ? short_run : full; }
// The exit status of a benchmark that ran to its end: 2 when a goal was missed in a full run.
inline int result(bool goals_met) { return goals_met || short_mode() ? 0 : 2; }

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace bench
