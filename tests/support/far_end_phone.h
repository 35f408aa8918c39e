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
#include <functional>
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
    // Keying as people do, while the program still speaks: `keys` pressed once the n-th word
    // from now on is heard (1: the next word). False when fewer words come within timeout_ms.
    bool key_at_word(int n, const std::string& keys, int timeout_ms) {
        int words = 0;
        if (!wait([&](const std::string& l) { return l.rfind("WORD ", 0) == 0 && ++words >= n; },
                  timeout_ms))
            return false;
        send("KEY " + keys);
        return true;
    }
    // `keys` pressed once a word containing `word` is heard.
    bool key_on_word(const std::string& word, const std::string& keys, int timeout_ms) {
        if (!wait([&](const std::string& l) {
                return l.rfind("WORD ", 0) == 0 && l.find(word) != std::string::npos;
            }, timeout_ms))
            return false;
        send("KEY " + keys);
        return true;
    }
    // `keys` pressed delay_ms from now; what the driver says meanwhile is read and kept.
    void key_after(int delay_ms, const std::string& keys) {
        wait([](const std::string&) { return false; }, delay_ms);
        send("KEY " + keys);
    }
    // Where the first line from `from` on that starts with `prefix` stands; lines.size() if none.
    size_t find_line(const std::string& prefix, size_t from = 0) const {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return i;
        return lines.size();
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
    // Run while the phone waits (a test reads the program's terminal in it).
    std::function<void()> while_waiting;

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
            if (while_waiting) {
                // A terminal to keep reading meanwhile: the program never blocks on its screen.
                while_waiting();
                const int got = ::poll(&p, 1, static_cast<int>(left < 20 ? left : 20));
                if (got < 0) return false;
                if (got == 0) continue;
            } else if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
                return false;
            }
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
