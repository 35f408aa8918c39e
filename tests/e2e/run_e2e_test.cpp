// What `make run` does on a fresh machine, after building: the start script on an empty home
// directory makes the default data drive and the program starts at once, without the insert
// prompt, and reaches the main menu. Also the pieces it runs: drivers started at the same moment,
// and the drive maker's file modes and refusals.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using testing_rig::PtyTerminal;

// The voice driver the start script left loaded for this home: found by the runtime folder in
// its environment, and stopped as a user stops it.
void stop_driver_of(const fs::path& run_folder) {
    const std::string wanted = "XDG_RUNTIME_DIR=" + run_folder.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream cmd(entry.path() / "cmdline");
        std::string program;
        std::getline(cmd, program, '\0');
        if (program.size() < 8 || program.substr(program.size() - 8) != "sonakern") continue;
        std::ifstream env_file(entry.path() / "environ");
        for (std::string var; std::getline(env_file, var, '\0');) {
            if (var != wanted) continue;
            const pid_t pid = std::stoi(entry.path().filename().string());
            kill(pid, SIGTERM);
            for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) usleep(10000);
            break;
        }
    }
}

TEST(MakeRun, StartsOnAnEmptyHomeAndReachesTheMainMenu) {
    const fs::path home = fs::temp_directory_path() / ("zoravox-run-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "run");
    struct DriverStopper {
        fs::path run;
        ~DriverStopper() { stop_driver_of(run); }
    } stopper{home / "run"};
    const std::map<std::string, std::string> env = {
        {"HOME", home.string()},
        {"ZOR_BUILD_DIR", ZOR_BINARY_DIR},
        {"XDG_RUNTIME_DIR", (home / "run").string()},
    };
    // The second run finds the drive the first one made and leaves it as it is.
    std::string made;
    for (int run = 0; run < 2; ++run) {
        PtyTerminal t;
        ASSERT_TRUE(t.start(std::string(ZOR_SOURCE_DIR) + "/scripts/run.sh", env));
        ASSERT_TRUE(t.wait_for(24, "Press Enter", 10000)) << t.row_text(0);
        t.send("\r");
        // No user and no owner yet: the program asks for them, and F3 leaves each question.
        ASSERT_TRUE(t.wait_for(0, "CHANGE THE USER NAME LIST")) << t.row_text(0);
        t.send("\033OR");
        ASSERT_TRUE(t.wait_for(0, "CHANGE OWNER INFORMATION")) << t.row_text(0);
        t.send("\033OR");
        ASSERT_TRUE(t.wait_for(0, "MAIN MENU")) << t.row_text(0) << t.row_text(3);
        t.send("\033OR");
        ASSERT_TRUE(t.wait_for(22, "Type y or n."));
        t.send("y");
        EXPECT_EQ(t.wait_exit(), 0);
        const auto data = home / ".local/share/zoravox/drives/C/ZOR/ZOR.DAT";
        std::ifstream in(data, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (run == 0) made = bytes;
        EXPECT_EQ(bytes, made);
    }
    const fs::path zor = home / ".local/share/zoravox/drives/C/ZOR";
    EXPECT_EQ(fs::file_size(zor / "ZOR.DAT"), 8106u);
    EXPECT_TRUE(fs::exists(zor / "ZOR.HLP"));
    EXPECT_TRUE(fs::exists(zor / "ZOR.THP"));
    for (int i = 1; i <= 16; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "S%02d.WRD", i);
        EXPECT_TRUE(fs::exists(zor / name)) << name;
    }
    // The script started the driver on its default socket, in the runtime folder.
    EXPECT_TRUE(fs::exists(home / "run" / ("zoravox-" + std::to_string(getuid())) / "sonakern.sock"));
    // Everything made for the user is the user's alone.
    for (const auto& entry : fs::recursive_directory_iterator(home / ".local")) {
        const auto perms = entry.status().permissions();
        const auto others = fs::perms::group_all | fs::perms::others_all;
        EXPECT_EQ(perms & others, fs::perms::none) << entry.path();
    }
    fs::remove_all(home);
}

// Runs a command through the shell: its exit status and everything it wrote.
struct Ran {
    int status;
    std::string output;
};
Ran run_command(const std::string& command) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    const int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A printer file named relative to where the user started is that folder's, although the start
// script changes to the source folder (a stand-in build folder shows what the program gets).
TEST(MakeRun, ARelativePrinterFileIsWhereTheUserStarted) {
    const fs::path top = fs::temp_directory_path() / ("zoravox-run-printer-" + std::to_string(getpid()));
    fs::remove_all(top);
    fs::create_directories(top / "build" / "bin");
    fs::create_directories(top / "home");
    const auto program = [&](const char* name, const std::string& body) {
        const fs::path p = top / "build" / "bin" / name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
    };
    program("zor-mkdrive", "exit 0");
    program("sonakern", "[ \"$1\" = --status ] && exit 3; exit 0");  // no driver loaded yet
    program("zorprog", "echo \"printer=$ZOR_PRINTER\"");
    const std::string run = "cd '" + top.string() + "' && HOME='" + (top / "home").string() + "' ZOR_BUILD_DIR='" +
                            (top / "build").string() + "' ZOR_PRINTER=";
    const std::string script = " '" + std::string(ZOR_SOURCE_DIR) + "/scripts/run.sh'";
    EXPECT_EQ(run_command(run + "out/printout.txt" + script).output,
              "printer=" + (top / "out/printout.txt").string() + "\n");
    EXPECT_EQ(run_command(run + "/abs/p.txt" + script).output, "printer=/abs/p.txt\n");
    EXPECT_EQ(run_command(run + "office" + script).output, "printer=office\n");  // a queue name
    fs::remove_all(top);
}


int stop_drivers_on(const std::string& socket) {
    int stopped = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream cmd(entry.path() / "cmdline");
        const std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        if (line.find("sonakern") == std::string::npos || line.find(socket) == std::string::npos)
            continue;
        const pid_t pid = std::stoi(entry.path().filename().string());
        kill(pid, SIGTERM);
        for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) usleep(10000);
        ++stopped;
    }
    return stopped;
}

