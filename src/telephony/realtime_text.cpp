// Owner of the call's real-time text state.
#include "telephony/realtime_text.h"

#include <algorithm>
#include <mutex>

#include "telephony/driver.h"
#include "sonakern/protocol.h"
#include "state/line_state.h"

std::atomic<bool> call_has_text{false};
std::atomic<bool> call_is_tty{false};

static_assert(TEXT_MARK_ERASE == sonakern::TEXT_ERASE && TEXT_MARK_LINE == sonakern::TEXT_LINE &&
                  TEXT_MARK_LOST == sonakern::TEXT_LOST,
              "the marks are the driver's");

namespace {

constexpr size_t WAITING_MAX = 1024;  // characters the main line has not taken yet

std::mutex far_mutex;
std::u32string far_waiting;

// The characters of a read-text reply into the waiting text; false when it brought none.
bool take_read(const VoiceBlock& block) {
    const size_t count = std::min<size_t>(block.words[1], std::min<size_t>(sonakern::TEXT_READ_MAX, block.word_count - 2));
    std::lock_guard<std::mutex> lock(far_mutex);
    for (size_t i = 0; i < count; ++i) sonakern::queue_text(far_waiting, block.words[2 + i], WAITING_MAX);
    return count > 0;
}

}  // namespace

void text_handler() {
    bool any = false;
    // Each read brings a few characters; a handful of reads empties what a burst left.
    for (int reads = 0; reads < 64; ++reads) {
        VoiceBlock block;
        block.id = voice_ids.line;
        handler_request(sonakern::REQ_READ_TEXT, voice_ids.line, block);
        if (block.status != sonakern::ST_OK || block.word_count < 2) break;
        call_has_text = (block.words[0] & sonakern::TEXT_CALL) != 0;
        call_is_tty = (block.words[0] & sonakern::TEXT_TTY) != 0;
        if (!take_read(block)) break;
        any = true;
    }
    if (any) set_event(EV_TEXT);
}

void register_text_handler() {
    VoiceBlock b;
    b.id = voice_ids.line;
    b.set_words({sonakern::LINE_TEXT, 2, HANDLER_TEXT, 0});
    // A driver that knows no text refuses nothing here: it simply never raises the event.
    voice_request(sonakern::REQ_HANDLER, voice_ids.line, b);
}

bool check_call_text() {
    VoiceBlock block;
    block.id = voice_ids.line;
    if (voice_request(sonakern::REQ_READ_TEXT, voice_ids.line, block) != sonakern::ST_OK || block.word_count < 2) {
        call_has_text = call_is_tty = false;
        return false;
    }
    call_has_text = (block.words[0] & sonakern::TEXT_CALL) != 0;
    call_is_tty = (block.words[0] & sonakern::TEXT_TTY) != 0;
    if (take_read(block)) set_event(EV_TEXT);
    return call_has_text;
}

std::u32string take_far_text(size_t limit) {
    std::lock_guard<std::mutex> lock(far_mutex);
    std::u32string t = far_waiting.substr(0, limit);
    far_waiting.erase(0, t.size());
    if (!far_waiting.empty()) set_event(EV_TEXT);
    return t;
}

void send_text(const std::u32string& text) {
    if (!call_has_text || text.empty()) return;
    for (size_t at = 0; at < text.size(); at += sonakern::MAX_WORDS) {
        VoiceBlock block;
        block.id = voice_ids.line;
        block.word_count = static_cast<uint8_t>(std::min<size_t>(sonakern::MAX_WORDS, text.size() - at));
        for (size_t i = 0; i < block.word_count; ++i) block.words[i] = static_cast<uint16_t>(text[at + i]);
        if (voice_request(sonakern::REQ_SEND_TEXT, voice_ids.line, block) != sonakern::ST_OK) {
            call_has_text = false;
            return;
        }
    }
}

void realtime_text_reset() {
    call_has_text = call_is_tty = false;
    std::lock_guard<std::mutex> lock(far_mutex);
    far_waiting.clear();
}
