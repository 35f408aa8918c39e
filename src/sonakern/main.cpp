// sonakern: the voice driver daemon. Started before the program, as the start-up batch file
// starts the resident driver ("sonakern /r", "sonakern /o 1 3 10"), it serves the driver's request
// interface on a Unix socket and runs the simulated telephone line, whose far end is whatever
// phone connects to the far-end socket (zorphone, a test script) or one of the demo parties.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sonakern/activation.h"
#include "sonakern/client.h"
#include "sonakern/daemon.h"
#include "sonakern/resident.h"

namespace {

void usage() {
    std::puts(
        "usage: sonakern [/r] [/o FUNCTION...] [options]\n"
        "  /r                 stay resident: run in the background\n"
        "  /o 1 3 10          the functions the driver offers (line 1 and 3, speech 10)\n"
        "  --foreground       stay in the foreground even with /r\n"
        "  --line sim|sip     the line: simulated (default) or the SIP account of\n"
        "                     ${XDG_CONFIG_HOME:-~/.config}/zoravox/sip.conf\n"
        "  --record FOLDER    record each SIP call (both directions) as a WAV file there\n"
        "  --socket PATH      the program's socket (default $SONAKERN_SOCKET, else\n"
        "                     ${XDG_RUNTIME_DIR:-/tmp}/zoravox-$UID/sonakern.sock)\n"
        "  --farend-socket P  the far-end phones' socket (default farend.sock beside it)\n"
        "  --engine NAME      espeak (default) or tone (a test tone instead of speech)\n"
        "  --no-demo          no built-in demo parties\n"
        "  --verbose          log to standard error\n");
}

// One driver per socket. The folder is made first (two drivers may race to make it), then a lock
// beside the socket is taken for the daemon's whole life (the descriptor passes to the resident
// process): a driver that finds it held, or that finds the socket answering, is not needed and
// ends well. Answers the lock's descriptor, or -1 with `running` set, or -1 with an error.
int hold_driver_lock(const std::string& socket_path, bool& running, std::string& error) {
    running = false;
    const auto slash = socket_path.rfind('/');
    if (slash != std::string::npos && slash > 0) ::mkdir(socket_path.substr(0, slash).c_str(), 0700);
    if (!sonakern::prepare_socket_folder(socket_path, &error)) return -1;
    const std::string lock_path = socket_path + ".lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot open " + lock_path + ": " + std::strerror(errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        running = errno == EWOULDBLOCK;
        if (!running) error = "cannot lock " + lock_path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void say_running(const std::string& socket_path) {
    std::printf("sonakern: already running at %s\n", socket_path.c_str());
}

// The line's options: --line sim|sip and --record FOLDER. Returns 0 when argv[i] is none of
// them, 1 when it was taken (i moved past its value), -1 when it is wrong.
struct LineOptions {
    std::string kind = "sim";
    std::string record_folder;
};
int line_option(int argc, char** argv, int& i, LineOptions& line) {
    std::string a = argv[i], v;
    auto take = [&](const char* name) -> bool {
        std::string n = name;
        if (a == n) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "sonakern: %s needs a value\n", name);
                return false;
            }
            v = argv[++i];
            return true;
        }
        if (a.rfind(n + "=", 0) == 0) {
            v = a.substr(n.size() + 1);
            return true;
        }
        return false;
    };
    if (a == "--line" || a.rfind("--line=", 0) == 0) {
        if (!take("--line")) return -1;
        if (v == "simulated") v = "sim";
        if (v != "sim" && v != "sip") {
            std::fprintf(stderr, "sonakern: unknown line %s (sim or sip)\n", v.c_str());
            return -1;
        }
        line.kind = v;
        return 1;
    }
    if (a == "--record" || a.rfind("--record=", 0) == 0) {
        if (!take("--record")) return -1;
        line.record_folder = v;
        return 1;
    }
    return 0;
}

