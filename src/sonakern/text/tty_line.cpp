// Owner of a call's TTY state in the driver.
#include "sonakern/text/tty_line.h"

#include "sonakern/protocol.h"

namespace sonakern {

bool TtyLine::heard(const int16_t* samples, size_t n) {
    std::lock_guard<std::mutex> l(m_);
    unheard_ = 0;
    // Half duplex: while we send, and for the echo's tail, the line's audio is our own.
    if (tx_.active()) mute_left_ = ECHO_TAIL_MS * TTY_RATE / 1000;
    if (mute_left_ > 0) {
        const size_t muted = std::min(n, static_cast<size_t>(mute_left_));
        rx_.lost(muted);
        mute_left_ -= static_cast<int>(muted);
        rx_.take();
        samples += muted;
        n -= muted;
    }
    rx_.feed(samples, n);
    const size_t before = text_.size();
    const bool was = detected_unreported_;
    take_codes();
    return text_.size() != before || detected_unreported_ != was;
}

void TtyLine::deliver(const TtyDemodulator::Found& f) {
    const uint8_t code = f.code;
    if (code == 0xFF) {
        // A character lost in a gap: where the bits read say it can only have been a shift (a
        // lost shift would turn every character after it into the other case), it is taken as
        // the shift a TTY sends in the middle of a line, to the other case.
        auto could_be = [&f](uint8_t c) { return ((c ^ f.bits) & f.known) == 0; };
        const bool ltrs = could_be(BAUDOT_LTRS), figs = could_be(BAUDOT_FIGS);
        int other = 0;
        for (uint8_t c = 0; c < 32; ++c) other += could_be(c) && c != BAUDOT_LTRS && c != BAUDOT_FIGS;
        if (f.known && (ltrs || figs)) {
            const bool to_figures = decoder_.figures() ? !ltrs : figs;
            if (to_figures != decoder_.figures()) decoder_.decode(to_figures ? BAUDOT_FIGS : BAUDOT_LTRS);
            if (other == 0) return;
        }
        text_.push_back(TEXT_LOST);
        after_cr_ = false;
        return;
    }
    const char32_t c = decoder_.decode(code);
    if (c == '\r' || c == '\n') {
        // CR LF, CR and LF alone each break the line once.
        if (!(c == '\n' && after_cr_)) text_.push_back(TEXT_LINE);
        after_cr_ = c == '\r';
    } else if (c >= ' ') {
        text_.push_back(c);
        after_cr_ = false;
    }
}

void TtyLine::take_codes() {
    for (const auto& f : rx_.take()) {
        if (tty_) {
            deliver(f);
            continue;
        }
        // Not yet known as a TTY: a character lost says nothing, and codes older than the
        // window do not count.
        if (f.code == 0xFF) continue;
        early_.push_back(f);
        const uint64_t window = uint64_t(DETECT_WINDOW_MS) * TTY_RATE / 1000;
        while (f.at - early_.front().at > window) early_.erase(early_.begin());
        if (static_cast<int>(early_.size()) < DETECT_CODES) continue;
        tty_ = true;
        detected_unreported_ = true;
        for (const auto& e : early_) deliver(e);
        early_.clear();
    }
    // Answer at the speed the far end types.
    if (tty_ && rx_.locked() && !tx_.active() && tx_.baud() != rx_.baud()) tx_ = TtyModulator(rx_.baud(), TX_AMPLITUDE);
}

TtyLine::Taken TtyLine::take() {
    std::lock_guard<std::mutex> l(m_);
    Taken t;
    t.text.swap(text_);
    t.detected = detected_unreported_;
    detected_unreported_ = false;
    return t;
}

bool TtyLine::is_tty() const {
    std::lock_guard<std::mutex> l(m_);
    return tty_;
}

TtyBaud TtyLine::baud() const {
    std::lock_guard<std::mutex> l(m_);
    return rx_.locked() ? rx_.baud() : tx_.baud();
}

bool TtyLine::type(char32_t c) {
    std::lock_guard<std::mutex> l(m_);
    if (c == TEXT_ERASE) return false;
    if (!tx_.active() && waiting_.empty()) encoder_.start_burst();
    std::vector<uint8_t> codes;
    if (c == TEXT_LINE) {
        encoder_.encode('\r', codes);
        encoder_.encode('\n', codes);
    } else if (!encoder_.encode(c, codes)) {
        return false;
    }
    if (tx_.active()) tx_.send(codes);
    else waiting_.insert(waiting_.end(), codes.begin(), codes.end());
    return true;
}

bool TtyLine::sending() const {
    std::lock_guard<std::mutex> l(m_);
    return tx_.active() || !waiting_.empty();
}

void TtyLine::fill(int16_t* out, size_t n) {
    std::lock_guard<std::mutex> l(m_);
    if (!waiting_.empty()) {
        const bool far_quiet = rx_.quiet_for() + uint64_t(unheard_) >= uint64_t(FAR_QUIET_MS) * TTY_RATE / 1000;
        waited_ += static_cast<int>(n);
        if (far_quiet || waited_ >= FAR_WAIT_MAX_MS * TTY_RATE / 1000) {
            tx_.send(waiting_);
            waiting_.clear();
            waited_ = 0;
        }
    }
    tx_.fill(out, n);
    unheard_ += static_cast<int>(n);
}

void TtyLine::reset() {
    std::lock_guard<std::mutex> l(m_);
    rx_.reset();
    decoder_.reset();
    encoder_ = BaudotEncoder();
    tx_ = TtyModulator(TtyBaud::b45, TX_AMPLITUDE);
    tty_ = detected_unreported_ = after_cr_ = false;
    mute_left_ = 0;
    early_.clear();
    text_.clear();
    waiting_.clear();
    waited_ = unheard_ = 0;
}

}  // namespace sonakern
