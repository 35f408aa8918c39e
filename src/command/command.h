// zor-command: the command interpreter of the installed system. It runs batch files as DOS did
// (echo, cls, set, cd, if [not] exist / errorlevel / ==, labels and goto, type, rem, pause, a
// drive letter to change drives, exit) and starts the installed programs: the .COM, .EXE and .BAT
// files in the DOS current directory of a drive, and nothing else ("Bad command or file name").
// It never hands a line to a shell, and it refuses a batch file or program that someone else
// may change or swap: the file must be the user's (or root's), closed to writing by others, and
// so must every folder from its drive's root down to it; what runs (or is read) is the very
// file that was checked. A batch file started from a batch file takes its place, as in DOS.
// A line holds at most LINE_MAX characters after its parameters are put in, as in DOS (whose
// command line held 127), which also bounds how deeply IFs can nest in one line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace command {

// What starting a program came to: its exit status, or -1 when it could not be started.
struct ProgramRun {
    std::string host_path;  // the file run
    std::vector<std::string> arguments;
    std::string host_directory;  // the working directory it gets: the DOS current directory
    int fd = -1;  // the file as it was checked, run in place of the path when open
};
using ProgramLauncher = std::function<int(const ProgramRun&)>;

constexpr size_t LINE_MAX = 127;

class Interpreter {
  public:
    // Output goes to `out` (the terminal by default); programs start through `launch`.
    explicit Interpreter(std::function<void(const std::string&)> out = {},
                         ProgramLauncher launch = {});

    // Runs a batch file by its DOS path with its parameters; answers 0, or 1 when the batch file
    // could not be run at all (its message written).
    int run_batch(const std::string& path, const std::vector<std::string>& parameters = {});
    // Runs one command line as typed at the prompt.
    void run_line(const std::string& line);

    // Ends a batch file after this many of its lines, as though it said "exit" (a batch file can
    // loop for ever; the fuzzer bounds it).
    void set_line_limit(size_t lines) { line_limit_ = lines; }

    int errorlevel() const { return errorlevel_; }
    // After "exit": the interpreter is to end.
    bool exited() const { return exited_; }
    bool echo() const { return echo_; }

  private:
    struct Batch {
        std::string path;
        std::vector<std::string> lines;
        std::vector<std::string> parameters;  // %0 to %9
        size_t next = 0;
    };

    void execute(const std::string& line);
    void say(const std::string& text);
    std::string expand(const std::string& line) const;
    bool load_batch(const std::string& path, const std::vector<std::string>& parameters);
    void run_loaded_batch();
    void run_program(const std::string& name, const std::string& tail);
    void do_echo(const std::string& rest, bool dot);
    void do_set(const std::string& rest);
    void do_cd(const std::string& rest);
    void do_if(const std::string& rest);
    void do_goto(const std::string& rest);
    void do_type(const std::string& rest);

    std::function<void(const std::string&)> out_;
    ProgramLauncher launch_;
    bool echo_ = true;
    int errorlevel_ = 0;
    bool in_batch_ = false;
    Batch batch_;
    bool batch_ended_ = false;
    bool exited_ = false;
    size_t line_limit_ = static_cast<size_t>(-1);
    size_t lines_run_ = 0;
};

// Opens a DOS file to be run or read as a batch file when it may be: a regular file of this user
// (or of root) that no one else may write, in folders no one else may write from its drive's
// root down. The descriptor (close-on-exec), or -1 with `why` saying what is wrong.
int open_trusted(const std::string& dos_path, std::string* why);

// Starts the program and waits for it, the break keys left to it meanwhile.
int launch_program(const ProgramRun& run);

}  // namespace command