// The SIP line's settings into the daemon's options; false (having said why) when they are
// not fit to use.
bool apply_line(const LineOptions& line, sonakern::DaemonOptions& opt) {
    opt.line = line.kind;
    opt.record_folder = line.record_folder;
    if (!line.record_folder.empty()) {
        struct stat st {};
        if (::stat(line.record_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "sonakern: --record needs a folder: %s\n", line.record_folder.c_str());
            return false;
        }
    }
    if (line.kind != "sip") return true;
    std::string path = sonakern::default_sip_config_path(), error;
    if (!sonakern::load_sip_config(path, true, opt.sip, &error)) {
        std::fprintf(stderr, "sonakern: the SIP settings cannot be used: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool is_option(const std::string& a, const char* dos) {
    return a.size() == 2 && (a[0] == '/' || a[0] == '-') &&
           std::tolower(static_cast<unsigned char>(a[1])) == dos[0] && a != "--";
}

}  // namespace

int main(int argc, char** argv) {
    // Signals arrive through a descriptor read by a thread of their own; they are blocked
    // before any thread (the synthesiser's included) starts.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    signal(SIGPIPE, SIG_IGN);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    bool resident = false, foreground = false, verbose = false, demo = true;
    std::string socket_path = sonakern::default_socket_path();
    std::string farend_path;
    std::string engine_name = "espeak";
    std::vector<int> functions;
    bool functions_given = false;
    LineOptions line;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "sonakern: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (is_option(a, "r")) {
            resident = true;
        } else if (is_option(a, "o")) {
            functions_given = true;
            while (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9')
                functions.push_back(std::atoi(argv[++i]));
        } else if (a == "--foreground") {
            foreground = true;
        } else if (int used = line_option(argc, argv, i, line)) {
            if (used < 0) return 2;
        } else if (a == "--socket") {
            socket_path = value("--socket");
        } else if (a == "--farend-socket") {
            farend_path = value("--farend-socket");
        } else if (a == "--engine") {
            engine_name = value("--engine");
        } else if (a == "--no-demo") {
            demo = false;
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--help" || a == "-h" || a == "/?") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "sonakern: unknown option %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    if (farend_path.empty()) farend_path = sonakern::default_farend_path(socket_path);

    // Started by the service manager on the first connection: its socket is the program's, and
    // what answers there is the manager, not a driver already loaded.
    const int activated = sonakern::activated_socket();
    // The installed modules, a driver already loaded, and the functions to offer.
    const sonakern::StartPlan plan = sonakern::plan_start(resident, functions_given, functions,
                                                          activated >= 0 ? "" : socket_path);
    if (plan.exit_status >= 0) return plan.exit_status;

    sonakern::DaemonOptions opt;
    opt.socket_path = socket_path;
    opt.inherited_listen_fd = activated;
    opt.farend_path = farend_path;
    opt.functions = plan.functions;
    opt.demo_parties = demo;
    if (!apply_line(line, opt)) return 1;
    if (verbose || !resident || foreground)
        opt.log = [](const std::string& s) { std::fprintf(stderr, "sonakern: %s\n", s.c_str()); };
    if (engine_name == "espeak") {
        std::string error;
        opt.engine = sonakern::make_espeak_engine(&error);
        if (!opt.engine) {
            std::fprintf(stderr, "sonakern: the speech synthesiser does not start: %s\n", error.c_str());
            return 1;
        }
    } else if (engine_name == "tone") {
        opt.engine = std::make_unique<sonakern::ToneEngine>();
    } else {
        std::fprintf(stderr, "sonakern: unknown engine %s\n", engine_name.c_str());
        return 2;
    }


    bool running = false;
    std::string lock_error;
    if (hold_driver_lock(socket_path, running, lock_error) < 0) {
        if (running) {
            say_running(socket_path);
            return 0;
        }
        std::fprintf(stderr, "sonakern: %s\n", lock_error.c_str());
        return 1;
    }

    int ready[2] = {-1, -1};
    if (resident && !foreground) {
        if (::pipe(ready) != 0) return 1;
        pid_t pid = ::fork();
        if (pid < 0) return 1;
        if (pid > 0) {
            ::close(ready[1]);
            char ok = 0;
            ssize_t n = ::read(ready[0], &ok, 1);
            if (n == 1 && ok == 2) say_running(socket_path);
            return n == 1 && (ok == 1 || ok == 2) ? 0 : 1;
        }
        ::close(ready[0]);
        ::setsid();
        if (::fork() > 0) ::_exit(0);
    }
    sonakern::Daemon daemon(std::move(opt));
    // The control socket is there before the program's socket answers, so a second start that
    // finds this driver loaded can always hand it the functions.
    sonakern::ControlListener control(socket_path, plan.offerable,
                                      [&](const std::vector<int>& f) { daemon.set_functions(f); });
    std::string error;
    if (!daemon.listen(&error)) {
        // A driver of its own answering at the socket (one that took no lock) is running too.
        const bool answered = error.find("already running") != std::string::npos;
        if (answered && ready[1] < 0) say_running(socket_path);
        if (!answered) std::fprintf(stderr, "sonakern: %s\n", error.c_str());
        if (ready[1] >= 0) {
            char bad = answered ? 2 : 0;
            ssize_t w = ::write(ready[1], &bad, 1);
            (void)w;
        }
        return answered ? 0 : 1;
    }
    if (ready[1] >= 0) {
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (null > 2) ::close(null);
        }
        char ok = 1;
        ssize_t w = ::write(ready[1], &ok, 1);
        (void)w;
        ::close(ready[1]);
    } else {
        std::fprintf(stderr, "sonakern: listening on %s (far-end phones: %s)\n", socket_path.c_str(),
                     farend_path.c_str());
    }
    int sfd = ::signalfd(-1, &mask, SFD_CLOEXEC);
    std::thread signals([&] {
        signalfd_siginfo si;
        ssize_t n = ::read(sfd, &si, sizeof si);
        (void)n;
        daemon.stop();
    });
    daemon.run();
    ::pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    ::close(sfd);
    return 0;
}
