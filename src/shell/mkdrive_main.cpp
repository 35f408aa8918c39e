// zor-mkdrive DRIVE-DIRECTORY SHIPPED-FILES-DIRECTORY...: makes a data drive ready to use: the ZOR
// folder with the help files, the main word files and the new data file that ship with the
// program (a data file is made when none ships). Files already there are left as they are, so the
// user's data is never touched. What it makes is its user's alone: folders 0700, files 0600.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/console.h"
#include "platform/dosfs.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"

namespace fs = std::filesystem;

namespace {

// Makes the folder and every missing folder above it, each closed to other users.
bool make_folders(const fs::path& folder, std::string& error) {
    fs::path path;
    for (const auto& part : folder) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + path.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!fs::is_directory(folder)) {
        error = folder.string() + " is not a folder";
        return false;
    }
    return true;
}

// Copies a file into a new one that only its user may read.
bool copy_private(const fs::path& from, const fs::path& to, std::string& error) {
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool good = in.good() || in.eof();
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (good && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) good = false;
        else done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) good = false;
    if (!good) {
        error = "the copy failed";
        ::unlink(to.c_str());
    }
    return good;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zor-mkdrive DRIVE-DIRECTORY SHIPPED-FILES-DIRECTORY...\n");
        return 2;
    }
    for (int a = 2; a < argc; ++a)
        if (!fs::is_directory(argv[a])) {
            std::fprintf(stderr, "zor-mkdrive: the folder of shipped files %s does not exist\n",
                         argv[a]);
            return 2;
        }
    const fs::path drive = argv[1];
    std::string error;
    if (!make_folders(drive / "ZOR", error)) {
        std::fprintf(stderr, "zor-mkdrive: %s\n", error.c_str());
        return 1;
    }
    int copied = 0;
    std::error_code ec;
    for (int a = 2; a < argc; ++a)
        for (const auto& entry : fs::directory_iterator(argv[a], ec)) {
            const std::string name = entry.path().filename().string();
            const bool ships = name == "ZOR.HLP" || name == "ZOR.THP" || name == "ZOR.DAT" ||
                               (name.size() == 7 && name[0] == 'S' && name.substr(3) == ".WRD");
            if (!ships || fs::exists(drive / "ZOR" / name)) continue;
            if (!copy_private(entry.path(), drive / "ZOR" / name, error)) {
                std::fprintf(stderr, "zor-mkdrive: cannot copy %s: %s\n", name.c_str(),
                             error.c_str());
                return 1;
            }
            ++copied;
        }
    if (!fs::exists(drive / "ZOR" / "ZOR.DAT")) {
        platform::set_drive_directory('C', drive.string());
        install_critical_error_handler();
        set_data_directory('C');
        lists_reset();
        if (!create_data_file()) {
            std::fprintf(stderr, "zor-mkdrive: cannot make %s: %s\n",
                         (drive / "ZOR" / "ZOR.DAT").c_str(),
                         disk_error_code ? disk_error_message(disk_error_code) : "the drive refused it");
            return 1;
        }
        ++copied;
    }
    if (copied)
        std::printf("zor-mkdrive: %d file(s) made in %s\n", copied, (drive / "ZOR").c_str());
    return 0;
}
