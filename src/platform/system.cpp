// Environment, DOS version, break keys and the end of the process.
#include "platform/system.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace platform {

namespace {
std::optional<DosVersion> forced_version;
EndHandler end_handler;
std::string note;
struct sigaction saved_int, saved_quit, saved_tstp;
bool break_keys_ignored = false;
}  // namespace

std::optional<std::string> get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

DosVersion dos_version() {
    if (forced_version) return *forced_version;
    if (auto v = get_env("ZOR_DOS_VERSION")) {
        int major = 0, minor = 0;
        if (std::sscanf(v->c_str(), "%d.%d", &major, &minor) >= 1) return DosVersion{major, minor};
    }
    return DosVersion{};
}

void set_dos_version(std::optional<DosVersion> v) { forced_version = v; }

void ignore_break_keys() {
    if (break_keys_ignored) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_int);
    sigaction(SIGQUIT, &ignore, &saved_quit);
    sigaction(SIGTSTP, &ignore, &saved_tstp);
    break_keys_ignored = true;
}

void restore_break_keys() {
    if (!break_keys_ignored) return;
    sigaction(SIGINT, &saved_int, nullptr);
    sigaction(SIGQUIT, &saved_quit, nullptr);
    sigaction(SIGTSTP, &saved_tstp, nullptr);
    break_keys_ignored = false;
}

void set_end_handler(EndHandler handler) { end_handler = std::move(handler); }

void set_exit_note(const std::string& text) { note = text; }
const std::string& exit_note() { return note; }

void end_program(int status, const std::string& last_words) {
    if (end_handler) end_handler(status, last_words);
    console().shutdown(last_words);
    if (!note.empty()) std::printf("%s\n", note.c_str());
    std::fflush(stdout);
    std::exit(status);
}

}  // namespace platform
