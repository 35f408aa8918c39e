// Fuzz target: the far end's real-time text. The input is a run of RTP packets, each after a
// length byte, read by one T.140 receiver with redundancy; then the whole input as a session
// description's text stream. Nothing but printable text and the three marks may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sonakern/media/sdp.h"
#include "sonakern/text/sdp_text.h"
#include "sonakern/text/t140.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonakern;
    T140Receiver r(T140_PT, RED_PT);
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        RtpPacket p;
        if (parse_rtp(data + at + 1, n, p)) {
            for (char32_t c : r.packet(p)) {
                const bool mark = c == T140_ERASE || c == T140_LINE || c == T140_LOST;
                if (!mark && (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0x10FFFF)) __builtin_trap();
            }
        }
        at += n + 1;
    }
    SdpText t;
    if (parse_sdp_text(std::string(reinterpret_cast<const char*>(data), size), t)) {
        if (t.port != 0 && (t.t140_pt < 0 || t.address.empty())) __builtin_trap();
        const std::string answer = answer_sdp_text(5000, t);
        if (answer.find_first_of("\n") != std::string::npos && answer.find("\r\n") == std::string::npos) __builtin_trap();
    }
    return 0;
}
