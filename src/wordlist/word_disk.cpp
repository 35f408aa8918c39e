// Disk access of the word list over the host's files. A DOS path "C:\ZOR\U01.WRD" names a file
// of the drive directory of C (ZOR_DRIVE_C, else the folder C under ZOR_DRIVES); names are
// matched without regard to case and created in capitals.
#include "wordlist/word_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int disk_error = 0;

// Disk-error codes as the critical-error handler sets them.
constexpr int ERROR_WRITE_PROTECTED = 1;
constexpr int ERROR_NOT_READY = 3;
constexpr int ERROR_WRITE_FAULT = 11;
constexpr int ERROR_READ_FAULT = 12;

std::string drive_directory(char letter) {
    letter = char(std::toupper(static_cast<unsigned char>(letter)));
    std::string var = std::string("ZOR_DRIVE_") + letter;
    if (const char* d = std::getenv(var.c_str())) return d;
    if (const char* d = std::getenv("ZOR_DRIVES")) return std::string(d) + "/" + letter;
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME")) base = x;
    else if (const char* h = std::getenv("HOME")) base = std::string(h) + "/.local/share";
    return base + "/zoravox/drives/" + letter;
}

bool same_name(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The host directory of a DOS directory path ("C:\ZOR\"), components matched without case; empty
// when the drive is not ready (its directory is missing).
bool host_directory(const std::string& dos_dir, std::string& host) {
    if (dos_dir.size() < 2 || dos_dir[1] != ':') return false;
    host = drive_directory(dos_dir[0]);
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        disk_error = ERROR_NOT_READY;
        return false;
    }
    size_t i = 2;
    while (i < dos_dir.size()) {
        size_t j = dos_dir.find('\\', i);
        if (j == std::string::npos) j = dos_dir.size();
        std::string part = dos_dir.substr(i, j - i);
        i = j + 1;
        if (part.empty()) continue;
        std::string found;
        if (DIR* d = opendir(host.c_str())) {
            while (dirent* e = readdir(d))
                if (same_name(part, e->d_name)) {
                    found = e->d_name;
                    break;
                }
            closedir(d);
        }
        host += "/" + (found.empty() ? part : found);
    }
    return true;
}

bool split(const std::string& path, std::string& dir, std::string& name) {
    size_t cut = path.rfind('\\');
    if (cut == std::string::npos) return false;
    dir = path.substr(0, cut + 1);
    name = path.substr(cut + 1);
    return !name.empty();
}

// The host path of a DOS file path: an existing file of any case, else the name in capitals.
bool host_path(const std::string& path, std::string& host) {
    std::string dir, name;
    if (!split(path, dir, name) || !host_directory(dir, host)) return false;
    std::string found;
    if (DIR* d = opendir(host.c_str())) {
        while (dirent* e = readdir(d))
            if (same_name(name, e->d_name)) {
                found = e->d_name;
                break;
            }
        closedir(d);
    }
    if (found.empty())
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    host += "/" + (found.empty() ? name : found);
    return true;
}

void note_errno(bool writing) {
    if (errno == EROFS || errno == EACCES) disk_error = ERROR_WRITE_PROTECTED;
    else if (errno == ENOENT || errno == ENOTDIR) disk_error = ERROR_NOT_READY;
    else disk_error = writing ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
}

bool matches(const char* pattern, const char* name) {
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == '*') {
            for (const char* rest = name;; ++rest) {
                if (matches(pattern + 1, rest)) return true;
                if (!*rest) return false;
            }
        }
        if (!*name) return false;
        if (*pattern != '?' && std::toupper(static_cast<unsigned char>(*pattern)) !=
                                   std::toupper(static_cast<unsigned char>(*name)))
            return false;
    }
    return *name == 0;
}

}  // namespace

WordHandle word_file_open(const std::string& path) {
    std::string host;
    if (!host_path(path, host)) return NO_WORD_FILE;
    int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
    return fd < 0 ? NO_WORD_FILE : fd;
}

WordHandle word_file_create(const std::string& path) {
    std::string host;
    if (!host_path(path, host)) return NO_WORD_FILE;
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        note_errno(true);
        return NO_WORD_FILE;
    }
    return fd;
}

int word_file_read(WordHandle file, uint8_t* buffer, int count) {
    int total = 0;
    while (total < count) {
        ssize_t got = ::read(file, buffer + total, size_t(count - total));
        if (got < 0) {
            if (errno == EINTR) continue;
            note_errno(false);
            return 0;
        }
        if (got == 0) break;
        total += int(got);
    }
    return total;
}

int word_file_write(WordHandle file, const uint8_t* buffer, int count) {
    int total = 0;
    while (total < count) {
        ssize_t put = ::write(file, buffer + total, size_t(count - total));
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno != ENOSPC) note_errno(true);
            break;
        }
        total += int(put);
    }
    return total;
}

bool word_file_seek(WordHandle file, int64_t offset) {
    if (::lseek(file, offset, SEEK_SET) != offset) {
        note_errno(false);
        return false;
    }
    return true;
}

bool word_file_truncate(WordHandle file) {
    off_t at = ::lseek(file, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(file, at) != 0) {
        note_errno(true);
        return false;
    }
    return true;
}

bool word_file_close(WordHandle file) {
    if (::close(file) != 0) {
        note_errno(true);
        return false;
    }
    return true;
}

uint64_t word_file_stamp(WordHandle file) {
    struct stat st;
    if (fstat(file, &st) != 0) return 0;
    return uint64_t(st.st_size) * 1000003u ^ uint64_t(st.st_mtim.tv_sec) * 1000000007u ^
           uint64_t(st.st_mtim.tv_nsec) ^ uint64_t(st.st_ino) << 40;
}

int word_file_delete(const std::string& path) {
    std::string host;
    if (!host_path(path, host)) return 3;
    if (::unlink(host.c_str()) != 0) return errno == ENOENT ? 2 : 5;
    return 0;
}

bool word_file_list(const std::string& pattern, std::vector<std::string>& names) {
    names.clear();
    std::string dir, name, host;
    if (!split(pattern, dir, name) || !host_directory(dir, host)) return false;
    DIR* d = opendir(host.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || std::strlen(e->d_name) > 12) continue;
        if (matches(name.c_str(), e->d_name)) {
            std::string upper = e->d_name;
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            names.push_back(upper);
        }
    }
    closedir(d);
    return true;
}

void clear_word_disk_error() { disk_error = 0; }
bool word_disk_error() { return disk_error != 0; }
