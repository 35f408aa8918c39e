// The batch runner on any batch file: the bytes become C:\FUZZ.BAT on a drive of the fuzzer's own
// and are run with a program launcher that starts nothing, its lines bounded so that a loop ends.
// Whatever the file holds, the interpreter must neither crash nor read or write out of bounds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "command/command.h"
#include "platform/dosfs.h"

namespace {

std::string drive_folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/zor-command-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        std::string f = made ? made : "/tmp";
        ::mkdir((f + "/ZOR").c_str(), 0700);
        // PAUSE reads the keyboard: here it finds its end at once.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = drive_folder();
    {
        std::ofstream batch(folder + "/FUZZ.BAT", std::ios::binary | std::ios::trunc);
        batch.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ::chmod((folder + "/FUZZ.BAT").c_str(), 0600);
    platform::drives_reset();
    platform::set_drive_directory('C', folder);
    platform::set_current_drive('C');
    command::Interpreter interpreter([](const std::string&) {},
                                     [](const command::ProgramRun&) { return 0; });
    interpreter.set_line_limit(200);
    interpreter.run_batch("C:\\FUZZ.BAT", {"one", "two"});
    return 0;
}
