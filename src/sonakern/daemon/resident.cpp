// The installed driver's start: its module files, a driver already loaded, and the control
// socket through which a loaded driver takes the functions it offers.
#include "sonakern/daemon/resident.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/dosfs.h"
#include "sonakern/modules.h"

namespace sonakern {

namespace {

constexpr int REPLY_WAIT_MS = 2000;
// What is offered when plan_start finds no installed folder; a folder's modules replace this list
// rather than add to it.
constexpr std::array<int, 3> BUILT_IN_FUNCTIONS = {1, 3, 10};

// The path must fit together with its closing zero, so one exactly as long as sun_path is refused
// instead of being cut short to name another socket.
bool fill_address(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Gives a connected descriptor that the caller must close, or -1 with nothing left open.
int connect_to(const std::string& path) {
    sockaddr_un addr;
    if (!fill_address(path, addr)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One line from a socket, waiting at most REPLY_WAIT_MS for it.
std::string read_line(int fd) {
    std::string line;
    char c;
    // A timeout, a closed connection or the 256th byte also ends the line, and whatever came so
    // far is returned. An empty result therefore can mean no answer, as offer_functions takes it.
    while (line.size() < 256) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, REPLY_WAIT_MS) <= 0 || ::read(fd, &c, 1) != 1) break;
        if (c == '\n') break;
        line.push_back(c);
    }
    return line;
}

void send_line(int fd, const std::string& line) {
    const std::string out = line + "\n";
    // Without MSG_NOSIGNAL, a peer that has already hung up would raise SIGPIPE, which by default
    // ends the whole process.
    ssize_t w = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    (void)w;
}

bool has_driver_file(const std::string& folder) {
    FILE* probe = nullptr;
    // Host file names can be case-sensitive, so three spellings are tried; the loop stops at the
    // first that opens, leaving one handle to close.
    for (const char* name : {"SONAKERN.COM", "sonakern.com", "Sonakern.com"})
        if ((probe = std::fopen((folder + "/" + name).c_str(), "rb"))) break;
    if (!probe) return false;
    std::fclose(probe);
    return true;
}

}  // namespace

std::optional<std::string> installed_folder() {
    // A SONAK variable that is set but empty counts as unset, and the current folder is tried
    // next.
    if (const char* v = std::getenv("SONAK"); v && *v) {
        if (auto host = platform::host_path(v)) return *host;
        return std::string(v);
    }
    if (has_driver_file(".")) return std::string(".");
    return std::nullopt;
}

// Modules and asked functions are checked before any loaded driver is contacted, so a bad request
// fails the same way with or without one. With no driver loaded the plan keeps status -1 and
// carries the functions to start with.
StartPlan plan_start(bool resident, bool functions_given, const std::vector<int>& asked,
                     const std::string& socket_path) {
    std::vector<int> offerable(BUILT_IN_FUNCTIONS.begin(), BUILT_IN_FUNCTIONS.end());
    if (const auto folder = installed_folder()) {
        const InstalledModules modules = read_installed_modules(*folder);
        if (!modules.ok) {
            std::fprintf(stderr, "sonakern: %s\n", modules.error.c_str());
            return StartPlan{1, {}, {}};
        }
        offerable = modules.functions;
    }
    // With the built-in list 1, 3, 10, asking for 1 and 4 stops at 4 with status 2.
    for (int f : asked)
        if (std::find(offerable.begin(), offerable.end(), f) == offerable.end()) {
            std::fprintf(stderr, "sonakern: function %d is not available\n", f);
            return StartPlan{2, {}, {}};
        }
    StartPlan plan{-1, functions_given ? asked : offerable, offerable};
    if (!driver_loaded(socket_path)) return plan;
    if (functions_given) {
        std::string error;
        // "/r /o ..." with a driver loaded that takes no settings (one started otherwise) is done.
        if (resident && !driver_takes_settings(socket_path)) return StartPlan{0, {}, {}};
        // The loaded driver checks the numbers against its own list, so it can still refuse what
        // passed here.
        if (!offer_functions(socket_path, asked, &error)) {
            std::fprintf(stderr, "sonakern: the loaded driver did not take the functions: %s\n",
                         error.c_str());
            return StartPlan{1, {}, {}};
        }
        return StartPlan{0, {}, {}};
    }
    if (resident) plan.exit_status = 0;
    return plan;
}

// The control socket lies beside the program socket: "/run/a/prog.sock" gives
// "/run/a/control.sock", and a bare name gives "control.sock" in the current folder.
std::string control_path(const std::string& socket_path) {
    const size_t slash = socket_path.rfind('/');
    return (slash == std::string::npos ? std::string() : socket_path.substr(0, slash + 1)) +
           "control.sock";
}

bool driver_takes_settings(const std::string& socket_path) {
    struct stat st {};
    return ::lstat(control_path(socket_path).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A socket file alone proves nothing, since it can outlive its process; only an accepted
// connection counts.
bool driver_loaded(const std::string& socket_path) {
    const int fd = connect_to(socket_path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Functions 1 and 10 travel as the line "OFFER 1 10". Any answer but exactly "OK" is a refusal,
// and its text goes to error, which may be null.
bool offer_functions(const std::string& socket_path, const std::vector<int>& functions,
                     std::string* error) {
    const int fd = connect_to(control_path(socket_path));
    if (fd < 0) {
        if (error) *error = "no control socket";
        return false;
    }
    std::string line = "OFFER";
    for (int f : functions) line += " " + std::to_string(f);
    send_line(fd, line);
    const std::string reply = read_line(fd);
    ::close(fd);
    if (reply == "OK") return true;
    if (error) *error = reply.empty() ? "no answer" : reply;
    return false;
}

ControlListener::ControlListener(const std::string& socket_path, std::vector<int> offerable,
                                 OfferHandler offer)
    : path_(control_path(socket_path)), offerable_(std::move(offerable)), offer_(std::move(offer)) {
    sockaddr_un addr;
    if (!fill_address(path_, addr)) return;
    struct stat st {};
    // A file of another kind under this name is left alone, and the listener then starts no
    // thread.
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return;
        ::unlink(path_.c_str());  // the program socket is ours, so this one is a leftover
    }
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the socket file, so the mask must be in place beforehand to give it mode 0600.
    // The mask belongs to the whole process and is put back at once.
    const mode_t old = ::umask(0177);
    const bool bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(fd_, 4) != 0) {
        ::close(fd_);
        // The destructor takes a negative fd_ to mean there is no thread to stop.
        fd_ = -1;
        return;
    }
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] {
        for (;;) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            // Stop is looked at before the listening socket, so a waiting client cannot delay the
            // end.
            if (p[1].revents) return;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    });
}

// The write wakes the thread from its endless poll. Joining must come before the closes, because
// the thread still uses both descriptors; a client being served is finished first.
ControlListener::~ControlListener() {
    if (fd_ < 0) return;
    uint64_t one = 1;
    ssize_t w = ::write(stop_fd_, &one, sizeof one);
    (void)w;
    thread_.join();
    ::close(stop_fd_);
    ::close(fd_);
    ::unlink(path_.c_str());
}

// Handles one request per connection, on the listener's thread, so the offer handler runs there
// too and holds up further clients until it returns.
void ControlListener::serve(int client) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies the peer's user id, so the client cannot simply claim one.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        send_line(client, "ERR another user");
        return;
    }
    std::istringstream words(read_line(client));
    std::string command;
    words >> command;
    if (command != "OFFER") {
        send_line(client, "ERR unknown command");
        return;
    }
    std::vector<int> functions;
    for (int f; words >> f;) {
        // Each number is checked before offer_ is called, so a list with one bad number changes
        // nothing.
        if (std::find(offerable_.begin(), offerable_.end(), f) == offerable_.end()) {
            send_line(client, "ERR function " + std::to_string(f) + " is not available");
            return;
        }
        functions.push_back(f);
    }
    // Reading stops either at the end of the line or at something that is no number: "OFFER 1 x"
    // stops at x, short of the end, and is refused.
    if (!words.eof()) {
        send_line(client, "ERR not a function number");
        return;
    }
    // The handler returns before the answer goes out, so a client that reads OK knows the offer
    // has been handed over.
    offer_(functions);
    send_line(client, "OK");
}

}  // namespace sonakern
