// A timed plan for a screen under test: keys, line events and looks at the screen, each at a
// moment of virtual time counted from the test's start. The headless console's waits carry it out
// (console->on_wait = [this](int64_t t) { return plan.wait(*console, *clock, t); }): a wait runs
// the looks that are due and then the first key or events that are, or else moves the clock on
// to the next planned moment, or to the wait's own end when that comes sooner. A wait with
// nothing more planned and no end of its own is starved (platform::HeadlessStarved).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "state/line_state.h"

namespace testing_rig {

class EventPlan {
public:
    void key_at(int64_t ms, uint16_t key) { steps_.emplace(ms, Step{0, key, nullptr}); }
    void events_at(int64_t ms, uint16_t events) { steps_.emplace(ms, Step{events, 0, nullptr}); }
    void look_at(int64_t ms, std::function<void()> check) {
        steps_.emplace(ms, Step{0, 0, std::move(check)});
    }
    bool empty() const { return steps_.empty(); }
    size_t size() const { return steps_.size(); }

    bool wait(platform::HeadlessConsole& console, platform::TestClock& clock, int64_t timeout) {
        while (!steps_.empty() && steps_.begin()->first <= clock.monotonic_ms()) {
            Step step = steps_.begin()->second;
            steps_.erase(steps_.begin());
            if (step.check) {
                step.check();
                continue;
            }
            if (step.key) platform::push_key(step.key);
            if (step.events) set_event(step.events);
            return true;
        }
        int64_t until = steps_.empty() ? -1 : steps_.begin()->first - clock.monotonic_ms();
        if (timeout >= 0 && (until < 0 || timeout < until)) until = timeout;
        if (until < 0) throw platform::HeadlessStarved{console.dump()};
        clock.advance(until);
        return true;
    }

private:
    struct Step {
        uint16_t events;
        uint16_t key;
        std::function<void()> check;
    };
    std::multimap<int64_t, Step> steps_;
};

}  // namespace testing_rig