TEST(MakeRun, DriversStartedAtOnceLeaveOneRunningAndAllEndWell) {
    const fs::path folder = fs::temp_directory_path() / ("zoravox-race-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string socket = (folder / "driver" / "sonakern.sock").string();
    // Without captions: a driver that has none says so in a line of its own, which is not the race.
    const std::string command = "ZOR_CAPTIONS=off " + std::string(ZOR_BINARY_DIR) + "/bin/sonakern /r /o 1 3 10 " +
                                "--engine tone --no-demo --socket " + socket;
    constexpr int DRIVERS = 6;
    std::vector<Ran> results(DRIVERS);
    std::vector<std::thread> starts;
    for (int i = 0; i < DRIVERS; ++i)
        starts.emplace_back([&, i] { results[i] = run_command(command); });
    for (auto& t : starts) t.join();
    // Those that lose the race say the driver is already running, or, when it already answers,
    // hand it the functions quietly; none fails, and one driver runs (below).
    for (const Ran& r : results) {
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("exists"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("in use"), std::string::npos) << r.output;
        EXPECT_TRUE(r.output.empty() || r.output.find("already running") != std::string::npos)
            << r.output;
    }
    // One more later finds the one that runs and hands it the functions, quietly.
    const Ran later = run_command(command);
    EXPECT_EQ(later.status, 0) << later.output;
    EXPECT_EQ(later.output, "");
    EXPECT_EQ(stop_drivers_on(socket), 1);
    fs::remove_all(folder);
}

TEST(MakeRun, TheDriveMakerMakesPrivateFilesAndNamesMissingFolders) {
    const fs::path home = fs::temp_directory_path() / ("zoravox-mkdrive-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string maker = std::string(ZOR_BINARY_DIR) + "/bin/zor-mkdrive ";
    const std::string shipped =
        std::string(ZOR_BINARY_DIR) + "/data " + std::string(ZOR_BINARY_DIR) + "/data/words";
    const mode_t old_mask = ::umask(022);
    const Ran made = run_command(maker + (home / "new" / "C").string() + " " + shipped);
    EXPECT_EQ(made.status, 0) << made.output;
    for (const auto& entry : fs::recursive_directory_iterator(home / "new")) {
        const auto perms = entry.status().permissions() & fs::perms::all;
        EXPECT_EQ(perms, entry.is_directory() ? fs::perms::owner_all
                                              : fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
    }
    // What was there keeps its mode.
    fs::create_directories(home / "old" / "C" / "ZOR");
    fs::permissions(home / "old" / "C" / "ZOR", fs::perms(0755));
    const Ran kept = run_command(maker + (home / "old" / "C").string() + " " + shipped);
    EXPECT_EQ(kept.status, 0) << kept.output;
    EXPECT_EQ(fs::status(home / "old" / "C" / "ZOR").permissions() & fs::perms::all, fs::perms(0755));
    ::umask(old_mask);

    // A drive made by an older program: its help files are brought up to date, the user's data
    // file and word files are left as they are.
    const fs::path old_zor = home / "older" / "C" / "ZOR";
    fs::create_directories(old_zor);
    const auto write = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    write(old_zor / "ZOR.HLP", "the help of an older program");
    write(old_zor / "ZOR.THP", "older messages");
    write(old_zor / "ZOR.DAT", "the user's own data");
    write(old_zor / "S01.WRD", "the user's own words");
    const Ran updated = run_command(maker + (home / "older" / "C").string() + " " + shipped);
    EXPECT_EQ(updated.status, 0) << updated.output;
    EXPECT_EQ(read(old_zor / "ZOR.HLP"), read(fs::path(ZOR_BINARY_DIR) / "data" / "ZOR.HLP"));
    EXPECT_EQ(read(old_zor / "ZOR.THP"), read(fs::path(ZOR_BINARY_DIR) / "data" / "ZOR.THP"));
    EXPECT_EQ(read(old_zor / "ZOR.DAT"), "the user's own data");
    EXPECT_EQ(read(old_zor / "S01.WRD"), "the user's own words");
    EXPECT_FALSE(fs::exists(old_zor / "ZOR.HLP.$$$"));
    const Ran again = run_command(maker + (home / "older" / "C").string() + " " + shipped);
    EXPECT_EQ(again.output, "") << "nothing more to bring up to date";

    const std::string missing = (home / "no-such-folder").string();
    const Ran refused = run_command(maker + (home / "third").string() + " " + missing);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find(missing), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(home / "third"));
    fs::remove_all(home);
}

}  // namespace
