// The real-time text stream's socket and thread.
#include "sonakern/text/text_stream.h"
#include "sonakern/media/media.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace sonakern {

TextStream::TextStream(Receive receive) : receive_(std::move(receive)) {}

// The thread is joined before the descriptors are closed, since the loop polls both.
TextStream::~TextStream() {
    stop();
    if (fd_ >= 0) ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
}

bool TextStream::bind(const std::string& address, std::string* error) {
    fd_ = bind_media_port(address, port_);
    if (fd_ == -2) {
        if (error) *error = "no address " + address + " for the text stream";
        return false;
    }
    if (fd_ >= 0 && (wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) >= 0) return true;
    if (error) *error = std::string("cannot bind a text port: ") + std::strerror(errno);
    return false;
}

bool TextStream::start(const std::string& address, uint16_t port, TextFormat format) {
    if (fd_ < 0 || running_ || format.send_t140 < 0) return false;
    if (!numeric_address(address, port, remote_, remote_len_)) return false;
    format_ = format;
    // Set before the thread exists: the loop ends as soon as it reads false.
    running_ = true;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void TextStream::stop() {
    if (!running_) return;
    // Cleared before the wake-up, so the woken loop sees it. As this joins the thread, it must not
    // be called from the stream's own callbacks.
    running_ = false;
    uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
    }
    if (thread_.joinable()) thread_.join();
}

void TextStream::type(char32_t c) {
    if (!running_) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        queue_text(typed_, c, T140_WAITING_MAX);
    }
    uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
    }
}

bool TextStream::heard_within(int64_t ms) const {
    // Read once, so both tests below judge the same moment; -1 means nothing was heard yet.
    const int64_t last = last_heard_;
    return running_ && last >= 0 && mono_ms() - last <= ms;
}

void TextStream::watch_silence(int64_t ms, std::function<void()> silent) {
    {
        std::lock_guard<std::mutex> lock(m_);
        silence_ms_ = ms;
        silent_ = std::move(silent);
    }
    // The loop may be asleep with a timeout worked out before this watch; waking it brings in the
    // new deadline.
    uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
    }
}

void TextStream::loop() {
    std::mt19937 random{std::random_device{}()};
    T140Sender sender(format_.send_t140, format_.send_red, static_cast<uint32_t>(random()),
                      static_cast<uint16_t>(random()), static_cast<uint32_t>(random()));
    T140Receiver receiver(format_.receive_t140, format_.receive_red);
    uint8_t buf[2048];
    FarEndSource source;
    source.announce(remote_, mono_ns());
    // Until the far end is heard, or at the latest by `far_ready_at`, nothing is sent.
    const int64_t far_ready_at = mono_ms() + T140_FAR_READY_MS;
    bool far_ready = false;
    while (running_) {
        const int64_t now = mono_ms();
        if (!far_ready && now >= far_ready_at) far_ready = true;
        int64_t due = sender.next_deadline();
        // Without this an overdue packet that may not go yet would make the wait 0 and spin the
        // loop: due 100, ready at 500, now 200 must wait 300 ms.
        if (due >= 0 && !far_ready) due = std::max(due, far_ready_at);
        std::function<void()> silent;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (silence_ms_ > 0) {
                const int64_t quiet_at = last_heard_ + silence_ms_;
                if (now >= quiet_at) {
                    // Taken out and disarmed, so a watch fires once. The call comes after the lock
                    // is released, so the callback may itself call type() or watch_silence().
                    silent.swap(silent_);
                    silence_ms_ = 0;
                } else if (due < 0 || quiet_at < due) {
                    due = quiet_at;
                }
            }
        }
        if (silent) silent();
        int wait = due < 0 ? -1 : due <= now ? 0 : static_cast<int>(due - now);
        pollfd pf[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(pf, 2, wait) < 0 && errno != EINTR) break;
        if (!running_) break;
        if (pf[1].revents & POLLIN) {
            uint64_t n;
            // Reading resets the counter, or poll would return at once again. It precedes the
            // swap, so a character queued after the swap still has its own wake-up.
            if (::read(wake_, &n, sizeof n) < 0) {
            }
            std::u32string typed;
            {
                std::lock_guard<std::mutex> lock(m_);
                typed.swap(typed_);
            }
            for (char32_t c : typed) sender.type(c);
        }
        if (pf[0].revents & POLLIN) {
            // At most 64 datagrams a round, so steady input cannot hold up sending; poll reports
            // what is left.
            for (int i = 0; i < 64; ++i) {
                sockaddr_storage from{};
                socklen_t len = sizeof from;
                ssize_t got = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (got <= 0) break;
                RtpPacket p;
                if (!parse_rtp(buf, static_cast<size_t>(got), p)) continue;
                // Text of the agreed types from the far end only; ours always goes to the
                // address its description announced.
                const bool ours = p.pt == format_.receive_t140 || (format_.receive_red >= 0 && p.pt == format_.receive_red);
                // The payload type is tested first, so packets of other types never reach the
                // source's check.
                if (!ours || !source.accept(from, mono_ns())) continue;
                last_heard_ = mono_ms();
                far_ready = true;
                std::u32string text = receiver.packet(p);
                if (!text.empty() && receive_) receive_(text);
            }
        }
        // Typed characters stay in the sender until the far end is ready.
        if (!far_ready) continue;
        for (auto& packet : sender.poll(mono_ms())) {
            ssize_t w = ::sendto(fd_, packet.data(), packet.size(), MSG_NOSIGNAL,
                                 reinterpret_cast<sockaddr*>(&remote_), remote_len_);
            (void)w;
            if (on_sent) on_sent(mono_ns());
        }
    }
}

}  // namespace sonakern
