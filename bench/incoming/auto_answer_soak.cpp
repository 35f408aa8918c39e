// Soak of the automatic answer: 500 calls in a row, in virtual time, through the program's own
// code (the main menu's form, the incoming-call screen, the automatic conversation, the kept
// message) against the real driver core and a far-end phone that calls, waits for the tone, keys
// a number of its own and hangs up. After every call the message list must match a model of it:
// never more than 40, each message under its slot's name with the number keyed, the oldest read
// one replaced first; a reader marks messages read now and then. The resident memory and the
// open descriptors of the process must stay flat; the time per call is reported, and the last
// hundred calls against the first hundred after warm-up (a list that fills and rotates must not
// make a call slower).
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "shell/connect.h"
#include "shell/main_menu.h"
#include "sonakern/client.h"
#include "sonakern/daemon/daemon.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "telephony/call_progress.h"
#include "telephony/driver.h"
#include "conversation/automatic_caller.h"
#include "telephony/line_rig.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "ui/form.h"
#include "ui/timer.h"
#include "wordlist/word_list.h"
#include "../bench_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int CALLS = bench::rounds(500, 12);
const int WARM_UP = bench::rounds(50, 2);
// Calls averaged at the start and at the end.
const int WINDOW = bench::rounds(100, 4);

long resident_kb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n - 3;  // ".", ".." and the listing's own
}

// One kept message as the list must hold it.
struct Kept {
    std::string name;
    std::string number;
    bool read;
};

std::string digits_of(const std::string& text) {
    std::string d;
    for (char c : text)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

}  // namespace

