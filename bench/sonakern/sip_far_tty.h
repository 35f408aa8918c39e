// A far end of the SIP benchmarks and tests that types as a text telephone: its Baudot tones
// (45.45 baud, the tests' own TTY of tty_signal.h) in a G.711 packet every 20 ms on the far end's
// RTP socket, with the time each character's last data bit was played; and what the line sends
// back, read by the same TTY.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sip_far_end.h"
#include "sonakern/media/rtp.h"
#include "sonakern/tty_signal.h"

namespace bench {

using Clock = std::chrono::steady_clock;
constexpr double kBit = 8000 / 45.45;  // samples


// The far end's TTY: characters typed are framed into its tones, with a mark lead-in when its
// carrier was off and the carrier held 300 ms after; a packet of them every 20 ms, in real time.
class SipFarTty {
public:
    SipFarTty(int socket, uint16_t line_port) : socket_(socket), port_(line_port) {
        thread_ = std::thread([this] { run(); });
    }
    ~SipFarTty() {
        stop_ = true;
        thread_.join();
    }
    // Types codes; returns their indexes, whose last data bits are timed by bit_end().
    size_t type(const std::vector<int>& codes) {
        std::lock_guard<std::mutex> l(m_);
        if (hold_ <= 0) add(true, 150 * 8);
        size_t first = ends_.size();
        for (int c : codes) {
            add(false, kBit);
            for (int b = 0; b < 5; ++b) add((c >> b) & 1, kBit);
            ends_.push_back(written_);  // the sample after the last data bit
            end_times_.push_back({});
            add(true, kBit * 1.5);
        }
        hold_ = 300 * 8;
        return first;
    }
    // When the last data bit of code `i` was played (captured for its packet); false until sent.
    bool bit_end(size_t i, Clock::time_point& at) {
        std::lock_guard<std::mutex> l(m_);
        if (i >= end_times_.size() || end_times_[i] == Clock::time_point{}) return false;
        at = end_times_[i];
        return true;
    }
    bool idle() {
        std::lock_guard<std::mutex> l(m_);
        return queue_.empty() && hold_ <= 0;
    }
    std::vector<int16_t> audio() {
        std::lock_guard<std::mutex> l(m_);
        return received_;
    }
    // What the line sent, decoded by a TTY.
    std::string heard() {
        std::lock_guard<std::mutex> l(m_);
        return ttytest::text_of(ttytest::receive(received_));
    }

private:
    void add(bool mark, double samples) {
        owed_ += samples;
        const double f = mark ? 1400 : 1800;
        const double amp = ttytest::kDbm0Rms * 1.41421356 * 0.25;  // -12 dBm0
        while (owed_ >= 1) {
            phase_ += 2 * ttytest::kPi * f / 8000;
            queue_.push_back(static_cast<int16_t>(amp * std::sin(phase_)));
            ++written_;
            owed_ -= 1;
        }
    }
    void run() {
        sonakern::RtpPacket p;
        p.pt = 0;
        p.ssrc = 0x7777;
        auto next = Clock::now();
        int16_t frame[160];
        uint8_t coded[160];
        while (!stop_) {
            {
                std::lock_guard<std::mutex> l(m_);
                for (int i = 0; i < 160; ++i) {
                    if (!queue_.empty()) {
                        frame[i] = queue_.front();
                        queue_.pop_front();
                    } else if (hold_ > 0) {
                        add(true, 1);
                        frame[i] = queue_.front();
                        queue_.pop_front();
                        --hold_;
                    } else {
                        frame[i] = 0;
                        continue;
                    }
                    ++sent_;
                }
                if (queue_.empty() && hold_ <= 0) phase_ = 0;
            }
            std::this_thread::sleep_until(next);
            sonakern::g711_encode(0, frame, 160, coded);
            p.payload = coded;
            p.size = 160;
            const auto bytes = sonakern::make_rtp(p);
            bench::send_to(socket_, port_, bytes.data(), bytes.size());
            const auto now = Clock::now();
            {
                std::lock_guard<std::mutex> l(m_);
                // Each last bit that left in this packet was played (samples later in the packet
                // were still to come when it ended).
                for (size_t i = 0; i < ends_.size(); ++i)
                    if (end_times_[i] == Clock::time_point{} && ends_[i] <= sent_)
                        end_times_[i] = now - std::chrono::microseconds((sent_ - ends_[i]) * 125);
                // The line's packets: what it sent to this far end.
                for (std::string d; !(d = bench::receive(socket_, 0)).empty();) {
                    sonakern::RtpPacket in;
                    if (!sonakern::parse_rtp(reinterpret_cast<const uint8_t*>(d.data()), d.size(), in) || in.pt != 0) continue;
                    std::vector<int16_t> pcm(in.size);
                    sonakern::g711_decode(0, in.payload, in.size, pcm.data());
                    received_.insert(received_.end(), pcm.begin(), pcm.end());
                }
            }
            ++p.seq;
            p.timestamp += 160;
            next += std::chrono::milliseconds(20);
        }
    }
    int socket_;
    uint16_t port_;
    std::mutex m_;
    std::deque<int16_t> queue_;
    double owed_ = 0, phase_ = 0;
    int hold_ = 0;
    uint64_t written_ = 0, sent_ = 0;
    std::vector<uint64_t> ends_;
    std::vector<Clock::time_point> end_times_;
    std::vector<int16_t> received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};


}  // namespace bench
