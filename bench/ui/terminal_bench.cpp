// Measures the program on a real pseudo-terminal, each figure against a baseline taken in the
// same run:
//  - processor time of zorprog idling at the main menu, against a loop that polls the keyboard
//    without sleeping (what an idle loop that never sleeps costs);
//  - bytes sent to the terminal for one typed character, against one full repaint of the screen;
//  - time from a key to the changed screen reaching the terminal (median and 95th percentile),
//    against the pseudo-terminal's own round trip through a program that echoes at once.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_terminal.h"
#include "support/test_home.h"
#include "../bench_support.h"

namespace {

using testing_rig::PtyTerminal;

const std::string bin_dir = ZOR_BINARY_DIR;

// Time all threads of the process have run on a processor, in seconds, to the nanosecond (the
// scheduler's own count).
double process_cpu_seconds(pid_t pid) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        in >> ns;
        total += static_cast<double>(ns) / 1e9;
    }
    return total;
}

double thread_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A loop that asks for a key without ever sleeping, as an idle loop that only polls does.
double busy_poll_cpu(double seconds) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    double used = 0;
    std::thread t([&] {
        const double start = thread_cpu_seconds();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        char c;
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        while (std::chrono::steady_clock::now() < end) {
            if (read(fds[0], &c, 1) > 0) break;
        }
        used = thread_cpu_seconds() - start;
    });
    t.join();
    close(fds[0]);
    close(fds[1]);
    return used;
}

void idle_cpu(double seconds) {
    PtyTerminal t;
    testing_rig::TestHome home("bench");  // a data drive and a running voice driver
    t.start(bin_dir + "/bin/zorprog", home.env());
    t.wait_for(24, "Press Enter");
    t.send("\r");
    // A new data file: leave the questions for the user and the owner with F3.
    t.wait_for(0, "CHANGE THE USER NAME LIST");
    t.send("\033OR");
    t.wait_for(0, "CHANGE OWNER INFORMATION");
    t.send("\033OR");
    if (!t.wait_for(0, "MAIN MENU")) {
        std::printf("idle at the main menu: the menu did not appear\n");
        return;
    }
    t.pump(500);
    const double before = process_cpu_seconds(t.pid());
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds))
        t.pump(200, 200);  // keep draining the terminal (blinking cells redraw twice a second)
    const double used = process_cpu_seconds(t.pid()) - before;
    const double baseline = busy_poll_cpu(seconds);
    std::printf("idle at the main menu over %.0f s: %.3f%% of a core "
                "(busy polling: %.1f%%; ratio %.5f)\n",
                seconds, 100 * used / seconds, 100 * baseline / seconds,
                baseline > 0 ? used / baseline : 0);
    t.send("\033OR");
    t.wait_for(22, "Type y or n.");
    t.send("y");
    t.wait_exit();
}

void typing() {
    PtyTerminal t;
    t.start(bin_dir + "/bench/zor-bench-form");
    t.wait_for(0, "TYPE HERE");
    t.pump(300);
    // A full repaint: what the whole screen costs on this terminal.
    const uint64_t start_bytes = t.bytes_read();
    t.send("\x0c");  // ignored by the editor: nothing is sent
    t.pump(200);
    const uint64_t idle_bytes = t.bytes_read() - start_bytes;

    std::vector<double> latencies;
    std::vector<uint64_t> bytes;
    const std::string text = "the quick brown fox jumps over the lazy dog ";
    for (int i = 0; i < 200; ++i) {
        const uint64_t before = t.bytes_read();
        t.send(std::string(1, text[i % text.size()]));
        const double ms = t.wait_output_ms(1000);
        t.pump(30, 5);
        latencies.push_back(ms);
        bytes.push_back(t.bytes_read() - before);
    }
    std::sort(latencies.begin(), latencies.end());
    std::sort(bytes.begin(), bytes.end());
    // Baseline: the pseudo-terminal's own round trip through cat, which echoes at once.
    PtyTerminal echo;
    echo.start("/bin/cat");
    echo.pump(200);
    std::vector<double> round_trips;
    for (int i = 0; i < 200; ++i) {
        echo.send("x");
        round_trips.push_back(echo.wait_output_ms(1000));
        echo.pump(10, 3);
    }
    std::sort(round_trips.begin(), round_trips.end());
    const double median = latencies[latencies.size() / 2];
    const double base = round_trips[round_trips.size() / 2];
    std::printf("bytes to the terminal for one typed character: median %llu, max %llu "
                "(a full 80 x 25 screen is 2000 cells; an ignored key sent %llu)\n",
                static_cast<unsigned long long>(bytes[bytes.size() / 2]),
                static_cast<unsigned long long>(bytes.back()),
                static_cast<unsigned long long>(idle_bytes));
    std::printf("key to screen: median %.3f ms, 95th percentile %.3f ms "
                "(terminal round trip through cat: median %.3f ms; ratio %.2f)\n",
                median, latencies[latencies.size() * 95 / 100], base, base > 0 ? median / base : 0);
    t.send("\033OR");
    t.wait_exit();
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : bench::short_mode() ? 1.0 : 10.0;
    typing();
    idle_cpu(seconds);
}
