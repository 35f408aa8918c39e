// Processor time of zorprog idling at the main menu while connected to a running voice driver
// (its event thread waiting on the driver's socket), against a baseline taken in the same run: a
// thread that waits for the same socket's events by asking again and again without sleeping.
// Both the program and the driver are measured; the program must stay under 0.5% of a core.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "support/pty_terminal.h"
#include "support/test_home.h"
#include "../bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor seconds a process has used so far (user and system), from its stat line.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    unsigned long long utime = 0, stime = 0;
    std::sscanf(line.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What an event thread that polls the driver's socket without sleeping would cost.
double polling_baseline(const std::string& socket_path, double seconds) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const double start = cpu_seconds(getpid());
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    char b[64];
    while (Clock::now() < end) {
        if (::recv(fd, b, sizeof b, MSG_DONTWAIT) == 0) break;
    }
    ::close(fd);
    return cpu_seconds(getpid()) - start;
}

}  // namespace

int main() {
    const char* env_seconds = std::getenv("ZOR_BENCH_SECONDS");
    const double seconds = bench::short_mode() ? 1.0 : env_seconds ? std::atof(env_seconds) : 10.0;
    testing_rig::TestHome home("bench-line");
    testing_rig::PtyTerminal t;
    if (!home.made_drive || !t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env())) {
        std::fprintf(stderr, "cannot start zorprog\n");
        return 1;
    }
    t.wait_for(24, "Press Enter");
    t.send("\r");
    // A fresh data file asks for a user and the owner first; F3 leaves both.
    if (t.wait_for(0, "CHANGE THE USER NAME LIST")) t.send("\033OR");
    if (t.wait_for(0, "CHANGE OWNER INFORMATION")) t.send("\033OR");
    if (!t.wait_for(0, "MAIN MENU")) {
        std::fprintf(stderr, "zorprog did not reach the main menu: %s\n", t.row_text(0).c_str());
        return 1;
    }
    t.pump(500);
    const double program_before = cpu_seconds(t.pid());
    const double driver_before = cpu_seconds(home.driver);
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) t.pump(200, 200);
    const double program = cpu_seconds(t.pid()) - program_before;
    const double driver = cpu_seconds(home.driver) - driver_before;
    const double baseline = polling_baseline(home.driver_socket(), seconds);
    std::printf("idle at the main menu with the driver connected, over %.0f s: zorprog %.3f%% of a "
                "core, sonakern %.3f%% (polling the socket without sleeping: %.1f%%; ratio %.5f)\n",
                seconds, 100 * program / seconds, 100 * driver / seconds, 100 * baseline / seconds,
                baseline > 0 ? program / baseline : 0);
    t.send("\033OR");
    t.wait_for(22, "Type y or n.");
    t.send("y");
    t.wait_exit();
    return program / seconds < 0.005 || bench::short_mode() ? 0 : 1;
}
