// zor-mkdrive DRIVE-DIRECTORY SHIPPED-FILES-DIRECTORY...: makes a data drive ready to use: the ZOR
// folder with the help files, the main word files and the new data file that ship with the
// program (a data file is made when none ships). The help files are the program's own texts and
// are brought up to date when they differ from the shipped ones (a page added since the drive was
// made must be found); every other file already there is left as it is, so the user's data is
// never touched. What it makes is its user's alone: folders 0700, files 0600.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Whether the two files hold the same bytes.
bool same_bytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

// Puts the shipped help file in place of an older copy: written whole beside it, then renamed over
// it, so a failure leaves the old one.
bool replace_private(const fs::path& from, const fs::path& to, std::string& error) {
    fs::path fresh = to;
    fresh += ".$$$";
    ::unlink(fresh.c_str());
    if (!copy_private(from, fresh, error)) return false;
    if (::rename(fresh.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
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
            if (!ships) continue;
            const fs::path target = drive / "ZOR" / name;
            const bool help = name == "ZOR.HLP" || name == "ZOR.THP";
            bool made = false;
            if (!fs::exists(target))
                made = copy_private(entry.path(), target, error);
            else if (help && !same_bytes(entry.path(), target))
                made = replace_private(entry.path(), target, error);
            else
                continue;
            if (!made) {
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
