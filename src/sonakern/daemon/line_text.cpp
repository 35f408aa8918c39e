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
    return call.party && call.phase == Phase::connected && (call.party->carries_text() || tty.line.is_tty());
}

void Daemon::Impl::party_text(const std::u32string& text) {
    if (call.phase != Phase::connected || card.line_function != FN_LINE_EVENTS) return;
    far_text.take(text, now_ms());
    if (!far_text.waiting.empty()) raise(LINE_ID, LINE_TEXT);
}

void Daemon::Impl::FarText::take(const std::u32string& text, int64_t now) {
    if (allowance_at < 0) allowance = TEXT_BURST;
    else allowance = std::min(TEXT_BURST, allowance + double(now - allowance_at) * TEXT_RATE / 1000);
    allowance_at = now;
    // A flood is cut short, and what was cut is marked as lost.
    for (char32_t ch : text) {
        if (allowance < 1) mark_text_lost(waiting, MAX_TEXT_WAITING);
        else if (queue_text(waiting, ch, MAX_TEXT_WAITING)) allowance -= 1;
    }
}

void Daemon::Impl::read_text(Conn& c, uint16_t tag) {
    ReplyMsg r;
    r.status = ST_OK;
    r.id = LINE_ID;
    r.words[r.word_count++] = static_cast<uint16_t>((call_carries_text() ? TEXT_CALL : 0) | (call_carries_text() && tty.line.is_tty() ? TEXT_TTY : 0));
    r.words[r.word_count++] = 0;
    while (r.word_count < MAX_WORDS && !far_text.waiting.empty()) {
        const char32_t ch = far_text.waiting.front();
        far_text.waiting.erase(0, 1);
        r.words[r.word_count++] = ch > 0xFFFF ? uint16_t('?') : static_cast<uint16_t>(ch);
        ++r.words[1];
    }
    send(c, encode_reply(tag, r));
}

uint16_t Daemon::Impl::send_text(const RequestMsg& r) {
    if (!call_carries_text()) return ST_FAILURE;
    if (tty.line.is_tty()) return tty_send(r);
    for (size_t i = 0; i < r.word_count; ++i) call.party->text(r.words[i]);
    return ST_OK;
}

}  // namespace sonakern
