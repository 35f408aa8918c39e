// Screen scripts on a test drive: the list-editor script of screen_script.h with drive C pointed
// at a folder of its own (for ZOR.THP and the word files), and the steps of the prepared
// messages, the emergency calls and the word list editor recorded in `writes`.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lists/emergency_call_screen.h"
#include "lists/prepared_message_editor.h"
#include "lists/screen_script.h"
#include "lists/word_list_editor.h"
#include "platform/dosfs.h"
#include "shell/locate_and_load.h"
#include "store/disk.h"

namespace lists_testing {

// Six help messages: message k has lines "Help k line 1." to "Help k line 8.".
inline std::string phone_help_file() {
    std::string file;
    for (int k = 0; k < 6; ++k)
        for (int i = 1; i <= 8; ++i)
            file += "Help " + std::to_string(k) + " line " + std::to_string(i) + ".\r\n";
    return file + '\x1a';
}

class DriveScript : public ScreenScript {
protected:
    void SetUp() override {
        ScreenScript::SetUp();
        locate_reset();
        prepared_message_editor_reset();
        emergency_call_screen_reset();
        word_list_editor_reset();
        dir = std::filesystem::temp_directory_path() /
              ("zor-lists-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "ZOR");
        platform::set_drive_directory('C', dir.string());
        install_critical_error_handler();
        set_data_directory('C');
        std::snprintf(phone_help_file_path, sizeof phone_help_file_path, "C:\\ZOR\\ZOR.THP");
        write_phone_help(phone_help_file());
        prepared_message_steps.speak_text = [](const char* text, char kind) {
            spoken.push_back(std::string(1, kind) + ":" + text);
            return 0;
        };
        prepared_message_steps.transcribe_spoken = [] { spoken.push_back("transcribe"); };
        spoken.clear();
    }
    void TearDown() override {
        platform::set_drive_directory('C', std::nullopt);
        std::filesystem::remove_all(dir);
        ScreenScript::TearDown();
    }
    void write_phone_help(const std::string& bytes) {
        std::ofstream(dir / "ZOR" / "ZOR.THP", std::ios::binary) << bytes;
    }
    // What was spoken ("p:" or "m:" and the text) and each transcript step, in order.
    static inline std::vector<std::string> spoken;
    std::filesystem::path dir;
};

}  // namespace lists_testing
