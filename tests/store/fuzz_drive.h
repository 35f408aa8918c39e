// Set-up shared by the data file fuzzers: a headless console and test clock, drive B on a fresh
// temporary directory with \ZOR\, the program's critical-error handler, and no way to wait for
// a key (a fuzz input must never lead to a disk-error dialog).
#pragma once

#include <stdlib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/system.h"
#include "store/disk.h"

namespace fuzz_drive {

inline std::string& zor_directory() {
    static std::string dir;
    return dir;
}

inline void set_up() {
    if (!zor_directory().empty()) return;
    auto rig = platform::install_headless();
    rig.console->on_wait = [](int64_t timeout_ms) {
        if (timeout_ms < 0) {
            std::fprintf(stderr, "fuzz input led to a wait for a key\n");
            std::abort();
        }
        return false;
    };
    platform::set_end_handler([](int, const std::string& words) {
        std::fprintf(stderr, "program ended: %s\n", words.c_str());
        std::abort();
    });
    // One folder per process, named after it; folders of processes that are gone (libFuzzer
    // ends without running exit handlers) are removed first.
    const std::filesystem::path shm = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(shm, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("zor-fuzz-", 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + 9, nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ec);
    }
    const std::string folder = (shm / ("zor-fuzz-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(folder, ec);
    const char* base = folder.c_str();
    const std::string drive = std::string(base) + "/B";
    std::filesystem::create_directories(drive + "/ZOR");
    platform::set_drive_directory('B', drive);
    install_critical_error_handler();
    set_data_directory('B');
    zor_directory() = drive + "/ZOR/";
    static std::string top;
    top = base;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(top, ec);
    });
}

inline void put_file(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(zor_directory() + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzz_drive
