// Fuzz target: any bytes as the help file. Every topic is read from it; whatever the bytes, the
// page shows what they hold and the disk-error dialog, which only a failing disk may bring,
// never comes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "shell/help.h"
#include "shell/locate_and_load.h"
#include "store/disk.h"

namespace {

namespace fs = std::filesystem;

const fs::path& drive() {
    static const fs::path d = [] {
        fs::path p = fs::temp_directory_path() / ("zor-help-fuzz-" + std::to_string(getpid()));
        fs::create_directories(p / "ZOR");
        return p;
    }();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto rig = platform::install_headless();
    rig.console->on_wait = [console = rig.console](int64_t) {
        if (console->row_text(22).find("to try again") != std::string::npos) std::abort();
        return false;
    };
    platform::set_end_handler([](int status, const std::string& words) {
        throw platform::ProgramEnded{status, words};
    });
    platform::set_drive_directory('C', drive().string());
    install_critical_error_handler();
    set_data_directory('C');
    std::snprintf(help_file_path, sizeof help_file_path, "C:\\ZOR\\ZOR.HLP");
    {
        std::ofstream out(drive() / "ZOR" / "ZOR.HLP", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (int topic = 0; topic < 23; ++topic) read_help_page(topic);
    return 0;
}
