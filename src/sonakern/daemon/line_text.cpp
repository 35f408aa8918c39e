// The line's real-time text: what the far end typed waits here until the program reads it,
// bounded in amount and in rate; what the program sends goes to the party as typed.
#include <algorithm>

#include "sonakern/daemon/daemon_impl.h"

namespace sonakern {

namespace {

constexpr size_t MAX_TEXT_WAITING = 512;
constexpr double TEXT_RATE = 30;    // characters a second, as the offer says (cps=30)
constexpr double TEXT_BURST = 150;  // typed ahead, or recovered after a loss

}  // namespace

bool Daemon::Impl::call_carries_text() const {
    return party && phase == Phase::connected && (party->carries_text() || tty.is_tty());
}

void Daemon::Impl::party_text(const std::u32string& text) {
    if (phase != Phase::connected || line_function != FN_LINE_EVENTS) return;
    const int64_t now = now_ms();
    if (text_allowance_at < 0) text_allowance = TEXT_BURST;
    else text_allowance = std::min(TEXT_BURST, text_allowance + double(now - text_allowance_at) * TEXT_RATE / 1000);
    text_allowance_at = now;
    // A flood is cut short, and what was cut is marked as lost.
    for (char32_t ch : text) {
        if (text_allowance < 1) mark_text_lost(line_text, MAX_TEXT_WAITING);
        else if (queue_text(line_text, ch, MAX_TEXT_WAITING)) text_allowance -= 1;
    }
    if (!line_text.empty()) raise(LINE_ID, LINE_TEXT);
}

void Daemon::Impl::read_text(Conn& c, uint16_t tag) {
    ReplyMsg r;
    r.status = ST_OK;
    r.id = LINE_ID;
    r.words[r.word_count++] = static_cast<uint16_t>((call_carries_text() ? TEXT_CALL : 0) | (call_carries_text() && tty.is_tty() ? TEXT_TTY : 0));
    r.words[r.word_count++] = 0;
    while (r.word_count < MAX_WORDS && !line_text.empty()) {
        const char32_t ch = line_text.front();
        line_text.erase(0, 1);
        r.words[r.word_count++] = ch > 0xFFFF ? uint16_t('?') : static_cast<uint16_t>(ch);
        ++r.words[1];
    }
    send(c, encode_reply(tag, r));
}

uint16_t Daemon::Impl::send_text(const RequestMsg& r) {
    if (!call_carries_text()) return ST_FAILURE;
    if (tty.is_tty()) return tty_send(r);
    for (size_t i = 0; i < r.word_count; ++i) party->text(r.words[i]);
    return ST_OK;
}

}  // namespace sonakern
