// A text call with the real programs, measured where the user reads it: zorprog in a
// pseudo-terminal, sonakern on the SIP line, and a far end (this process) that calls with a T.140
// stream and types at a typist's pace through its own T.140 sender.
//   the far end types a character -> the character drawn on the user's terminal (goal: within
//     RFC 4103's own buffering of 300 ms at the far end, and under 20 ms after its packet, at the
//     95th percentile), against a character the user types to its echo on the same screen.
// ZOR_BENCH_SHORT: a few characters.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../bench_support.h"
#include "../sonakern/sip_far_end.h"
#include "sonakern/text/t140.h"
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

constexpr int OTHER_ROW = 16;  // the far end's line as it is typed
constexpr int USER_FIRST = 19, USER_LAST = 20;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// How many characters of `typed` the far end's row shows, counted from its start. A space shows
// nothing until a character follows it: it counts as shown with the character before it.
size_t shown(PtyTerminal& t, const std::string& typed) {
    const std::string row = t.row_text(OTHER_ROW);
    size_t n = typed.size();
    for (; n > 0; --n) {
        std::string prefix = typed.substr(0, n);
        while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
        if (row.find(prefix) != std::string::npos) break;
    }
    return n;
}

std::string rows(PtyTerminal& t, int first, int last) {
    std::string all;
    for (int r = first; r <= last; ++r) all += t.row_text(r) + "\n";
    return all;
}

int fail(const std::string& what, PtyTerminal& t) {
    std::fprintf(stderr, "zor-bench-text-call: %s\n%s", what.c_str(), rows(t, 0, 24).c_str());
    return 1;
}

}  // namespace

int main() {
    testing_rig::TestHome home("bench-text-call");
    if (!home.made_drive) {
        std::fprintf(stderr, "zor-bench-text-call: no data drive\n");
        return 1;
    }
    // The driver on the SIP line of the loopback, its settings in this home.
    home.stop_driver();
    const uint16_t line_port = bench::free_udp_port();
    home.write_sip_settings("127.0.0.1", line_port, "127.0.0.1");
    home.start_driver({"--line", "sip"});

    PtyTerminal t;
    if (!t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env())) return fail("cannot start zorprog", t);
    if (!testing_rig::reach_menu_with_a_user(t)) return fail("no main menu", t);

    bench::SipFarEnd far(line_port, true);
    far.call();
    if (!t.wait_for(0, "INCOMING CALL", 15000)) return fail("no incoming-call screen", t);
    t.send(F10);
    if (!t.wait_for(0, "CONVERSATION", 15000)) return fail("no conversation", t);
    std::string why;
    if (!far.answered(why)) return fail(why, t);
    if (!t.wait_for(1, "Text Call", 5000)) return fail("the call carries no text", t);
    t.pump(500);

    // The far end types lines of words at a typist's pace; each character is timed from the
    // moment it is typed, and from its packet, to the moment the terminal shows it.
    const int lines = bench::rounds(4, 1);
    const std::string words = "hello how are you today";
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(40, 700);
    std::vector<double> typed_to_screen, packet_to_screen;
    sonakern::T140Sender sender(98, 100, 99, 1, 1);
    for (int line = 0; line < lines; ++line) {
        const std::string typed = words.substr(0, bench::short_mode() ? 5 : words.size());
        std::vector<Clock::time_point> typed_at, sent_at;
        size_t drawn = 0;
        auto next_char = Clock::now();
        const auto give_up = Clock::now() + std::chrono::seconds(30);
        while (drawn < typed.size() && Clock::now() < give_up) {
            const auto now = Clock::now();
            if (typed_at.size() < typed.size() && now >= next_char) {
                sender.type(static_cast<char32_t>(typed[typed_at.size()]));
                typed_at.push_back(now);
                next_char = now + std::chrono::milliseconds(pause(random));
            }
            for (auto& p : sender.poll(now_ms())) {
                bench::send_to(far.text, far.line_text, p.data(), p.size());
                while (sent_at.size() < typed_at.size()) sent_at.push_back(Clock::now());
            }
            // Reads the screen until the next thing to type or to send is due.
            auto wake = typed_at.size() < typed.size() ? next_char : now + std::chrono::milliseconds(50);
            const int64_t due = sender.next_deadline();
            if (due >= 0) wake = std::min(wake, Clock::time_point(std::chrono::milliseconds(due)));
            const int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count());
            t.wait_output_ms(std::max(wait, 0));
            for (size_t n = shown(t, typed); drawn < n && drawn < sent_at.size(); ++drawn) {
                if (typed[drawn] == ' ') continue;  // nothing to see
                typed_to_screen.push_back(ms_since(typed_at[drawn]));
                packet_to_screen.push_back(ms_since(sent_at[drawn]));
            }
        }
        if (drawn < typed.size()) return fail("the far end's line was not drawn", t);
        // The line ends on the far end's screen, and goes into the transcript.
        sender.type(sonakern::T140_LINE);
        for (int i = 0; i < 20 && sender.next_deadline() >= 0; ++i) {
            std::this_thread::sleep_until(Clock::time_point(std::chrono::milliseconds(std::max<int64_t>(sender.next_deadline(), 0))));
            for (auto& p : sender.poll(now_ms())) bench::send_to(far.text, far.line_text, p.data(), p.size());
        }
        t.pump(1000, 100);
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

    // The far end's sender holds a character up to 300 ms (RFC 4103); what follows its packet is
    // the line's, the program's and the terminal's.
    const double p95 = percentile(typed_to_screen, 0.95), ours95 = percentile(packet_to_screen, 0.95);
    const bool met = !typed_to_screen.empty() && p95 < sonakern::T140_INTERVAL_MS + 20 && ours95 < 20;
    std::printf("far end types -> drawn on the terminal  p50 %.1f ms  p95 %.1f ms  (%zu characters)\n",
                percentile(typed_to_screen, 0.5), p95, typed_to_screen.size());
    std::printf("  of it: its packet sent -> drawn  p50 %.1f ms  p95 %.1f ms\n", percentile(packet_to_screen, 0.5),
                ours95);
    std::printf("  baseline: a typed character to its echo  median %.2f ms (%zu); ratio of the packet's share %.2f\n",
                median(echo), echo.size(), median(echo) > 0 ? percentile(packet_to_screen, 0.5) / median(echo) : 0.0);
    std::printf("  goal: the far end's own buffering (up to %d ms) and under 20 ms after its packet, at p95: %s\n",
                sonakern::T140_INTERVAL_MS, met ? "met" : "NOT met");
    return bench::result(met);
}
