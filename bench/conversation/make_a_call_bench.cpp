// Measures the call screen, each figure beside a baseline taken in the same run:
//  - F10 on the MAKE A CALL screen to the first dial-tone check reaching the driver (the number
//    checked, trimmed and written as the last call, the line prepared and taken off hook), against
//    place_call started directly to the same request, and against one write of the last call;
//  - a lookup among 32 directory entries (the last nickname, a name after every nickname, and a
//    text that matches nothing), against a plain scan comparing 32 prepared strings.
// Goals: the screen adds at most as much again as the write of the last call and place_call
// together; a lookup costs at most 30 plain scans. It exits with 1 when one is missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conversation/make_a_call_screen.h"
#include "lists/directory.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "store/lists.h"
#include "telephony/call_progress.h"
#include "telephony/driver.h"
#include "../bench_support.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double us_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// A driver that answers at once, as a healthy card does, and notes when the dial-tone check
// arrives; it then has F10 pressed, so that the attempt ends there.
class StopwatchDriver : public VoiceDriver {
public:
    bool request(uint8_t number, uint16_t device, VoiceBlock& block) override {
        block.status = 0;
        if (number == sonakern::REQ_OPEN) block.set_words({0x0101, 0x0200, 0x0300, 0x0400});
        if (number == sonakern::REQ_READ_EVENT && device == 0x0200)
            block.set_words({sonakern::BASE_OFF_HOOK_DONE, 0, 0, sonakern::LINE_STATE_OFF_HOOK});
        if (number == sonakern::REQ_DETECT && device == 0x0300 && block.words[3] == 0 && armed) {
            reached = Clock::now();
            armed = false;
            platform::push_key(platform::key_f(10));
        }
        return true;
    }
    bool armed = false;
    Clock::time_point reached;
};

struct CallFigures {
    double screen_us, direct_us, write_us;
};

CallFigures measure_call(StopwatchDriver& driver, platform::HeadlessConsole& console, int rounds) {
    std::vector<double> screen, direct, write;
    Clock::time_point pressed;
    for (int i = 0; i < rounds; ++i) {
        // The screen: a number typed, F10, and after the attempt F3.
        int step = 0;
        console.on_wait = [&](int64_t) {
            if (console.keys_left() > 0) return false;
            switch (step++) {
                case 0: console.type_text("Bench\r5551234"); return false;
                case 1:
                    driver.armed = true;
                    pressed = Clock::now();
                    platform::push_key(platform::key_f(10));
                    return true;
                default: platform::push_key(platform::key_f(3)); return true;
            }
        };
        make_a_call_screen();
        screen.push_back(us_between(pressed, driver.reached));

        console.on_wait = nullptr;
        driver.armed = true;
        const auto start = Clock::now();
        place_call("5551234");
        direct.push_back(us_between(start, driver.reached));

        const auto before = Clock::now();
        write_last_call();
        write.push_back(us_between(before, Clock::now()));
    }
    console.on_wait = nullptr;
    return {median(screen), median(direct), median(write)};
}

struct LookupFigures {
    double nickname_ns, name_ns, miss_ns, baseline_ns;
};

LookupFigures measure_lookup(int rounds) {
    for (int i = 0; i < DIRECTORY_COUNT; ++i) {
        std::snprintf(directory[i].nickname, sizeof directory[i].nickname, "NICK%02d  ", i);
        std::snprintf(directory[i].name, sizeof directory[i].name, "%-27s",
                      ("Person Number " + std::to_string(i)).c_str());
        std::snprintf(directory[i].number, sizeof directory[i].number, "%-29s", "555-1234");
    }
    std::vector<std::string> prepared;
    for (int i = 0; i < DIRECTORY_COUNT; ++i) prepared.push_back("NICK" + std::to_string(100 + i));
    auto time_ns = [&](auto&& f) {
        std::vector<double> t;
        volatile int sink = 0;
        for (int r = 0; r < rounds; ++r) {
            const auto start = Clock::now();
            for (int k = 0; k < 100; ++k) sink = sink + f();
            t.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / 100);
        }
        return median(t);
    };
    auto find = [](bool by_name, const char* text) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", text);
        return find_directory_entry(by_name, DIRECTORY_COUNT, buffer);
    };
    const std::string wanted = "NICK131";
    return {
        time_ns([&] { return find(false, "  nick31"); }),
        time_ns([&] { return find(false, "person number 31") + find(true, "person number 31"); }),
        time_ns([&] { return find(false, "nobody") + find(true, "nobody"); }),
        time_ns([&] {
            int i = 0;
            while (i < DIRECTORY_COUNT && prepared[static_cast<size_t>(i)] != wanted) ++i;
            return i;
        }),
    };
}

}  // namespace

int main() {
    const fs::path drive = fs::temp_directory_path() / ("zoravox-bench-calls-" + std::to_string(getpid()));
    fs::create_directories(drive);
    setenv("ZOR_DRIVE_C", drive.c_str(), 1);
    auto rig = platform::install_headless();
    set_data_directory('C');
    create_data_file();
    auto owned = std::make_unique<StopwatchDriver>();
    StopwatchDriver& driver = *owned;
    set_voice_driver(std::move(owned));
    start_voice();
    line_idle();

    const CallFigures call = measure_call(driver, *rig.console, 200);
    std::printf("F10 to the first dial-tone check at the driver: %.1f us (median of 200)\n",
                call.screen_us);
    std::printf("  baseline place_call to the same request:       %.1f us  (ratio %.1f)\n",
                call.direct_us, call.screen_us / call.direct_us);
    std::printf("  baseline one write of the last call:           %.1f us  (ratio %.2f)\n",
                call.write_us, call.screen_us / call.write_us);

    const LookupFigures lookup = measure_lookup(2000);
    std::printf("Directory lookup among 32 entries, the last nickname: %.0f ns\n", lookup.nickname_ns);
    std::printf("  a name (after every nickname):                    %.0f ns\n", lookup.name_ns);
    std::printf("  no match (nicknames and names):                   %.0f ns\n", lookup.miss_ns);
    std::printf("  baseline scan of 32 prepared strings:             %.0f ns  (ratio %.1f)\n",
                lookup.baseline_ns, lookup.nickname_ns / lookup.baseline_ns);
    fs::remove_all(drive);
    const bool met = call.screen_us <= 2 * (call.direct_us + call.write_us) &&
                     lookup.nickname_ns <= 30 * lookup.baseline_ns;
    std::printf("%s\n", met ? "goals met" : "a goal was missed");
    return met || bench::short_mode() ? 0 : 1;
}
