// The text stream of a session description: m=text with t140/1000 and, where both ends take
// it, the redundancy of red/1000 (RFC 4103), beside the audio stream of sdp.h.
#pragma once

#include <cstdint>
#include <string>

namespace sonakern {

// What the far end's description says of its real-time text stream (RFC 4103).
struct SdpText {
    bool present = false;  // it has an m=text line
    std::string address;
    uint16_t port = 0;     // 0: refused, or no T.140 in it
    int t140_pt = -1;      // its t140/1000 payload type
    int red_pt = -1;       // its red/1000 type, when that carries t140_pt
    int first_pt = 0;      // the first format listed, for a refusal
};
// Reads the first text stream of a description; false when malformed (then no text).
bool parse_sdp_text(const std::string& text, SdpText& out);
// The m=text section that follows make_sdp's: an offer of T.140 with redundancy
// (t140_pt and red_pt ours), or the answer to `remote` (its types; port 0 refuses).
std::string make_sdp_text(uint16_t port, int t140_pt, int red_pt);
std::string answer_sdp_text(uint16_t port, const SdpText& remote);

}  // namespace sonakern
