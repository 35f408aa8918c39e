// Real SIP peers for the SIP line's tests: a private network namespace for each test process
// where the machine allows one (else the machine's loopback with free ports), peers run as
// child processes, and the daemon with the SIP line in-process on the real clock.
#pragma once

#include <fcntl.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_side.h"
#include "support/ports.h"
#include "sonakern/client.h"
#include "sonakern/daemon.h"

namespace sonakern::testing {

// Each test runs in a process of its own: it takes a network namespace of its own before any
// thread starts, with the loopback and a pair of virtual interfaces whose address the peers
// use (some peers will not work on the loopback alone). False when the machine allows none.
inline bool private_network() {
    static const bool ok = [] {
        if (::unshare(CLONE_NEWNET) != 0) {
            uid_t uid = ::getuid();
            gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
            auto write = [](const char* path, const std::string& text) {
                int fd = ::open(path, O_WRONLY | O_CLOEXEC);
                if (fd < 0) return;
                ssize_t w = ::write(fd, text.data(), text.size());
                (void)w;
                ::close(fd);
            };
            write("/proc/self/setgroups", "deny");
            write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
            write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        }
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
        up = up && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        if (s >= 0) ::close(s);
        return up && std::system("ip link add zv0 type veth peer name zv1 >/dev/null 2>&1 && "
                                 "ip addr add 10.77.0.1/24 dev zv0 && ip link set zv0 up && "
                                 "ip link set zv1 up") == 0;
    }();
    return ok;
}
inline const bool network_taken = private_network();

// The address the tests' peers and the line use: the private network's, else the loopback.
inline std::string test_address() { return network_taken ? "10.77.0.1" : "127.0.0.1"; }

// A UDP and TCP port nobody uses on the test address. Ports the kernel hands out for a bind to
// port 0 (the lines' RTP and text streams, every client) come from the ephemeral range, so a port
// taken from there and bound a moment later may be gone to another test running beside this one:
// ours come from below that range, from a stretch of this process's own, every other one (a SIP
// listener may take the port after its own for TLS).
inline uint16_t free_port() {
    static int next = 0;
    const int base = 20000 + static_cast<int>(::getpid() % 300) * 40;
    for (int tries = 0; tries < 20; ++tries) {
        const uint16_t port = static_cast<uint16_t>(base + next);
        next = (next + 2) % 40;
        if (testing_rig::port_free(test_address(), port)) return port;
    }
    return 0;
}

inline std::string which(const std::string& program) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/bin/", "/sbin/"}) {
        std::string p = std::string(dir) + program;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// A temporary folder, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir() {
        char t[] = "/tmp/sonakern-sip-XXXXXX";
        path = ::mkdtemp(t);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name, const std::string& text) const {
        std::string p = path + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
};

