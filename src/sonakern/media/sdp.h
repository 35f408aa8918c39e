// The session descriptions of the SIP line: the one audio stream it offers and answers (G.711
// PCMU or PCMA at 20 ms, with RFC 4733 telephone events), and what it reads of the far end's.
#pragma once

#include <cstdint>
#include <string>

namespace sonakern {

constexpr int PT_PCMU = 0;
constexpr int PT_PCMA = 8;

// What the far end's description says of its audio stream.
struct SdpAudio {
    std::string address;  // where it receives RTP
    uint16_t port = 0;    // 0: the stream is refused
    int codec = -1;       // PT_PCMU or PT_PCMA: the first of them it lists; -1 none
    int telev_pt = -1;    // its telephone-event payload type; -1 none
    bool sends = true;     // it sends audio (not a=recvonly or a=inactive: on hold)
    bool receives = true;  // it takes audio (not a=sendonly or a=inactive)
};

// Reads the first audio stream of a description; false when there is none or it is malformed.
bool parse_sdp(const std::string& text, SdpAudio& out);

// Our description: `codec` -1 offers PCMU and PCMA, else answers with that codec alone;
// `telev_pt` the telephone-event type to use (-1: none offered); `direction` the a= line
// ("sendrecv", or the answer to a hold).
std::string make_sdp(const std::string& address, uint16_t port, uint64_t session, int codec, int telev_pt,
                     const std::string& direction = "sendrecv");

}  // namespace sonakern
