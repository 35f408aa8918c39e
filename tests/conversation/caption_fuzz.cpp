// The caption handler and the other party's area on any replies the driver may give: the input
// is a run of replies, each a flags byte, a phrase number byte and text up to a zero byte, read by
// the handler and shown under "Other: " with keyed digits beside them. Whatever the replies
// hold, nothing may crash or draw outside the area's two rows, the transcript window and the keys.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conversation/captioned_call.h"
#include "conversation/conversation_screen.h"
#include "conversation/spelling.h"
#include "conversation/transcript.h"
#include "sonakern/protocol.h"
#include "telephony/captions.h"
#include "telephony/driver.h"
#include "ui/screen.h"
#include "conversation_call.h"

namespace {

struct Reply {
    uint16_t flags, number;
    std::string text;
};

class Replies : public VoiceDriver {
public:
    std::vector<Reply> replies;
    size_t next = 0;
    bool request(uint8_t number, uint16_t, VoiceBlock& block) override {
        block.status = 0;
        block.text.clear();
        if (number != sonakern::REQ_READ_CAPTION) return true;
        if (next >= replies.size()) {
            block.set_words({sonakern::CAPTION_ON, 0});
            return true;
        }
        const Reply& r = replies[next++];
        block.set_words({r.flags, r.number});
        block.text = r.text;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto driver = std::make_unique<Replies>();
    Replies* replies = driver.get();
    for (size_t at = 0; at + 2 <= size;) {
        Reply r{static_cast<uint16_t>(data[at]), data[at + 1], {}};
        at += 2;
        while (at < size && data[at] != 0) r.text.push_back(static_cast<char>(data[at++]));
        ++at;
        replies->replies.push_back(std::move(r));
    }
    set_voice_driver(std::move(driver));
    conversation_reset();
    start_captioned_call();
    std::vector<uint8_t> below(screen_buffer + 160 * 18, screen_buffer + 160 * 23);
    // The replies in a few events, with keys being keyed between them.
    for (int turn = 0; turn < 4; ++turn) {
        caption_handler();
        if (turn == 2) std::strcpy(key_word, "4355");
        show_captions();
        // The typing area and the message line below the area are never drawn on, and the area
        // holds only final, partial and keyed words.
        if (std::memcmp(below.data(), screen_buffer + 160 * 18, below.size()) != 0) __builtin_trap();
        for (int column = 7; column < 80; ++column)
            for (int row = 16; row <= 17; ++row) {
                const uint8_t a = cell_attr(row, column);
                if (a != ATTR_PLAIN && a != ATTR_PARTIAL && a != ATTR_HEADING && a != 0) __builtin_trap();
            }
    }
    end_captioned_call();
    conversation_reset();
    set_voice_driver(nullptr);
    return 0;
}