int main() {
    // A data drive made as make run makes it, in a folder of its own.
    const fs::path drive = fs::temp_directory_path() / ("zoravox-soak-" + std::to_string(getpid()));
    fs::remove_all(drive);
    const std::string bin = ZOR_BINARY_DIR;
    const std::string make = bin + "/bin/zor-mkdrive " + drive.string() + " " + bin + "/data " +
                             bin + "/data/words >/dev/null";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the data drive\n");
        return 1;
    }
    auto rig = platform::install_headless();
    platform::set_drive_directory('C', drive.string());
    set_data_directory('C');
    install_critical_error_handler();
    if (load_data_file() != 0 || load_word_list() < 0) {
        std::fprintf(stderr, "cannot load the data drive\n");
        return 1;
    }

    // The driver core in virtual time, the program's client and a far-end phone.
    sonakern::DaemonOptions options;
    options.clock = std::make_shared<sonakern::VirtualDriverClock>();
    options.demo_parties = false;
    sonakern::Daemon daemon(std::move(options));
    daemon.start();
    platform::install_clock(std::make_shared<telephony_testing::DaemonClock>(daemon));
    int program_pair[2], phone_pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, program_pair);
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, phone_pair);
    daemon.adopt_client(program_pair[0]);
    daemon.adopt_farend(phone_pair[0]);
    set_voice_driver(client_voice_driver(sonakern::Client::adopt(program_pair[1])));
    telephony_testing::FarPhone phone(phone_pair[1]);
    for (int i = 0; i < 100 && !phone.heard("HELLO", 20); ++i) {
    }
    connect_subsystems();
    start_voice();
    line_idle();

    std::strcpy(users[1].name, "Ann Lee");
    users[1].hearing = users[1].speech = 'Y';
    user_now = 1;
    std::strcpy(auto_answer_message, "Ann is not at home. ");
    call_state = AUTO_ANSWER;
    count_messages();

    std::unique_ptr<conversation_testing::AutomaticCaller> caller;
    rig.console->on_wait = [&](int64_t timeout) {
        if (caller) caller->on_wait(daemon.now_ms());
        // The telephone's time goes on with the program's: to the program's deadline, or by a
        // step when the program sleeps until the driver wakes it.
        if (timeout >= 0) {
            daemon.advance(timeout);
            return false;
        }
        daemon.advance(20);
        return true;
    };

    std::vector<Kept> model;
    std::vector<double> seconds_per_call;
    long rss_warm = 0;
    int fds_warm = 0;
    int faults = 0;
    auto fail = [&](int call, const std::string& what) {
        if (++faults <= 10) std::fprintf(stderr, "call %d: %s\n", call, what.c_str());
    };
    const int64_t virtual_start = daemon.now_ms();
    for (int call = 0; call < CALLS; ++call) {
        char number[16];
        std::snprintf(number, sizeof number, "55%05d", call);
        caller = std::make_unique<conversation_testing::AutomaticCaller>(phone, number);
        const auto start = Clock::now();
        caller->call();
        draw_main_menu();
        Form menu = main_menu_form();
        edit_form(menu);
        event_flags = 0;
        timer_running = 0;
        seconds_per_call.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!caller->keyed_and_hung_up()) {
            fail(call, "the call did not reach the tone and the number");
            if (std::getenv("ZOR_SOAK_TRACE")) {
                for (const auto& l : phone.lines()) std::fprintf(stderr, "  phone: %s\n", l.c_str());
                std::fprintf(stderr, "%s", rig.console->dump().c_str());
                return 1;
            }
        }
        caller.reset();

        // The model: the first free slot, else the oldest read message's slot and name.
        const int used = static_cast<int>(model.size());
        if (used < MAX_MESSAGES) {
            SlotText t;
            read_slot(used, t);
            model.push_back({t.name, number, false});
        } else {
            size_t oldest = 0;
            while (oldest < model.size() && !model[oldest].read) ++oldest;
            if (oldest == model.size()) {
                fail(call, "every message unread: the reader fell behind");
            } else {
                const std::string name = model[oldest].name;
                model.erase(model.begin() + static_cast<long>(oldest));
                model.push_back({name, number, false});
            }
        }
        // The index and the files against the model.
        count_messages();
        if (message_count != static_cast<int>(model.size()))
            fail(call, "count " + std::to_string(message_count));
        if (message_count > MAX_MESSAGES) fail(call, "more than 40 messages");
        for (int s = 0; s < message_count && s < static_cast<int>(model.size()); ++s) {
            SlotText t;
            read_slot(s, t);
            if (model[s].name != t.name || model[s].read != message_read(s)) {
                fail(call, "slot " + std::to_string(s) + " holds " + t.name);
                break;
            }
        }
        std::ifstream kept(drive / "ZOR" / (model.back().name + ".ANS"), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(kept)), {});
        if (digits_of(text).find(number) == std::string::npos)
            fail(call, "the message file lacks the number " + std::string(number));
        if (fs::exists(drive / "ZOR" / "!LAST.CNV")) fail(call, "!LAST.CNV left behind");
        if (!(call_state & AUTO_ANSWER)) fail(call, "auto answer went off");

        // A reader: the message kept three calls ago is read.
        if (model.size() >= 3 && !model[model.size() - 3].read) {
            const int slot = static_cast<int>(model.size()) - 3;
            mark_message_read(slot);
            model[slot].read = true;
        }
        if (call == WARM_UP - 1) {
            rss_warm = resident_kb();
            fds_warm = open_descriptors();
        }
    }
    const long rss_end = resident_kb();
    const int fds_end = open_descriptors();
    const double virtual_seconds = static_cast<double>(daemon.now_ms() - virtual_start) / 1000;

    auto mean = [&](int from, int to) {
        double sum = 0;
        for (int i = from; i < to; ++i) sum += seconds_per_call[i];
        return sum / (to - from);
    };
    const double early = mean(WARM_UP, WARM_UP + WINDOW), late = mean(CALLS - WINDOW, CALLS);
    std::printf("automatic calls in virtual time: %d calls, %.0f s of telephone time, %.2f ms of "
                "real time a call (calls %d-%d: %.2f ms, last 100: %.2f ms, ratio %.3f)\n",
                CALLS, virtual_seconds, 1000 * mean(0, CALLS), WARM_UP, WARM_UP + WINDOW - 1, 1000 * early,
                1000 * late, late / early);
    std::printf("resident memory after %d calls %ld kB, after %d calls %ld kB (%+ld kB); open "
                "descriptors %d and %d; list faults %d\n",
                WARM_UP, rss_warm, CALLS, rss_end, rss_end - rss_warm, fds_warm, fds_end, faults);

    rig.console->on_wait = nullptr;
    driver_reset();
    daemon.stop();
    fs::remove_all(drive);
    const bool flat = rss_end - rss_warm < 2048 && fds_end <= fds_warm;
    return faults == 0 ? bench::result(flat) : 1;
}
