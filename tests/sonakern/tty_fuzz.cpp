// Fuzz target: the far end's audio as the TTY decoder hears it. The input is G.711 (its first
// byte picks the law and how the audio is cut into blocks); nothing but the characters a TTY can
// show, line breaks and lost marks may come out, and the call's text never outgrows its audio.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sonakern/protocol.h"
#include "sonakern/media/rtp.h"
#include "sonakern/media/sdp.h"
#include "sonakern/text/tty_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonakern;
    if (size < 1) return 0;
    const int codec = data[0] & 1 ? PT_PCMA : PT_PCMU;
    const size_t block = 1 + (data[0] >> 1);
    std::vector<int16_t> pcm(size - 1);
    g711_decode(codec, data + 1, size - 1, pcm.data());
    TtyLine line;
    size_t chars = 0;
    for (size_t at = 0; at < pcm.size(); at += block) {
        line.heard(pcm.data() + at, std::min(block, pcm.size() - at));
        for (char32_t c : line.take().text) {
            ++chars;
            if (c != TEXT_LINE && c != TEXT_LOST && (c < 0x20 || c > 0x7E)) __builtin_trap();
        }
        if (at % 640 == 0) line.type(U'A');
        int16_t out[160];
        line.fill(out, 160);
    }
    // A character takes at least 7.5 bits of 20 ms.
    if (chars > pcm.size() / 1200 + 2) __builtin_trap();
    return 0;
}
