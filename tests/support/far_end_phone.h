// A telephone on the voice driver's far-end socket that a test or a benchmark drives by script:
// it sends the line protocol's commands and reads what the driver says, waiting for a line or
// for words heard.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_home.h"

namespace testing_rig {

// The far-end socket beside the driver's socket of a test home.
inline std::string farend_socket(const TestHome& home) {
    return (std::filesystem::path(home.driver_socket()).parent_path() / "farend.sock").string();
}

// A telephone on the far-end socket that answers by script.
class ScriptedPhone {
public:
    bool connect(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~ScriptedPhone() {
        if (fd_ >= 0) ::close(fd_);
    }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        ssize_t w = ::send(fd_, l.data(), l.size(), MSG_NOSIGNAL);
        (void)w;
    }
    // Reads lines until one starts with `prefix` (or, for words, until the words heard since the
    // last wait end with `words` and the voice has stopped). False after timeout_ms.
    bool wait_line(const std::string& prefix, int timeout_ms) {
        return wait([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout_ms);
    }
    bool wait_words(const std::string& words, int timeout_ms) {
        since.clear();
        bool matched = false;
        return wait(
            [&](const std::string& l) {
                if (l.rfind("WORD ", 0) == 0) {
                    const size_t at = l.find(' ', 5);
                    if (at != std::string::npos && at + 1 < l.size()) since += " " + l.substr(at + 1);
                    matched |= since.find(words) != std::string::npos;
                }
                return matched && l.rfind("SPEECH ", 0) == 0;
            },
            timeout_ms);
    }
    std::string heard() const {
        std::string all;
        for (const auto& l : lines)
            if (l.rfind("WORD ", 0) == 0) {
                const size_t at = l.find(' ', 5);
                if (at != std::string::npos && at + 1 < l.size()) all += " " + l.substr(at + 1);
            }
        return all;
    }
    std::vector<std::string> lines;
    std::string since;

private:
    template <typename F>
    bool wait(F done, int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            while (read_ < lines.size())
                if (done(lines[read_++])) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) return false;
            buf_.append(b, static_cast<size_t>(n));
            for (size_t nl; (nl = buf_.find('\n')) != std::string::npos; buf_.erase(0, nl + 1))
                lines.push_back(buf_.substr(0, nl));
        }
    }
    int fd_ = -1;
    std::string buf_;
    size_t read_ = 0;
};

}  // namespace testing_rig
