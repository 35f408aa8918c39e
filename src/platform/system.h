// What the program asks of the operating system besides the screen, the keyboard, the clock and
// the files: the environment, the DOS version it reports, the break keys, and ending the process.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

// Environment variables; an unset variable is nullopt.
std::optional<std::string> get_env(const std::string& name);

struct DosVersion {
    int major = 3;
    int minor = 30;
};
// The version this platform reports: 3.30, or ZOR_DOS_VERSION ("2.10") when set, or the value
// of set_dos_version for tests.
DosVersion dos_version();
void set_dos_version(std::optional<DosVersion> v);

// Ctrl+C, Ctrl+\ and Ctrl+Z do nothing while the program runs (as Ctrl+Break and Print Screen
// did); restore gives them back.
void ignore_break_keys();
void restore_break_keys();

// Ends the process: the console is given back (its last words stay on the terminal) and the
// process exits with the status. Tests replace the ending with a handler that unwinds.
[[noreturn]] void end_program(int status, const std::string& last_words);
using EndHandler = std::function<void(int status, const std::string& last_words)>;
// A line printed after the last words once the terminal is given back: what the end means on
// Linux and what the user can do (the system's own words stay as they are). Empty: none.
void set_exit_note(const std::string& note);
const std::string& exit_note();
void set_end_handler(EndHandler handler);

// Thrown by the end handler that tests install (see tests/support).
struct ProgramEnded {
    int status;
    std::string last_words;
};

}  // namespace platform
