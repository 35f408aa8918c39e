// Many lines behind one number: N drivers (the real program, one process a line, each a named
// line registering with its own account) behind kamailio with the hunt group's configuration as
// the package ships it, and N far ends (this process) calling the group's number, for N = 1, 10
// and 50. Each call has speech both ways (the line speaks all the while, the far end sends its
// voice every 20 ms) and a far-end key every second. Figures: the drivers' processor time per call,
// the pacing within the lines' talkspurts, far-end key to the key event at the program, calls
// refused while a line was free, and how soon a call to the full group hears busy. The baseline of
// each is the group of one line in the same run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sonakern/protocol.h"
#include "sonakern/media/rtp.h"
#include "sonakern/media/sdp.h"
#include "../bench_support.h"
#include "sip_program.h"
#include "support/ports.h"

using namespace sonakern;
using bench::Clock;
using bench::percentile;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// A UDP and TCP port on the loopback below the kernel's ephemeral range (where ports bound to 0
// come from), from a stretch of this process's own.
uint16_t quiet_port() {
    static int next = 0;
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    const int base = std::max(2000, low - 9000) + static_cast<int>(::getpid() % 40) * 200;
    for (int tries = 0; tries < 200; ++tries) {
        const uint16_t port = static_cast<uint16_t>(base + next);
        next = (next + 2) % 200;
        if (testing_rig::port_free("127.0.0.1", port)) return port;
    }
    return 0;
}

std::string md5_hex(const std::string& text) {
    std::string out;
    if (FILE* p = ::popen(("printf '%s' '" + text + "' | md5sum").c_str(), "r")) {
        char b[64] = {};
        if (std::fgets(b, sizeof b, p)) out.assign(b, 32);
        ::pclose(p);
    }
    return out;
}