// A peer program, its output in a file; killed when the test ends.
class Peer {
public:
    Peer(std::vector<std::string> argv, const std::string& log, const std::string& dir = "") {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that was killed
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::dup2(in, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Peer() { stop(); }
    // Waits up to `ms` for the peer to end by itself; its exit status, or -1.
    int wait(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (pid_ > 0) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        if (wait(2000) < 0) {
            ::kill(-pid_, SIGKILL);
            wait(2000);
        }
    }
    bool running() { return pid_ > 0 && wait(0) < 0; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A mono 16-bit WAV file at 8 kHz.
inline void write_wav(const std::string& path, const std::vector<int16_t>& samples) {
    auto le = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    std::string h = "RIFF";
    le(h, static_cast<uint32_t>(36 + samples.size() * 2), 4);
    h += "WAVEfmt ";
    le(h, 16, 4);
    le(h, 1, 2);
    le(h, 1, 2);
    le(h, 8000, 4);
    le(h, 16000, 4);
    le(h, 2, 2);
    le(h, 16, 2);
    h += "data";
    le(h, static_cast<uint32_t>(samples.size() * 2), 4);
    std::ofstream out(path, std::ios::binary);
    out << h;
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

// The samples of a 16-bit PCM WAV file (all channels interleaved), and its channel count.
inline std::vector<int16_t> read_wav(const std::string& path, int* channels = nullptr) {
    std::string d = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::vector<int16_t> out;
    if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0) return out;
    size_t at = 12;
    while (at + 8 <= d.size()) {
        uint32_t len = uint8_t(d[at + 4]) | uint8_t(d[at + 5]) << 8 | uint8_t(d[at + 6]) << 16 | uint32_t(uint8_t(d[at + 7])) << 24;
        if (d.compare(at, 4, "fmt ") == 0 && channels && at + 12 <= d.size()) *channels = uint8_t(d[at + 10]);
        if (d.compare(at, 4, "data") == 0) {
            size_t n = std::min<size_t>(len, d.size() - at - 8) / 2;
            out.resize(n);
            std::memcpy(out.data(), d.data() + at + 8, n * 2);
            return out;
        }
        at += 8 + len + (len & 1);
    }
    return out;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until `done` holds, up to `ms`.
template <typename F>
bool eventually(F done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The daemon on the SIP line, in-process on the real clock, with the program's side attached.
class SipDaemon : public ProgramSide {
public:
    explicit SipDaemon(SipConfig cfg, std::unique_ptr<SpeechEngine> engine = nullptr,
                       std::string record_folder = "") {
        DaemonOptions opt;
        opt.line = "sip";
        opt.sip = std::move(cfg);
        opt.record_folder = std::move(record_folder);
        if (engine) opt.engine = std::move(engine);
        opt.log = [this](const std::string& s) {
            std::lock_guard<std::mutex> l(log_m);
            log.push_back(s);
        };
        opt.far_end_audio.push_back([this](const int16_t* s, size_t n) {
            for (size_t i = 0; i < n; ++i) far_energy += double(s[i]) * s[i];
            far_samples += n;
        });
        daemon = std::make_unique<Daemon>(std::move(opt));
        std::string error;
        started = daemon->listen(&error);
        start_error = error;
        if (!started) return;
        daemon->start();
        int sv[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        daemon->adopt_client(sv[0]);
        attach(Client::adopt(sv[1]));
    }
    ~SipDaemon() {
        client.reset();
        daemon.reset();
    }
    bool logged(const std::string& part) {
        std::lock_guard<std::mutex> l(log_m);
        for (auto& s : log)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
    std::string all_log() {
        std::lock_guard<std::mutex> l(log_m);
        std::string s;
        for (auto& x : log) s += x + "\n";
        return s;
    }

    std::unique_ptr<Daemon> daemon;
    bool started = false;
    std::string start_error;
    std::mutex log_m;
    std::vector<std::string> log;
    std::atomic<double> far_energy{0};
    std::atomic<size_t> far_samples{0};
};

// The line's settings for a test: on the loopback at `port`, calling numbers at `peer`.
inline SipConfig loopback_config(uint16_t port, const std::string& peer) {
    SipConfig c;
    c.local_address = test_address();
    c.local_port = port;
    c.domain = peer;
    c.rtp_timeout = 5;
    return c;
}

// IPv6 for one test: on the private network its own address fd77::1 and the default route a line
// finds it by, removed again when the test ends whatever its outcome; on the loopback, ::1.
class TestIpv6 {
public:
    TestIpv6() = default;
    TestIpv6(const TestIpv6&) = delete;
    TestIpv6& operator=(const TestIpv6&) = delete;
    ~TestIpv6() {
        if (!network_taken) return;
        const int removed = std::system("ip -6 route del default dev zv0 2>/dev/null; "
                                        "ip -6 addr del fd77::1/64 dev zv0 2>/dev/null");
        (void)removed;
    }
    bool add() {
        return !network_taken ||
               std::system("ip -6 addr add fd77::1/64 dev zv0 nodad && ip -6 route add default dev zv0") == 0;
    }
    static std::string address() { return network_taken ? "fd77::1" : "::1"; }
};

// baresip with an account that answers by itself, its console on a UDP port (keys typed there
// are sent as RFC 4733 events in a call), and its decoded audio saved as WAV files.
class Baresip {
public:
    // Answers calls to `number`; sends `voice` (8 kHz samples, then quiet) as what it says. SIP
    // on `sip_host` (an IPv6 address in brackets), else on the test address.
    explicit Baresip(const std::string& number = "5550123", std::vector<int16_t> voice = {},
                     const std::string& display_name = "", const std::string& sip_host = "")
        : host(sip_host.empty() ? test_address() : sip_host) {
        sip_port = free_port();
        voice.resize(8000 * 120);  // two minutes of line
        for (size_t i = 0; i < voice.size(); i += 7) voice[i] = static_cast<int16_t>(voice[i] + 20);  // a faint hiss
        write_wav(dir.path + "/voice.wav", voice);
        cons_port = free_port();
        std::string conf = "poll_method epoll\n"
                           "sip_listen " + host + ":" + std::to_string(sip_port) + "\n"
                           "audio_player aubridge,x\naudio_alert aubridge,x\n"
                           "audio_source aufile," + dir.path + "/voice.wav\n"
                           "module_path /usr/lib/baresip/modules\n"
                           "module g711.so\nmodule aubridge.so\nmodule ausine.so\nmodule aufile.so\n"
                           "module sndfile.so\nmodule cons.so\n"
                           "module_app account.so\nmodule_app menu.so\n"
                           "cons_listen " + test_address() + ":" + std::to_string(cons_port) + "\n"
                           "snd_path " + dir.path + "\n";
        dir.file("config", conf);
        dir.file("accounts", (display_name.empty() ? "" : "\"" + display_name + "\" ") + "<sip:" + number + "@" + peer_address() +
                                 ">;regint=0;answermode=auto;audio_codecs=PCMU/8000/1,PCMA/8000/1\n");
        std::string bin = which("baresip");
        if (bin.empty()) return;
        peer = std::make_unique<Peer>(std::vector<std::string>{bin, "-f", dir.path}, dir.path + "/log");
        ready = eventually([&] { return read_text(dir.path + "/log").find("baresip is ready") != std::string::npos; });
    }
    // Types on its console.
    void type(const std::string& text) {
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(cons_port);
        ::inet_pton(AF_INET, test_address().c_str(), &a.sin_addr);
        for (char c : text) {
            ::sendto(s, &c, 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ::close(s);
    }
    void command(const std::string& line) {
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(cons_port);
        ::inet_pton(AF_INET, test_address().c_str(), &a.sin_addr);
        std::string l = line + "\n";
        ::sendto(s, l.data(), l.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(s);
    }
    std::string log() { return read_text(dir.path + "/log"); }
    std::string peer_address() const { return host + ":" + std::to_string(sip_port); }

    std::string host;
    TempDir dir;
    uint16_t sip_port = 0, cons_port = 0;
    std::unique_ptr<Peer> peer;
    bool ready = false;
};

}  // namespace sonakern::testing
