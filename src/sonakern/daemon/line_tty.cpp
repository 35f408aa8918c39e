// A text telephone on the line: the far end's audio offered to every listener (the TTY decoder
// among them), what the decoder reads handed to the program through the line's text, the
// program's text sent back as Baudot tones every 20 ms, and a far-end phone that types as a TTY
// (`TTY <text>`) and reads our tones with a TTY of its own.
#include <algorithm>

#include "sonakern/daemon/daemon_impl.h"

namespace sonakern {

namespace {
constexpr int64_t FRAME_MS = 20;
constexpr size_t FRAME = 160;
// A line that sends packets on a clock of its own is handed our tones this far ahead, so that a
// late turn of the loop never leaves a gap in them.
constexpr int64_t SIP_LEAD_MS = 60;
}  // namespace

std::vector<FarEndAudio> Daemon::Impl::far_end_listeners() {
    std::vector<FarEndAudio> all = opt.far_end_audio;
    all.push_back([this](const int16_t* s, size_t n) {
        if (tty.line.heard(s, n)) post([this] { tty_read(); });
    });
    return all;
}

void Daemon::Impl::far_end_heard(const int16_t* samples, size_t count, bool on_loop) {
    for (const auto& listen : opt.far_end_audio) listen(samples, count);
    line_heard(samples, nullptr, count);
    if (!tty.line.heard(samples, count)) return;
    if (on_loop) tty_read();
    else post([this] { tty_read(); });
}

void Daemon::Impl::tty_read() {
    TtyLine::Taken t = tty.line.take();
    if (call.phase != Phase::connected) return;
    if (t.detected) {
        log(std::string("the far end is a text telephone (") + (tty.line.baud() == TtyBaud::b50 ? "50" : "45.45") + " baud)");
        raise(LINE_ID, LINE_TEXT | LINE_TTY);
    }
    if (!t.text.empty()) party_text(t.text);
}

uint16_t Daemon::Impl::tty_send(const RequestMsg& r) {
    for (size_t i = 0; i < r.word_count; ++i) tty.line.type(r.words[i]);
    if (tty.line.sending() && tty.tx_at < 0) tty.tx_at = now_ms();
    return ST_OK;
}

void Daemon::Impl::phone_types_tty(const std::string& text) {
    // A line typed and ended, as a TTY user presses Return.
    std::vector<uint8_t> codes;
    if (!tty.far_tones.active()) tty.far_keys.start_burst();
    for (char c : text) tty.far_keys.encode(static_cast<unsigned char>(c), codes);
    tty.far_keys.encode('\r', codes);
    tty.far_keys.encode('\n', codes);
    tty.far_tones.send(codes);
    if (tty.far_at < 0) tty.far_at = now_ms();
}

void Daemon::Impl::run_tty(int64_t now) {
    int16_t frame[FRAME];
    const int64_t lead = sip ? SIP_LEAD_MS : 0;
    while (tty.tx_at >= 0 && now + lead >= tty.tx_at) {
        tty.line.fill(frame, FRAME);
        if (call.party && call.phase == Phase::connected) call.party->audio(frame, FRAME);
        tty.tx_at = tty.line.sending() ? tty.tx_at + FRAME_MS : -1;
    }
    while (tty.far_at >= 0 && now >= tty.far_at) {
        tty.far_tones.fill(frame, FRAME);
        tty.far_at = tty.far_tones.active() ? tty.far_at + FRAME_MS : -1;
        if (call.phase == Phase::connected) far_end_heard(frame, FRAME, true);
    }
}

int64_t Daemon::Impl::tty_deadline() const {
    int64_t t = tty.tx_at >= 0 ? tty.tx_at - (sip ? SIP_LEAD_MS : 0) : -1;
    if (tty.far_at >= 0 && (t < 0 || tty.far_at < t)) t = tty.far_at;
    return t;
}

void Daemon::Impl::tty_reset() {
    tty.line.reset();
    tty.tx_at = -1;
    tty.far_keys = BaudotEncoder();
    tty.far_tones = TtyModulator();
    tty.far_at = -1;
}

void Daemon::Impl::Phone::hear_tty(const int16_t* s, size_t n) {
    tty_rx.feed(s, n);
    std::string read;
    for (const auto& f : tty_rx.take()) {
        const char32_t c = f.code == 0xFF ? U'~' : tty_display.decode(f.code);
        if (c == '\r' || c == '\n') {
            if (!read.empty()) say("TTY " + read);
            read.clear();
            if (c == '\n') say("TTY");
        } else if (c >= ' ' && c < 0x7F) {
            read += static_cast<char>(c);
        }
    }
    if (!read.empty()) say("TTY " + read);
}

}  // namespace sonakern
