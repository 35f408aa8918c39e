// A home directory for running the real programs in tests: a default data drive C made the way
// make run makes it (help files, main word files, a new data file), and the environment that
// points the programs at it, with a voice driver of its own (the simulated line, a test tone for
// speech) on the socket that environment names, started as the start-up batch file starts it.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace testing_rig {

class TestHome {
public:
    // `captions_model`: the driver captions the far end's voice with this model; empty: it
    // captions nothing (as every test's driver unless it asks).
    explicit TestHome(const std::string& tag, std::string captions_model = "") : captions(std::move(captions_model)) {
        home = std::filesystem::temp_directory_path() /
               ("zoravox-" + tag + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "run");
        const std::string bin = ZOR_BINARY_DIR;
        const std::string make = bin + "/bin/zor-mkdrive " + (home / "drives" / "C").string() +
                                 " " + bin + "/data " + bin + "/data/words >/dev/null";
        made_drive = std::system(make.c_str()) == 0;
        start_driver();
    }
    ~TestHome() {
        stop_driver();
        std::filesystem::remove_all(home);
    }

    // In a folder of its own, which the driver makes closed to everyone else.
    std::string driver_socket() const { return (home / "run" / "driver" / "sonakern.sock").string(); }
    // `line_options` in place of the simulated line's "--no-demo" (say "--line", "sip"); `engine`
    // the test tone, or "voice" for the user's voice as ZOR_VOICE chooses it.
    void start_driver(const std::vector<std::string>& line_options = {"--no-demo"}, const std::string& engine = "tone") {
        const std::string program = std::string(ZOR_BINARY_DIR) + "/bin/sonakern";
        const std::string socket = driver_socket();
        std::vector<std::string> args{"sonakern", "--foreground", "--socket", socket, "--engine", engine};
        args.insert(args.end(), line_options.begin(), line_options.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        driver = fork();
        if (driver == 0) {
            if (captions.empty()) {
                setenv("ZOR_CAPTIONS", "off", 1);
            } else {
                setenv("ZOR_CAPTIONS", "on", 1);
                setenv("ZOR_CAPTIONS_MODEL", captions.c_str(), 1);
            }
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        // It listens once it has tried its captions model and voice, which takes a while.
        for (int i = 0; i < 3000 && !std::filesystem::exists(socket); ++i) usleep(10000);
    }
    void stop_driver() {
        if (driver <= 0) return;
        kill(driver, SIGKILL);
        waitpid(driver, nullptr, 0);
        driver = -1;
        // A driver killed leaves its socket: the next is waited for until it makes its own.
        std::filesystem::remove(driver_socket());
    }

    // The SIP line's settings in the user's own closed file, calling `domain` directly; the
    // drivers started from here on read them.
    // `more`: further settings, a line each.
    void write_sip_settings(const std::string& local_address, uint16_t local_port, const std::string& domain,
                            const std::string& more = "") {
        const std::filesystem::path config = home / ".config";
        std::filesystem::create_directories(config / "zoravox");
        const std::string conf = (config / "zoravox" / "sip.conf").string();
        std::ofstream(conf) << "local_address = " << local_address << "\nlocal_port = " << local_port
                            << "\ndomain = " << domain << "\n" << more;
        ::chmod(conf.c_str(), 0600);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }

    std::filesystem::path zor_folder() const { return home / "drives" / "C" / "ZOR"; }

    std::map<std::string, std::string> env() const {
        return {{"HOME", home.string()},
                {"ZOR", "C"},
                {"ZOR_DRIVES", (home / "drives").string()},
                {"XDG_RUNTIME_DIR", (home / "run").string()},
                {"SONAKERN_SOCKET", driver_socket()}};
    }

    // The test model of the captions, where set-up puts it.
    static std::string captions_test_model() {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        return (cache && *cache ? std::string(cache) : std::string(std::getenv("HOME")) + "/.cache") +
               "/zoravox/captions/whisper-tiny.en";
    }

    std::string captions;
    std::filesystem::path home;
    bool made_drive = false;
    pid_t driver = -1;
};

}  // namespace testing_rig
