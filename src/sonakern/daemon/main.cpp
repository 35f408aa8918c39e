// sonakern: the voice driver daemon. Started before the program, as the start-up batch file
// starts the resident driver ("sonakern /r", "sonakern /o 1 3 10"), it serves the driver's request
// interface on a Unix socket and runs the simulated telephone line, whose far end is whatever
// phone connects to the far-end socket (zorphone, a test script) or one of the demo parties.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sonakern/daemon/activation.h"
#include "sonakern/speech/speech.h"
#include "sonakern/client.h"
#include "sonakern/daemon/daemon.h"
#include "sonakern/daemon/resident.h"

extern char** environ;

namespace {

void usage() {
    std::puts(
        "usage: sonakern [/r] [/o FUNCTION...] [options]\n"
        "  /r                 stay resident: run in the background\n"
        "  /o 1 3 10          the functions the driver offers (line 1 and 3, speech 10)\n"
        "  --foreground       stay in the foreground even with /r\n"
        "  --status           say whether a driver runs at the socket, and on which line\n"
        "  --stop             stop the driver that runs at the socket\n"
        "  --line sim|sip     the line: simulated (default) or the SIP account of\n"
        "                     ${XDG_CONFIG_HOME:-~/.config}/zoravox/sip.conf (a line named by\n"
        "                     ZOR_LINE_NAME: zoravox/lines/NAME.conf there)\n"
        "  --record FOLDER    record each SIP call (both directions) as a WAV file there\n"
        "  --socket PATH      the program's socket (default $SONAKERN_SOCKET, else\n"
        "                     ${XDG_RUNTIME_DIR:-/tmp}/zoravox-$UID/sonakern.sock, for a\n"
        "                     named line zoravox-$UID-NAME/sonakern.sock there)\n"
        "  --farend-socket P  the far-end phones' socket (default farend.sock beside it)\n"
        "  --engine NAME      voice (default: as ZOR_VOICE says), espeak, or tone (a test\n"
        "                     tone instead of speech)\n"
        "  --no-demo          no built-in demo parties\n"
        "  --verbose          log to standard error\n"
        "  --try-captions DIR load the captions model of DIR once and end (0: it loads)\n"
        "  --try-voice DIR    load the voice of DIR, speak a word and end (0: it speaks)\n"
        "Captions of the far end's voice use the model in $ZOR_CAPTIONS_MODEL, else\n"
        "${XDG_CACHE_HOME:-~/.cache}/zoravox/captions/whisper-base.en; ZOR_CAPTIONS=off: none.\n"
        "The user's voice: ZOR_VOICE=espeak or a neural voice's name (default en_US-ljspeech-medium,\n"
        "from ${XDG_CACHE_HOME:-~/.cache}/zoravox/voices/; espeak-ng when it is not there).\n");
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

std::string line_words(const std::string& line);
int driver_line_and_pid(const std::string& socket_path, std::string& line);

void say_running(const std::string& socket_path) {
    std::string line;
    const int pid = driver_line_and_pid(socket_path, line);
    std::printf("sonakern: already running at %s", socket_path.c_str());
    if (pid > 0) std::printf(" on %s (process %d)", line_words(line).c_str(), pid);
    std::printf("; sonakern --stop stops it\n");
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

// What the command line asks for.
enum class Action { run, stop, status };
struct Options {
    Action action = Action::run;
    bool resident = false, foreground = false, verbose = false, demo = true;
    std::string socket_path = sonakern::default_socket_path();
    std::string farend_path;
    std::string engine_name = "voice";
    std::vector<int> functions;
    bool functions_given = false;
    LineOptions line;
    std::string try_captions;  // a captions model to load once, in a process of its own
    std::string try_voice;     // a voice to load and try once, in a process of its own
    int exit_status = -1;  // >= 0: end at once with it (help shown, or a wrong option)
};

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc && o.exit_status < 0; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name, std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "sonakern: %s needs a value\n", name);
                o.exit_status = 2;
                return;
            }
            into = argv[++i];
        };
        if (is_option(a, "r")) {
            o.resident = true;
        } else if (is_option(a, "o")) {
            o.functions_given = true;
            while (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9')
                o.functions.push_back(std::atoi(argv[++i]));
        } else if (a == "--foreground") {
            o.foreground = true;
        } else if (a == "--stop") {
            o.action = Action::stop;
        } else if (a == "--status") {
            o.action = Action::status;
        } else if (int used = line_option(argc, argv, i, o.line)) {
            if (used < 0) o.exit_status = 2;
        } else if (a == "--socket") {
            value("--socket", o.socket_path);
        } else if (a == "--farend-socket") {
            value("--farend-socket", o.farend_path);
        } else if (a == "--engine") {
            value("--engine", o.engine_name);
        } else if (a == "--no-demo") {
            o.demo = false;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--try-captions") {
            value("--try-captions", o.try_captions);
        } else if (a == "--try-voice") {
            value("--try-voice", o.try_voice);
        } else if (a == "--help" || a == "-h" || a == "/?") {
            usage();
            o.exit_status = 0;
        } else {
            std::fprintf(stderr, "sonakern: unknown option %s\n", a.c_str());
            usage();
            o.exit_status = 2;
        }
    }
    if (o.farend_path.empty()) o.farend_path = sonakern::default_farend_path(o.socket_path);
    return o;
}

