// The installer on the headless console with diskettes of its own: small delivery diskettes
// made in a temporary folder, drives A and B whose folders are links to the diskette inserted,
// drive C a folder, and a person who answers each screen as it comes: Enter on the title, the
// disk type key, the diskette each prompt asks for (or the ones a test hands over instead), and
// the key for the retry prompt.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "installer/toolkit.h"
#include "platform/critical.h"
#include "platform/diskette.h"
#include "platform/dosfs.h"
#include "platform/equipment.h"
#include "platform/keyboard.h"
#include "sonakern/modules.h"
#include "support/rig.h"

namespace setup_testing {

namespace fs = std::filesystem;

// Bytes that tell one file from another and show any shift.
inline std::string pattern_bytes(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = 2654435761u * (seed + 1);
    for (auto& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the person saw at one diskette prompt.
struct Asked {
    std::string kind;  // "SONX", "Data", "Program", "1.2 MB"
    char drive;
    bool complained;  // the prompt came back with its WRONG DISKETTE line
};

class SetupRig : public testing_rig::Rig {
  protected:
    void SetUp() override {
        Rig::SetUp();
        installer_reset();
        install_setup_error_handler();
        platform::drives_reset();
        root = fs::temp_directory_path() /
               ("zoravox-setup-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "C");
        for (char d : {'A', 'B'})
            platform::set_drive_directory(d, (root / std::string(1, d)).string());
        platform::set_drive_directory('C', (root / "C").string());
        make_diskettes();
        asked.clear();
        handed.clear();
        choice_keys.clear();
        retry_keys.clear();
        on_retry = nullptr;
        choice_wording.clear();
        last_words.clear();
        refuse_at_prompt = retry_prompts = waits = 0;
        platform::set_machine_settings(platform::MachineSettings{true, 2, 1});
        console->on_wait = [this](int64_t) { return act(); };
        insert('A', "PROGRAM");
    }
    void TearDown() override {
        console->on_wait = nullptr;
        platform::set_machine_settings(std::nullopt);
        platform::drives_reset();
        platform::set_critical_error_handler(nullptr);
        fs::remove_all(root);
        Rig::TearDown();
    }

    void make_diskettes() {
        const fs::path d = root / "disks";
        write_file(d / "PROGRAM" / "ZORPROG.EXE", pattern_bytes(70000, 1));
        write_file(d / "PROGRAM" / "SETUPZOR.EXE", pattern_bytes(40000, 2));
        for (int n = 1; n <= 16; ++n) {
            char name[8];
            std::snprintf(name, sizeof name, "S%02d.WRD", n);
            write_file(d / "DATA" / "ZOR" / name, pattern_bytes(1000u * n, 10u + n));
        }
        write_file(d / "DATA" / "ZOR" / "ZOR.DAT", pattern_bytes(8106, 3));
        write_file(d / "DATA" / "ZOR" / "ZOR.HLP", pattern_bytes(20000, 4));
        write_file(d / "DATA" / "ZOR" / "ZOR.THP", pattern_bytes(3000, 5));
        write_file(d / "DATA" / "ZORTEL.TXT", "the keypad card\r\n");
        write_file(d / "DATA" / "ZORTEL.BAT", "type ZORTEL.TXT\r\n");
        const fs::path sonak = d / "SONX" / "SONAK";
        auto module = [&](char kind, int n, const char* name) {
            const auto bytes = sonakern::make_module(kind, n);
            write_file(sonak / name, std::string(bytes.begin(), bytes.end()));
        };
        for (int i = 0; i < 10; ++i) module('B', i + 1, sonakern::BASE_MODULES[i]);
        for (int i = 0; i < 12; ++i) module('E', i + 1, sonakern::FURTHER_MODULES[i]);
        write_file(sonak / "SONAKERN.COM", pattern_bytes(50000, 6));
        write_file(sonak / "SONAFONE.EXE", pattern_bytes(30000, 7));
        write_file(d / "SYSTEM" / "COMMAND.COM", pattern_bytes(25000, 8));
    }

    fs::path disk(const std::string& name) const { return root / "disks" / name; }
    void insert(char drive, const std::string& name) {
        ASSERT_EQ(platform::insert_diskette(drive, disk(name).string()), platform::DOS_OK);
    }

    // The diskette the person puts in for a prompt: the next one handed over for its kind, or
    // the right one.
    std::string diskette_for(const std::string& kind) {
        auto& queue = handed[kind];
        if (!queue.empty()) {
            std::string d = queue.front();
            queue.pop_front();
            return d;
        }
        static const std::map<std::string, std::string> right = {
            {"SONX", "SONX"}, {"Data", "DATA"}, {"Program", "PROGRAM"}, {"1.2 MB", "SYSTEM"}};
        return right.at(kind);
    }

    std::string shown_row(int row) const {
        std::string s;
        for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(console->char_at(row, c)));
        return s;
    }
    bool row_has(int row, const std::string& text) const {
        return shown_row(row).find(text) != std::string::npos;
    }

    // One key for the screen the installer waits on.
    bool act() {
        if (++waits > 2000)
            throw std::runtime_error("the installer does not get on:\n" + console->dump());
        if (!console->script.empty()) return false;
        if (console->cursor_row != 25 && !row_has(9, "Disk type choice")) {
            // Console text: the retry prompt, two rows above the cursor.
            const int row = console->cursor_row - 2;
            if (row >= 0 && row_has(row, "to try again or F3 to Exit SETUPZOR.")) {
                ++retry_prompts;
                platform::push_key(retry_keys.empty() ? platform::KB_ENTER : retry_keys.front());
                if (!retry_keys.empty()) retry_keys.pop_front();
                if (on_retry) on_retry();
                return true;
            }
            return false;
        }
        if (row_has(17, "Setup") && row_has(24, "Press Enter")) {
            platform::push_key(platform::KB_ENTER);
            return true;
        }
        if (row_has(9, "Disk type choice")) {
            choice_wording = shown_row(16);
            platform::push_key(choice_keys.empty() ? platform::key_for_char('y')
                                                   : choice_keys.front());
            if (!choice_keys.empty()) choice_keys.pop_front();
            return true;
        }
        std::string kind;
        if (row_has(16, "Insert your Sonaris (SONX)")) kind = "SONX";
        if (row_has(16, "Insert your Zoravox (ZOR) Data")) kind = "Data";
        if (row_has(16, "Insert your Zoravox (ZOR) Program")) kind = "Program";
        if (row_has(17, "Insert your 1.2 MB ZOR diskette")) kind = "1.2 MB";
        if (kind.empty()) return false;
        const char drive =
            kind == "1.2 MB" ? 'A' : console->char_at(17, shown_row(17).find("drive ") + 6);
        asked.push_back(Asked{kind, drive, row_has(22, "WRONG DISKETTE")});
        if (refuse_at_prompt == static_cast<int>(asked.size())) {
            if (swap_before_refusing) insert(drive, diskette_for(kind));
            platform::push_key(platform::key_f(3));
            return true;
        }
        insert(drive, diskette_for(kind));
        platform::push_key(platform::KB_ENTER);
        return true;
    }

    // Runs the installer to its end; its exit status.
    int run() {
        try {
            setupzor();
        } catch (const platform::ProgramEnded& e) {
            last_words = e.last_words;
            return e.status;
        }
        return -1;
    }

    std::string asked_order() const {
        std::string s;
        for (const auto& a : asked) s += (s.empty() ? "" : ", ") + a.kind + " " + a.drive;
        return s;
    }
    std::string display_row(int row) const {
        std::string s;
        for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(setup::display_char(row, c)));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    fs::path root;
    std::vector<Asked> asked;
    std::map<std::string, std::deque<std::string>> handed;
    std::deque<uint16_t> choice_keys, retry_keys;
    std::function<void()> on_retry;
    std::string choice_wording, last_words;
    int refuse_at_prompt = 0;
    bool swap_before_refusing = false;  // the diskette asked for goes in, then F3
    int retry_prompts = 0;
    int waits = 0;
};

}  // namespace setup_testing
