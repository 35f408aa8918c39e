// A call's real-time text stream: its own UDP port and thread, which sends what the user types
// as T.140 packets and hands on what the far end types. The thread sleeps until a packet comes,
// a character is typed or the sender's next packet is due.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sonakern/text/t140.h"

namespace sonakern {

// What the descriptions agreed: the payload types the far end takes (ours are sent with them)
// and those we take (its packets carry them). red -1: no redundancy that way.
struct TextFormat {
    int send_t140 = -1, send_red = -1;  // send_t140 -1: no text on the call
    int receive_t140 = -1, receive_red = -1;
};

class TextStream {
public:
    // Called on the stream's thread with the far end's characters, already normalised.
    using Receive = std::function<void(const std::u32string& text)>;
    explicit TextStream(Receive receive);
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    bool bind(const std::string& address, std::string* error);
    uint16_t port() const { return port_; }
    // Starts sending to the far end's text port; packets are taken from the far end only (as
    // FarEndSource tells).
    bool start(const std::string& address, uint16_t port, TextFormat format);
    bool running() const { return running_; }
    void stop();
    // A character typed by the user (T140_ERASE, T140_LINE); ignored before start().
    void type(char32_t c);
    // Whether a packet came from the far end in the last `ms`.
    bool heard_within(int64_t ms) const;
    // The audio went quiet while text still comes: `silent` is called (on the stream's
    // thread) once no text either has come for `ms`.
    void watch_silence(int64_t ms, std::function<void()> silent);

    // For the benchmarks: called on the stream's thread after each packet is sent.
    std::function<void(int64_t ns)> on_sent;

private:
    void loop();

    Receive receive_;
    int fd_ = -1;
    int wake_ = -1;  // an eventfd: typed text or the stop
    uint16_t port_ = 0;
    sockaddr_storage remote_{};
    socklen_t remote_len_ = 0;
    TextFormat format_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex m_;
    std::u32string typed_;
    std::function<void()> silent_;  // under m_
    int64_t silence_ms_ = 0;        // under m_; 0: not watching
    std::atomic<int64_t> last_heard_{-1};
};

}  // namespace sonakern
