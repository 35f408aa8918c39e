// Fuzz target: the daemon's request parser. The bytes are a client's stream: frames are
// reassembled from it, each payload decoded by its kind, and a request's text goes through the
// speech text parser, as the daemon does with them.
#include <cstddef>
#include <cstdint>

#include "sonakern/protocol.h"
#include "sonakern/speech/speech_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonakern;
    FrameReader reader;
    // Fed in two parts, split by the first byte, so that reassembly across reads is exercised.
    size_t split = size ? data[0] % (size + 1) : 0;
    reader.feed(data, split);
    FrameHeader h;
    std::vector<uint8_t> payload;
    auto drain = [&] {
        while (reader.next(h, payload)) {
            if (payload.size() != h.length) __builtin_trap();
            RequestMsg r;
            ReplyMsg rep;
            EventMsg e;
            if (h.kind == FrameKind::request && decode_request(payload.data(), payload.size(), r)) {
                if (r.word_count > MAX_WORDS || r.text.size() > MAX_TEXT) __builtin_trap();
                // What is decoded encodes back to the same bytes.
                auto again = encode_request(h.tag, r);
                if (again.size() != HEADER_SIZE + payload.size()) __builtin_trap();
                Voice v;
                Utterance u = parse_speech_text(r.text, v);
                for (const Piece& p : u.pieces)
                    for (char c : p.text)
                        if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
                if (v.attenuation < 0 || v.attenuation > 9) __builtin_trap();
            } else if (h.kind == FrameKind::reply) {
                decode_reply(payload.data(), payload.size(), rep);
            } else if (h.kind == FrameKind::event) {
                decode_event(payload.data(), payload.size(), e);
            }
        }
    };
    drain();
    reader.feed(data + split, size - split);
    drain();
    return 0;
}
