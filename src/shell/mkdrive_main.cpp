// zor-mkdrive DRIVE-DIRECTORY SHIPPED-FILES-DIRECTORY...: makes a data drive ready to use: the ZOR
// folder with the help files, the main word files and the new data file that ship with the
// program (a data file is made when none ships). Files already there are left as they are, so the
// user's data is never touched.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/console.h"
#include "platform/dosfs.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "store/lists.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zor-mkdrive DRIVE-DIRECTORY SHIPPED-FILES-DIRECTORY...\n");
        return 2;
    }
    const fs::path drive = argv[1];
    std::error_code ec;
    fs::create_directories(drive / "ZOR", ec);
    if (ec) {
        std::fprintf(stderr, "zor-mkdrive: cannot make %s: %s\n", (drive / "ZOR").c_str(),
                     ec.message().c_str());
        return 1;
    }
    int copied = 0;
    for (int a = 2; a < argc; ++a)
        for (const auto& entry : fs::directory_iterator(argv[a], ec)) {
            const std::string name = entry.path().filename().string();
            const bool ships = name == "ZOR.HLP" || name == "ZOR.THP" || name == "ZOR.DAT" ||
                               (name.size() == 7 && name[0] == 'S' && name.substr(3) == ".WRD");
            if (!ships || fs::exists(drive / "ZOR" / name)) continue;
            fs::copy_file(entry.path(), drive / "ZOR" / name, ec);
            if (ec) {
                std::fprintf(stderr, "zor-mkdrive: cannot copy %s: %s\n", name.c_str(),
                             ec.message().c_str());
                return 1;
            }
            ++copied;
        }
    if (!fs::exists(drive / "ZOR" / "ZOR.DAT")) {
        platform::set_drive_directory('C', drive.string());
        install_critical_error_handler();
        set_data_directory('C');
        lists_reset();
        create_data_file();
        ++copied;
    }
    if (copied)
        std::printf("zor-mkdrive: %d file(s) made in %s\n", copied, (drive / "ZOR").c_str());
    return 0;
}
