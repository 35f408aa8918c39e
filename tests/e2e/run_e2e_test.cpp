// What `make run` does on a fresh machine, after building: the start script on an empty home
// directory makes the default data drive and the program starts at once, without the insert
// prompt, and reaches the main menu.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
    fs::remove_all(home);
}

}  // namespace
