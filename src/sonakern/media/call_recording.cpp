// Call recordings as WAV files: the 44-byte header written first with an empty data chunk and
// its sizes filled in when the call is over.
#include "sonakern/media/call_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace sonakern {

namespace {

constexpr uint32_t RATE = 8000;
constexpr uint16_t CHANNELS = 2;
constexpr size_t HEADER = 44;

void put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> wav_header(uint64_t data_bytes) {
    uint32_t data = data_bytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(data_bytes);
    std::vector<uint8_t> h;
    h.reserve(HEADER);
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    tag("RIFF");
    put(h, 36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    put(h, 16, 4);
    put(h, 1, 2);  // PCM
    put(h, CHANNELS, 2);
    put(h, RATE, 4);
    put(h, RATE * CHANNELS * 2, 4);
    put(h, CHANNELS * 2, 2);
    put(h, 16, 2);
    tag("data");
    put(h, data, 4);
    return h;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int open_recording_folder(const std::string& folder, std::string* why) {
    auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return -1;
    };
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return refuse(folder + " is not a folder");
    const std::string path = real;
    std::free(real);
    // Every folder above, from the root down: another user's, or one others may write that is
    // not sticky, could have the folder renamed away and a link put in its place.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string above = path.substr(0, at);
        struct stat st {};
        if (::stat(above.c_str(), &st) != 0) return refuse(above + " cannot be read");
        if ((st.st_uid != ::getuid() && st.st_uid != 0) ||
            ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)))
            return refuse(folder + " lies in " + above + ", which others can change: calls are recorded only in a folder of your own");
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        return refuse(folder + " is not a folder");
    }
    const char* wrong = st.st_uid != ::getuid() && st.st_uid != 0 ? " belongs to another user"
                        : (st.st_mode & (S_IWGRP | S_IWOTH))
                            ? " can be written by others: calls are recorded only in a folder of your own"
                            : nullptr;
    if (wrong) {
        ::close(fd);
        return refuse(folder + wrong);
    }
    return fd;
}

std::unique_ptr<CallRecording> CallRecording::create(int folder_fd, const std::string& folder, std::string* why) {
    char stamp[32];
    time_t now = ::time(nullptr);
    tm t{};
    ::localtime_r(&now, &t);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "%08x", static_cast<unsigned>(random()));
        const std::string name = std::string("call-") + stamp + "-" + tail + ".wav";
        const std::string path = folder + "/" + name;
        int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            if (why) *why = "cannot record the call to " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        std::vector<uint8_t> h = wav_header(0);
        if (!write_all(fd, h.data(), h.size())) {
            ::close(fd);
            ::unlinkat(folder_fd, name.c_str(), 0);
            if (why) *why = "cannot record the call to " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<CallRecording>(new CallRecording(fd, path));
    }
    if (why) *why = "cannot record the call: no free name in " + folder;
    return nullptr;
}

void CallRecording::write(const int16_t* sent, const int16_t* heard, size_t n) {
    std::vector<uint8_t> both(4 * n);
    for (size_t i = 0; i < n; ++i) {
        uint16_t l = static_cast<uint16_t>(sent[i]), r = static_cast<uint16_t>(heard[i]);
        both[4 * i] = static_cast<uint8_t>(l);
        both[4 * i + 1] = static_cast<uint8_t>(l >> 8);
        both[4 * i + 2] = static_cast<uint8_t>(r);
        both[4 * i + 3] = static_cast<uint8_t>(r >> 8);
    }
    if (write_all(fd_, both.data(), both.size())) data_bytes_ += both.size();
}

CallRecording::~CallRecording() {
    std::vector<uint8_t> h = wav_header(data_bytes_);
    if (::pwrite(fd_, h.data(), h.size(), 0) != static_cast<ssize_t>(h.size())) {
        // The samples are there; a reader of the header sees an empty data chunk.
    }
    ::close(fd_);
}

}  // namespace sonakern
