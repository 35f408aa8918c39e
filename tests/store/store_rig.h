// A headless program with its own data drive: drive B is a fresh temporary directory holding
// \ZOR\, the data directory is B:\ZOR\, the program's critical-error handler is installed, and
// timed waits move the test clock (scripted keys are only taken when the program waits for a
// key). Each wait for a key is recorded with the time and the message line at that moment.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/critical.h"
#include "platform/dosfs.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "support/rig.h"
#include "store/transcript_index.h"

namespace store_testing {

// The message line text without its padding.
inline std::string trimmed(const std::string& row) {
    const size_t first = row.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return row.substr(first, row.find_last_not_of(' ') - first + 1);
}

class StoreRig : public testing_rig::Rig {
protected:
    struct KeyWait {
        int64_t at_ms;
        std::string message_line;  // trimmed
        std::string screen;
    };

    void SetUp() override {
        Rig::SetUp();
        char pattern[] = "/tmp/zor-store-XXXXXX";
        base = mkdtemp(pattern);
        drive = base + "/B";
        std::filesystem::create_directories(drive + "/ZOR");
        platform::drives_reset();
        platform::set_drive_directory('B', drive);
        disk_reset();
        transcript_index_reset();
        install_critical_error_handler();
        set_data_directory('B');
        console->on_wait = [this](int64_t timeout_ms) {
            if (timeout_ms >= 0) {
                if (timed_waits++ == 0) first_timed_message = console->row_text(22);
                clock->advance(timeout_ms);
                return true;
            }
            key_waits.push_back(
                KeyWait{clock->monotonic_ms(), trimmed(console->row_text(22)), console->dump()});
            if (on_key_wait) on_key_wait();
            return false;
        };
    }

    void TearDown() override {
        platform::drives_reset();
        platform::set_critical_error_handler(nullptr);
        std::error_code ec;
        std::filesystem::permissions(drive, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(base, ec);
        Rig::TearDown();
    }

    std::string host(const std::string& name) const { return drive + "/ZOR/" + name; }

    std::string file_bytes(const std::string& name = "ZOR.DAT") const {
        std::ifstream in(host(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    void put_file(const std::string& bytes, const std::string& name = "ZOR.DAT") const {
        std::ofstream(host(name), std::ios::binary) << bytes;
    }

    bool exists(const std::string& name) const { return std::filesystem::exists(host(name)); }

    std::string base;
    std::string drive;
    std::vector<KeyWait> key_waits;
    std::function<void()> on_key_wait;
    int timed_waits = 0;
    std::string first_timed_message;
};


}  // namespace store_testing
