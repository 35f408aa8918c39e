// The liblinphone test phone (rtt_phone.cpp) as a peer of the tests: started in a folder of its
// own, given its commands through a FIFO, and read back from its log.
#pragma once

#include <sys/stat.h>

#include "sip_peers.h"

namespace sonakern::testing {

// The phone, its commands through a FIFO, what it reports in its log.
class RttPhone {
public:
    explicit RttPhone(bool text = true) {
        sip_port = free_port();
        fifo = dir.path + "/commands";
        ::mkfifo(fifo.c_str(), 0600);
        std::vector<std::string> argv{RTT_PHONE, std::to_string(sip_port), fifo};
        if (!text) argv.push_back("--no-text");
        peer = std::make_unique<Peer>(argv, dir.path + "/log", dir.path);
        ready = eventually([&] { return log().find("ready") != std::string::npos; }, 8000);
    }
    ~RttPhone() {
        if (peer && peer->running()) command("quit");
        if (peer) peer->wait(3000);
    }
    void command(const std::string& line) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        std::string l = line + "\n";
        ssize_t w = ::write(fd, l.data(), l.size());
        (void)w;
        ::close(fd);
    }
    std::string log() const { return read_text(dir.path + "/log"); }
    bool logged(const std::string& part, int ms = 10000) {
        return eventually([&] { return log().find(part) != std::string::npos; }, ms);
    }
    // The text it received, erasures and line breaks applied ("\n").
    std::string received() const {
        std::string out, l = log();
        for (size_t at = 0; (at = l.find("got U+", at)) != std::string::npos; at += 6) {
            const unsigned c = static_cast<unsigned>(std::stoul(l.substr(at + 6, 4), nullptr, 16));
            if (c == 0x08) {
                if (!out.empty()) out.pop_back();
            } else if (c == 0x2028 || c == '\n') {
                out += '\n';
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            }
        }
        return out;
    }
    std::string address() const { return test_address() + ":" + std::to_string(sip_port); }

    TempDir dir;
    std::string fifo;
    uint16_t sip_port = 0;
    std::unique_ptr<Peer> peer;
    bool ready = false;
};

}  // namespace sonakern::testing
