// A TTY call with the real programs on the SIP line, measured where the user reads it: zorprog
// in a pseudo-terminal, sonakern on the SIP line, and a far end (this process) that calls with
// G.711 audio only and types as a text telephone, its Baudot tones in its RTP packets.
//   a TTY character's last data bit -> the character drawn on the user's terminal (goal: median
//     under 100 ms), against a character the user types to its echo on the same screen;
//   and, on the way, the far end's TTY reads the program's greeting from the line's packets.
// ZOR_BENCH_SHORT: a few characters.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../bench_support.h"
#include "../sonakern/sip_far_end.h"
#include "../sonakern/sip_far_tty.h"
#include "sonakern/media/rtp.h"
#include "sonakern/tty_signal.h"
#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;
using bench::percentile;
using testing_rig::PtyTerminal;
using namespace testing_rig::keys;

constexpr int OTHER_ROW = 16;
constexpr int USER_FIRST = 19, USER_LAST = 20;
std::string rows(PtyTerminal& t, int first, int last) {
    std::string all;
    for (int r = first; r <= last; ++r) all += t.row_text(r) + "\n";
    return all;
}

int fail(const std::string& what, PtyTerminal& t) {
    std::fprintf(stderr, "zor-bench-tty-call: %s\n%s", what.c_str(), rows(t, 0, 24).c_str());
    return 1;
}

}  // namespace

int main() {
    testing_rig::TestHome home("bench-tty-call");
    if (!home.made_drive) {
        std::fprintf(stderr, "zor-bench-tty-call: no data drive\n");
        return 1;
    }
    home.stop_driver();
    const uint16_t line_port = bench::free_udp_port();
    home.write_sip_settings("127.0.0.1", line_port, "127.0.0.1");
    home.start_driver({"--line", "sip"});

    PtyTerminal t;
    if (!t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env())) return fail("cannot start zorprog", t);
    if (!testing_rig::reach_menu_with_a_user(t)) return fail("no main menu", t);

    bench::SipFarEnd far(line_port, false);
    far.call();
    if (!t.wait_for(0, "INCOMING CALL", 15000)) return fail("no incoming-call screen", t);
    t.send(F10);
    if (!t.wait_for(0, "CONVERSATION", 15000)) return fail("no conversation", t);
    std::string why;
    if (!far.answered(why)) return fail(why, t);
    bench::SipFarTty tty(far.rtp, far.line_media);

    // The far end's TTY types first; the program greets it in text, which the far end reads.
    tty.type(ttytest::codes_of("HELLO GA\r\n"));
    if (!t.wait_for(1, "TTY Call", 15000)) return fail("the call was not taken for a TTY call", t);
    const auto greet_end = Clock::now() + std::chrono::seconds(20);
    while (tty.heard().find("ZORAVOX GA\r\n") == std::string::npos && Clock::now() < greet_end) t.pump(200, 100);
    const std::string greeting = tty.heard();
    if (greeting.find("USING ZORAVOX GA") == std::string::npos) return fail("the far end's TTY read no greeting: " + greeting, t);
    t.pump(1000, 100);

    // Characters typed at a typist's pace, each timed from its last data bit to its drawing.
    std::vector<double> bit_to_screen;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> pause(120, 500);
    const std::string typed = bench::short_mode() ? "OK GA" : "I AM FINE THANKS HOW ARE YOU GA";
    for (int line = 0; line < bench::rounds(3, 1); ++line) {
        std::vector<size_t> index;
        for (size_t i = 0; i < typed.size(); ++i) {
            // A shift at the start of the line, as the TTY sends it after its carrier was off.
            std::vector<int> codes = ttytest::codes_of(typed.substr(i, 1));
            if (i > 0 && !codes.empty() && codes.front() == ttytest::kLtrs) codes.erase(codes.begin());
            index.push_back(tty.type(codes) + codes.size() - 1);
            const auto until = Clock::now() + std::chrono::milliseconds(pause(random));
            size_t drawn = 0;
            while (Clock::now() < until || drawn <= i) {
                t.wait_output_ms(10);
                const std::string row = t.row_text(OTHER_ROW);
                std::string want = "Other: " + typed.substr(0, i + 1);
                while (!want.empty() && want.back() == ' ') want.pop_back();
                if (drawn <= i && row.rfind(want, 0) == 0) {
                    Clock::time_point end;
                    if (typed[i] != ' ' && tty.bit_end(index[i], end))
                        bit_to_screen.push_back(std::chrono::duration<double, std::milli>(Clock::now() - end).count());
                    drawn = i + 1;
                }
                if (Clock::now() > until + std::chrono::seconds(5)) return fail("the far end's character was not drawn", t);
            }
        }
        tty.type(ttytest::codes_of("\r\n"));
        t.pump(1500, 100);
    }

    // Baseline: a character the user types, to its echo on the same screen.
    std::vector<double> echo;
    for (int i = 0; i < bench::rounds(30, 3); ++i) {
        const std::string before = rows(t, USER_FIRST, USER_LAST);
        const auto start = Clock::now();
        t.send("a");
        while (rows(t, USER_FIRST, USER_LAST) == before && ms_since(start) < 3000) t.wait_output_ms(50);
        if (rows(t, USER_FIRST, USER_LAST) != before) echo.push_back(ms_since(start));
        t.pump(150, 50);
    }
    const double med = median(bit_to_screen);
    const bool met = !bit_to_screen.empty() && med < 100;
    std::printf("a TTY character's last data bit -> drawn on the terminal  median %.1f ms  p95 %.1f ms  max %.1f ms "
                "(%zu characters, SIP line, G.711)\n",
                med, percentile(bit_to_screen, 0.95), percentile(bit_to_screen, 1.0), bit_to_screen.size());
    std::printf("  baseline: a typed character to its echo  median %.2f ms (%zu); ratio %.1f\n", median(echo),
                echo.size(), median(echo) > 0 ? med / median(echo) : 0.0);
    std::printf("  the far end's TTY read the greeting: %s", greeting.c_str());
    std::printf("  goal: median under 100 ms: %s\n", met ? "met" : "NOT met");
    return bench::result(met);
}
