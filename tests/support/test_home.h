// A home directory for running the real programs in tests: a default data drive C made the way
// make run makes it (help files, main word files, a new data file), and the environment that
// points the programs at it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace testing_rig {

class TestHome {
public:
    explicit TestHome(const std::string& tag) {
        home = std::filesystem::temp_directory_path() /
               ("zoravox-" + tag + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "run");
        const std::string bin = ZOR_BINARY_DIR;
        const std::string make = bin + "/bin/zor-mkdrive " + (home / "drives" / "C").string() +
                                 " " + bin + "/data " + bin + "/data/words >/dev/null";
        made_drive = std::system(make.c_str()) == 0;
    }
    ~TestHome() { std::filesystem::remove_all(home); }

    std::filesystem::path zor_folder() const { return home / "drives" / "C" / "ZOR"; }

    std::map<std::string, std::string> env() const {
        return {{"HOME", home.string()},
                {"ZOR", "C"},
                {"ZOR_DRIVES", (home / "drives").string()},
                {"XDG_RUNTIME_DIR", (home / "run").string()},
                {"SONAKERN_SOCKET", (home / "run" / "sonakern.sock").string()}};
    }

    std::filesystem::path home;
    bool made_drive = false;
};

}  // namespace testing_rig