// A program of its own, its output in `log`; ended with its whole process group.
struct Child {
    pid_t pid = -1;
    void start(const std::vector<std::string>& argv, const std::string& log) {
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::dup2(in, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(-pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Child() { stop(); }
    // Processor time of all its threads, in nanoseconds, from the scheduler's count.
    double cpu_ns() const {
        double sum = 0;
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        if (DIR* d = ::opendir(tasks.c_str())) {
            while (dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.') continue;
                std::ifstream f(tasks + "/" + e->d_name + "/schedstat");
                double ns = 0;
                if (f >> ns) sum += ns;
            }
            ::closedir(d);
        }
        return sum;
    }
};

struct Group {
    std::string dir;
    uint16_t proxy_port = 0;
    Child proxy;
    struct Line {
        std::string socket, log;
        Child driver;
    };
    std::vector<std::unique_ptr<Line>> lines;

    // kamailio and `n` lines registered with it; false with the reason printed.
    bool start(int n) {
        char tmpl[] = "/tmp/zor-scale-XXXXXX";
        if (!::mkdtemp(tmpl)) return false;
        dir = tmpl;
        proxy_port = quiet_port();
        namespace fs = std::filesystem;
        fs::copy_file(fs::path(ZOR_SOURCE_DIR) / "packaging/kamailio/hunt-group.cfg", dir + "/hunt-group.cfg");
        std::string table = "event_route[htable:mod-init] {\n    $sht(lines=>count) = " + std::to_string(n) + ";\n";
        for (int i = 1; i <= n; ++i) {
            const std::string name = "line" + std::to_string(i);
            table += "    $sht(lines=>" + std::to_string(i) + ") = \"" + name + "\";\n    $sht(ha1=>" + name +
                     ") = \"" + md5_hex(name + ":127.0.0.1:pw" + std::to_string(i)) + "\";\n";
        }
        std::ofstream(dir + "/zoravox-lines.cfg") << table << "}\n";
        proxy.start({"/usr/sbin/kamailio", "-f", dir + "/hunt-group.cfg", "-DD", "-E", "-Y", dir, "-P", dir + "/pid",
                     "-w", dir, "-A", "LISTEN=udp:127.0.0.1:" + std::to_string(proxy_port), "-A",
                     "HUNT_NUMBER=\"bench\"", "-A", "HUNT_RING_MS=5000"},
                    dir + "/kamailio.log");
        auto until = [](auto done, int ms) {
            for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
                if (done()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return done();
        };
        if (!until([&] { return read_text(dir + "/kamailio.log").find("INFO") != std::string::npos; }, 5000)) {
            std::printf("kamailio does not start:\n%s\n", read_text(dir + "/kamailio.log").c_str());
            return false;
        }
        const std::string config = dir + "/config", run = dir + "/run";
        fs::create_directories(config + "/zoravox/lines");
        ::mkdir(run.c_str(), 0700);
        for (int i = 1; i <= n; ++i) {
            auto l = std::make_unique<Line>();
            const std::string name = "line" + std::to_string(i);
            const std::string settings = config + "/zoravox/lines/" + name + ".conf";
            std::ofstream(settings) << "local_address = 127.0.0.1\nlocal_port = " << quiet_port()
                                    << "\nregistrar = 127.0.0.1:" << proxy_port << "\nuser = " << name
                                    << "\npassword = pw" << i << "\ndomain = 127.0.0.1\nregister_expires = 300\n";
            ::chmod(settings.c_str(), 0600);
            l->socket = run + "/zoravox-" + std::to_string(::getuid()) + "-" + name + "/sonakern.sock";
            l->log = dir + "/" + name + ".log";
            // The lines themselves are measured: espeak-ng speaks and nothing is captioned (a
            // recogniser and a neural voice per line are figures of their own benchmarks).
            l->driver.start({"/usr/bin/env", "ZOR_LINE_NAME=" + name, "XDG_CONFIG_HOME=" + config,
                             "XDG_RUNTIME_DIR=" + run, "SONAKERN_SOCKET=", "ZOR_CAPTIONS=off", "ZOR_VOICE=espeak",
                             std::string(ZOR_BINARY_DIR) + "/bin/sonakern",
                             "--foreground", "--line", "sip", "--verbose"},
                            l->log);
            lines.push_back(std::move(l));
        }
        if (!until([&] { return count_of(read_text(dir + "/kamailio.log"), "REGISTERED sip:line") >= n; }, 10000 + 200 * n)) {
            std::printf("the lines do not all register\n");
            return false;
        }
        for (auto& l : lines)
            if (!until([&] { return std::filesystem::exists(l->socket); }, 5000)) return false;
        return true;
    }
    ~Group() {
        for (auto& l : lines) l->driver.stop();
        proxy.stop();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    double cpu_ns() const {
        double sum = 0;
        for (auto& l : lines) sum += l->driver.cpu_ns();
        return sum;
    }
};

struct Figures {
    int calls = 0, refused = 0;
    double busy_ms = -1;  // a call to the full group: its 486
    bool busy = false;
    double cpu_per_call = -1, pacing95 = -1, key_median = -1, key95 = -1;
    size_t intervals = 0, keys_sent = 0, keys_heard = 0;
};

// The final answer to an INVITE on `s` within `ms`: its status code, or 0.
int final_answer(int s, int wait_ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(wait_ms); Clock::now() < end;) {
        std::string m = bench::receive(s, 100);
        if (m.rfind("SIP/2.0 ", 0) == 0 && m[8] != '1') return std::atoi(m.c_str() + 8);
    }
    return 0;
}

Figures run_group(int n, double secs) {
    Figures f;
    Group group;
    if (!group.start(n)) return f;
    std::vector<std::unique_ptr<bench::Program>> progs;
    for (auto& l : group.lines) {
        progs.push_back(std::make_unique<bench::Program>(l->socket));
        if (!progs.back()->client) return f;
    }
    // The calls, one after the other: whichever line rings answers.
    std::vector<std::unique_ptr<bench::SipFarEnd>> far;
    std::vector<bool> answered(progs.size(), false);
    std::vector<size_t> line_of;
    for (int i = 0; i < n; ++i) {
        far.push_back(std::make_unique<bench::SipFarEnd>(group.proxy_port, false));
        far.back()->call();
        ++f.calls;
        int taken = -1;
        for (auto end = Clock::now() + std::chrono::seconds(10); taken < 0 && Clock::now() < end;) {
            for (size_t k = 0; k < progs.size() && taken < 0; ++k) {
                std::lock_guard<std::mutex> l(progs[k]->m);
                if (!answered[k] && progs[k]->rings > 0) taken = static_cast<int>(k);
            }
            if (taken < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::string why;
        if (taken < 0) {
            ++f.refused;
            far.pop_back();
            continue;
        }
        answered[static_cast<size_t>(taken)] = true;
        progs[static_cast<size_t>(taken)]->call(REQ_OFF_HOOK, BASE_ID, {1});
        if (!far.back()->answered(why)) {
            ++f.refused;
            far.pop_back();
            continue;
        }
        progs[static_cast<size_t>(taken)]->take_line_events(false);
        line_of.push_back(static_cast<size_t>(taken));
    }
    // One more: the group is full.
    {
        bench::SipFarEnd extra(group.proxy_port, false);
        auto t0 = Clock::now();
        extra.call();
        int code = final_answer(extra.sip, 3000);
        f.busy = code == 486;
        f.busy_ms = ms(Clock::now() - t0);
    }
    if (far.empty()) return f;
    // Speech both ways, and keys.
    const std::string text = "\x1b[1iThe relay centre is on the line. \x1b[2iPlease say what you would like to say, "
                             "and the person you called will read it as you speak, then answer you by voice. ";
    for (size_t k : line_of)
        for (int i = 0; i < 4; ++i) progs[k]->call(REQ_SPEAK, SPEECH_ID, {2}, text);
    const std::vector<uint8_t> voice = bench::far_end_voice();
    std::vector<double> last(far.size(), 0);  // each line's last packet, by the kernel's stamp
    std::vector<std::vector<Clock::time_point>> key_sent(far.size());
    std::vector<size_t> keys_before(far.size());
    for (size_t i = 0; i < far.size(); ++i) {
        std::lock_guard<std::mutex> l(progs[line_of[i]]->m);
        keys_before[i] = progs[line_of[i]]->keys.size();
    }
    std::vector<double> intervals;
    std::vector<pollfd> fds;
    for (auto& fe : far) {
        bench::stamp_arrivals(fe->rtp);
        fds.push_back({fe->rtp, POLLIN, 0});
    }
    uint16_t seq = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the speech's synthesis, at its start
    auto start = Clock::now(), next = start;
    const double c0 = group.cpu_ns();
    const auto settle = start + std::chrono::milliseconds(100);  // the far ends' first packets
    for (int tick = 0; Clock::now() - start < std::chrono::duration<double>(secs); ++tick) {
        next += std::chrono::milliseconds(20);
        ++seq;
        for (size_t i = 0; i < far.size(); ++i) {
            RtpPacket p;
            p.ssrc = 100 + static_cast<uint32_t>(i);
            p.seq = seq;
            uint8_t ev[4];
            // A key each second, each far end at a phase of its own: an event of three packets.
            const int phase = (tick + static_cast<int>(i) * 7) % 50;
            if (phase < 3 && Clock::now() > settle) {
                ev[0] = static_cast<uint8_t>((tick / 50) % 10);
                ev[1] = static_cast<uint8_t>(phase == 2 ? 0x8a : 0x0a);
                ev[2] = 0;
                ev[3] = static_cast<uint8_t>(160 * (phase + 1));
                p.pt = 101;
                p.marker = phase == 0;
                p.timestamp = static_cast<uint32_t>(tick - phase) * RTP_FRAME;
                p.payload = ev;
                p.size = 4;
                if (phase == 0) key_sent[i].push_back(Clock::now());
            } else {
                p.pt = PT_PCMU;
                p.timestamp = static_cast<uint32_t>(tick) * RTP_FRAME;
                p.payload = voice.data() + (seq % 50) * RTP_FRAME;
                p.size = RTP_FRAME;
            }
            auto bytes = make_rtp(p);
            bench::send_to(far[i]->rtp, far[i]->line_media, bytes.data(), bytes.size());
        }
        for (;;) {
            int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count());
            if (wait <= 0 || ::poll(fds.data(), fds.size(), wait) <= 0) break;
            const auto now = Clock::now();
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                uint8_t b[2048];
                ssize_t got;
                double stamp = 0;
                while ((got = bench::receive_stamped(fds[i].fd, b, sizeof b, stamp)) > 0) {
                    RtpPacket r;
                    if (!parse_rtp(b, static_cast<size_t>(got), r) || r.pt != PT_PCMU) continue;
                    // Within a talkspurt: every interval but the one that ends at its first packet.
                    if (now > settle && last[i] > 0 && !r.marker) intervals.push_back(stamp - last[i]);
                    last[i] = stamp;
                }
            }
        }
    }
    const double window = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpu_per_call = 100.0 * (group.cpu_ns() - c0) / 1e9 / window / double(far.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last keys' events
    std::vector<double> key_ms;
    for (size_t i = 0; i < far.size(); ++i) {
        std::lock_guard<std::mutex> l(progs[line_of[i]]->m);
        const auto& heard = progs[line_of[i]]->keys;
        f.keys_sent += key_sent[i].size();
        for (size_t k = 0; k < key_sent[i].size() && keys_before[i] + k < heard.size(); ++k) {
            key_ms.push_back(ms(heard[keys_before[i] + k] - key_sent[i][k]));
            ++f.keys_heard;
        }
    }
    std::vector<double> off;
    for (double x : intervals) off.push_back(std::fabs(x - 20));
    f.intervals = intervals.size();
    f.pacing95 = percentile(off, 0.95);
    f.key_median = percentile(key_ms, 0.5);
    f.key95 = percentile(key_ms, 0.95);
    for (auto& fe : far) fe->bye();
    for (auto& p : progs) p->client.reset();
    return f;
}

}  // namespace

int main() {
    if (::access("/usr/sbin/kamailio", X_OK) != 0) {
        std::printf("kamailio is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    const std::vector<int> sizes = bench::short_mode() ? std::vector<int>{1, 2} : std::vector<int>{1, 10, 50};
    const double secs = bench::short_mode() ? 1 : 10;
    bool met = true;
    Figures base;
    for (int n : sizes) {
        Figures f = run_group(n, secs);
        if (n == sizes.front()) base = f;
        std::printf("%d line%s behind kamailio's hunt group, %d calls to its number:\n", n, n == 1 ? "" : "s", f.calls);
        std::printf("  calls refused while a line was free: %d   (goal none)\n", f.refused);
        std::printf("  a call to the full group: %s after %.1f ms   (goal 486 at once, < 500 ms)\n",
                    f.busy ? "486" : "no 486", f.busy_ms);
        std::printf("  drivers' CPU per call with speech both ways: %.3f %% of a core   baseline one line %.3f %%\n",
                    f.cpu_per_call, base.cpu_per_call);
        std::printf("  pacing within talkspurts (%zu intervals): 95th percentile off 20 ms by %.3f ms   (goal < 0.2 ms)"
                    "   baseline one line %.3f ms\n",
                    f.intervals, f.pacing95, base.pacing95);
        std::printf("  far-end key -> key event at the program, %zu of %zu: median %.3f ms, 95th %.3f ms   (goal < 5 ms,"
                    " none lost)   baseline one line %.3f ms\n",
                    f.keys_heard, f.keys_sent, f.key_median, f.key95, base.key_median);
        met &= f.calls == n && f.refused == 0 && f.busy && f.busy_ms < 500 && f.intervals > 0 && f.pacing95 < 0.2 &&
               f.keys_sent > 0 && f.keys_heard == f.keys_sent && f.key_median < 5;
    }
    return bench::result(met);
}
