#include "platform/crash_points.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/dosfs.h"

namespace platform {

namespace {

constexpr uint32_t CHANGING = FOP_CREATE | FOP_WRITE | FOP_CLOSE | FOP_COMMIT | FOP_DELETE |
                              FOP_RENAME | FOP_DIRECTORY | FOP_ATTRIBUTES;

struct Settings {
    int log_fd = -1;
    long kill_at = 0;
    bool active = false;
};

const Settings& settings() {
    static const Settings s = [] {
        Settings v;
        if (const char* log = std::getenv("ZOR_CRASH_LOG"))
            v.log_fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (const char* at = std::getenv("ZOR_CRASH_AT")) v.kill_at = std::atol(at);
        v.active = v.log_fd >= 0 || v.kill_at > 0;
        return v;
    }();
    return s;
}

const char* op_name(uint32_t op) {
    switch (op) {
        case FOP_CREATE: return "CREATE";
        case FOP_WRITE: return "WRITE";
        case FOP_CLOSE: return "CLOSE";
        case FOP_COMMIT: return "COMMIT";
        case FOP_DELETE: return "DELETE";
        case FOP_RENAME: return "RENAME";
        case FOP_DIRECTORY: return "DIRECTORY";
        default: return "ATTRIBUTES";
    }
}

}  // namespace

void crash_point(uint32_t op, const std::string& dos) {
    const Settings& s = settings();
    if (!s.active || !(op & CHANGING)) return;
    static long count = 0;
    ++count;
    if (s.log_fd >= 0) {
        char line[400];
        const int n = std::snprintf(line, sizeof line, "%ld %s %s\n", count, op_name(op), dos.c_str());
        if (n > 0) {
            const ssize_t w = ::write(s.log_fd, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
            (void)w;
        }
    }
    if (count == s.kill_at) ::kill(::getpid(), SIGKILL);
}

}  // namespace platform