// The captions model is loaded once by a process of its own before the driver takes it: a model
// the speech runtime cannot take ends that process, never the driver. The trial's end wakes the
// wait; a trial that hangs is ended after two minutes.
bool tried_alone(const char* option, const std::string& folder) {
    const std::string self = "/proc/self/exe";
    std::string f = folder;
    char* argv[] = {const_cast<char*>("sonakern"), const_cast<char*>(option), f.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return false;
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    pollfd p{pidfd, POLLIN, 0};
    const bool ended = pidfd < 0 || ::poll(&p, 1, 120'000) > 0;
    if (pidfd >= 0) ::close(pidfd);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool captions_model_loads(const std::string& folder) { return tried_alone("--try-captions", folder); }

// A voice is tried the same way: loaded and made to speak a word.
struct NoSink : sonakern::SpeechSink {
    size_t samples = 0;
    bool audio(const int16_t*, size_t n) override {
        samples += n;
        return true;
    }
    void mark(uint16_t, uint64_t) override {}
};

int try_voice(const std::string& folder) {
    std::string error;
    auto e = sonakern::make_neural_engine(folder, &error);
    if (!e) {
        std::fprintf(stderr, "sonakern: %s\n", error.c_str());
        return 1;
    }
    sonakern::Voice v;
    sonakern::Utterance u = sonakern::parse_speech_text("Hello.", v);
    NoSink sink;
    return e->speak(u, sink) && sink.samples > 0 ? 0 : 1;
}

// The user's voice: ZOR_VOICE names it (espeak, or a neural voice set-up fetched), else the
// default neural voice when it is there, else espeak-ng. One line says which, and why when a
// neural voice was wanted and cannot speak.
std::unique_ptr<sonakern::SpeechEngine> user_voice(std::string& line) {
    const char* set = std::getenv("ZOR_VOICE");
    std::string name = set && *set ? set : sonakern::DEFAULT_VOICE;
    std::string why;
    if (name != "espeak" && name != "espeak-ng") {
        if (!sonakern::plain_voice_name(name)) {
            why = "ZOR_VOICE names no voice (" + sonakern::xml_escape(name.substr(0, 40)) + ")";
        } else {
            const std::string folder = sonakern::voice_folder(name);
            sonakern::VoiceModel m;
            if (!sonakern::check_voice_model(folder, m, &why)) {
                why += " (scripts/setup.sh fetches it)";
            } else if (!tried_alone("--try-voice", folder)) {
                why = "the voice in " + folder + " cannot be used by the speech runtime";
            } else if (auto e = sonakern::make_neural_engine(folder, &why)) {
                line = "voice: " + e->name() + " (neural)";
                return e;
            }
        }
    }
    std::string error;
    auto e = sonakern::make_espeak_engine(&error);
    if (!e) {
        line = "the speech synthesiser does not start: " + error;
        return nullptr;
    }
    line = "voice: espeak-ng";
    if (!why.empty()) line += " (" + why + ")";
    return e;
}

int try_captions(const std::string& folder) {
    std::string error;
    auto r = sonakern::load_recognizer(folder, &error);
    if (!r) {
        std::fprintf(stderr, "sonakern: %s\n", error.c_str());
        return 1;
    }
    std::vector<float> quiet(sonakern::CAPTION_RATE / 2, 0.0f);
    r->recognize(quiet.data(), quiet.size());
    return 0;
}

// The captions model the driver uses, checked and tried; empty with the line that says why
// captions are off (nothing when they were turned off).
std::string captions_folder(std::string& why) {
    const char* setting = std::getenv("ZOR_CAPTIONS");
    if (setting && std::strcmp(setting, "off") == 0) return {};
    const std::string folder = sonakern::caption_model_folder();
    sonakern::CaptionModel model;
    std::string error;
    if (!sonakern::check_caption_model(folder, model, &error)) {
        why = "captions off: " + error + " (scripts/setup.sh fetches it; ZOR_CAPTIONS_MODEL names another)";
        return {};
    }
    if (!captions_model_loads(folder)) {
        why = "captions off: the captions model in " + folder + " cannot be loaded by the speech runtime";
        return {};
    }
    return folder;
}

// The driver that holds the lock says in the lock file who it is: its process and its line.
void write_driver_status(int lock_fd, const std::string& line) {
    const std::string text = std::to_string(::getpid()) + " " + line + "\n";
    if (::ftruncate(lock_fd, 0) != 0) return;
    ssize_t w = ::pwrite(lock_fd, text.data(), text.size(), 0);
    (void)w;
}

struct DriverStatus {
    bool running = false;
    pid_t pid = 0;
    std::string line;
};

// Whether a driver holds the socket's lock, and what it wrote there. `lock_fd` (when given)
// receives the open lock file, for waiting on it.
DriverStatus read_driver_status(const std::string& socket_path, int* lock_fd = nullptr) {
    DriverStatus st;
    const std::string lock_path = socket_path + ".lock";
    const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return st;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return st;
    }
    st.running = true;
    char text[64] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n > 0) {
        char line[16] = {};
        long pid = 0;
        if (std::sscanf(text, "%ld %15s", &pid, line) >= 1) st.pid = static_cast<pid_t>(pid);
        st.line = line;
    }
    if (lock_fd) {
        *lock_fd = fd;
    } else {
        ::close(fd);
    }
    return st;
}

std::string line_words(const std::string& line) {
    return line == "sip" ? "the SIP line" : line == "sim" ? "the simulated line" : "its line";
}

int driver_line_and_pid(const std::string& socket_path, std::string& line) {
    const DriverStatus st = read_driver_status(socket_path);
    line = st.line;
    return st.running ? static_cast<int>(st.pid) : 0;
}

int show_status(const std::string& socket_path) {
    const DriverStatus st = read_driver_status(socket_path);
    if (!st.running) {
        std::printf("sonakern: not running at %s\n", socket_path.c_str());
        return 3;
    }
    std::printf("sonakern: running at %s on %s (process %ld)\n", socket_path.c_str(),
                line_words(st.line).c_str(), static_cast<long>(st.pid));
    return 0;
}

void on_alarm(int) {}

// Asks the driver at the socket to end (as its signals do) and waits, up to ten seconds, until
// it has let go of its lock.
int stop_driver(const std::string& socket_path) {
    int fd = -1;
    const DriverStatus st = read_driver_status(socket_path, &fd);
    if (!st.running) {
        std::printf("sonakern: not running at %s\n", socket_path.c_str());
        return 0;
    }
    if (st.pid <= 1 || ::kill(st.pid, SIGTERM) != 0) {
        std::fprintf(stderr, "sonakern: cannot stop the driver at %s: %s\n", socket_path.c_str(),
                     st.pid <= 1 ? "it does not say which process it is" : std::strerror(errno));
        ::close(fd);
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_alarm;  // no SA_RESTART: the alarm ends the wait on the lock
    ::sigaction(SIGALRM, &sa, nullptr);
    ::alarm(10);
    const bool gone = ::flock(fd, LOCK_EX) == 0;
    ::alarm(0);
    ::close(fd);
    if (!gone) {
        std::fprintf(stderr, "sonakern: the driver at %s (process %ld) did not stop\n",
                     socket_path.c_str(), static_cast<long>(st.pid));
        return 1;
    }
    std::printf("sonakern: stopped the driver at %s\n", socket_path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool name_ok = true;
    sonakern::line_name(&name_ok);
    if (!name_ok) {
        std::fprintf(stderr, "sonakern: ZOR_LINE_NAME may hold only letters, digits, - and _ (at most 32)\n");
        return 2;
    }
    const Options options = parse_options(argc, argv);
    if (options.exit_status >= 0) return options.exit_status;
    if (options.action == Action::status) return show_status(options.socket_path);
    if (options.action == Action::stop) return stop_driver(options.socket_path);
    if (!options.try_captions.empty()) return try_captions(options.try_captions);
    if (!options.try_voice.empty()) return try_voice(options.try_voice);
    // Signals arrive through a descriptor read by a thread of their own; they are blocked
    // before any thread (the synthesiser's included) starts.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    signal(SIGPIPE, SIG_IGN);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    const bool resident = options.resident, foreground = options.foreground;
    const std::string& socket_path = options.socket_path;
    const std::string& farend_path = options.farend_path;
    const std::string& engine_name = options.engine_name;
    const LineOptions& line = options.line;

    // Started by the service manager on the first connection: its socket is the program's, and
    // what answers there is the manager, not a driver already loaded.
    const int activated = sonakern::activated_socket();
    // The installed modules, a driver already loaded, and the functions to offer.
    const sonakern::StartPlan plan = sonakern::plan_start(
        resident, options.functions_given, options.functions, activated >= 0 ? "" : socket_path);
    if (plan.exit_status >= 0) return plan.exit_status;

    sonakern::DaemonOptions opt;
    opt.socket_path = socket_path;
    opt.inherited_listen_fd = activated;
    opt.farend_path = farend_path;
    opt.functions = plan.functions;
    opt.demo_parties = options.demo;
    if (!apply_line(line, opt)) return 1;
    if (options.verbose || !resident || foreground)
        opt.log = [](const std::string& s) { std::fprintf(stderr, "sonakern: %s\n", s.c_str()); };
    // The lock first: a driver already loaded answers at once, before any voice is tried.
    bool running = false;
    std::string lock_error;
    const int lock_fd = hold_driver_lock(socket_path, running, lock_error);
    if (lock_fd < 0) {
        if (running) {
            say_running(socket_path);
            return 0;
        }
        std::fprintf(stderr, "sonakern: %s\n", lock_error.c_str());
        return 1;
    }
    std::string voice_line;
    if (engine_name == "voice") {
        opt.engine = user_voice(voice_line);
        if (!opt.engine) {
            std::fprintf(stderr, "sonakern: %s\n", voice_line.c_str());
            return 1;
        }
    } else if (engine_name == "espeak") {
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


    // Said before the driver leaves the terminal, so the user sees it.
    std::string captions_off;
    const std::string captions = captions_folder(captions_off);
    if (!captions_off.empty()) std::fprintf(stderr, "sonakern: %s\n", captions_off.c_str());
    if (!voice_line.empty()) std::fprintf(stderr, "sonakern: %s\n", voice_line.c_str());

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
    write_driver_status(lock_fd, line.kind);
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
    // The model is loaded beside the running driver: calls go on meanwhile, captioned once it is in.
    std::thread loading;
    if (!captions.empty())
        loading = std::thread([&daemon, captions] {
            std::string error;
            auto r = sonakern::load_recognizer(captions, &error);
            if (r) daemon.set_recognizer(std::move(r));
        });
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
    if (loading.joinable()) loading.join();
    ::close(sfd);
    return 0;
}
