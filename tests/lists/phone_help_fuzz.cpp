// Fuzz target: any bytes as ZOR.THP. Every help message is shown on the screen and spoken; a
// damaged or short file must never reach the disk-error dialog (no disk error happened) and
// never draw outside the work area.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lists/prepared_message_editor.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/system.h"
#include "shell/locate_and_load.h"
#include "store/disk.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;

const fs::path& drive() {
    static const fs::path d = [] {
        fs::path p = fs::temp_directory_path() / ("zor-thp-fuzz-" + std::to_string(getpid()));
        fs::create_directories(p / "ZOR");
        return p;
    }();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto rig = platform::install_headless();
    platform::set_end_handler([](int, const std::string&) { std::abort(); });
    platform::set_drive_directory('C', drive().string());
    install_critical_error_handler();
    set_data_directory('C');
    std::snprintf(phone_help_file_path, sizeof phone_help_file_path, "C:\\ZOR\\ZOR.THP");
    {
        std::ofstream out(drive() / "ZOR" / "ZOR.THP", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    prepared_message_steps.speak_text = [](const char* text, char) {
        if (std::string(text).size() > 76) std::abort();  // a line is cut at its width
        return 0;
    };
    for (int k = 0; k < 6; ++k) {
        clear_area(0, 24, 0, 79);
        if (show_help_message(k, false) != 0) std::abort();
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c)
                if ((r < 8 || r > 20 || c == 0) && cell_char(r, c) != ' ') std::abort();
        if (show_help_message(k, true) != 0) std::abort();
    }
    prepared_message_steps = PreparedMessageSteps{};
    return 0;
}
