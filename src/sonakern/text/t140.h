// Real-time text on the SIP line: T.140 characters in RTP (RFC 4103), with the redundancy of
// RFC 2198 where both ends agree to it. The sender gathers what is typed for at most one
// transmission interval and repeats each packet's text in the two packets after it; the
// receiver takes each character once, recovers what a lost packet carried from the redundancy
// of a later one, and puts the loss marker where nothing can be recovered.
//
// Characters are Unicode code points. Of the controls only these pass, normalised:
//   T140_ERASE (U+0008) erases the last character shown
//   T140_LINE  (U+2028) a line break (CR LF, a lone CR or LF, and U+2028 on the wire)
//   T140_LOST  (U+FFFD) text was lost here
// Everything else below U+0020, DEL, C1, escape sequences, BOM and zero width no-break spaces
// are dropped on receipt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sonakern/media/media.h"
#include "sonakern/protocol.h"

namespace sonakern {

constexpr int T140_PT = 98;  // the payload types we offer
constexpr int RED_PT = 99;
// The controls are the driver protocol's own (protocol.h): the program reads and sends them as
// they are on the wire.
constexpr char32_t T140_ERASE = TEXT_ERASE;
constexpr char32_t T140_LINE = TEXT_LINE;
constexpr char32_t T140_LOST = TEXT_LOST;
constexpr int T140_INTERVAL_MS = 300;  // the longest a character waits before it is sent
constexpr int T140_GENERATIONS = 2;    // redundant generations in each packet
constexpr size_t T140_PACKET_MAX = 256;  // characters of new text in one packet
// Characters typed and not sent yet, at most (then they are lost as protocol.h's queue_text says).
constexpr size_t T140_WAITING_MAX = 4 * T140_PACKET_MAX;
// A phone can report its call's streams running a moment before its text stream reads, and
// drop what came before; with nothing before it to miss, it never looks for that text in the
// redundancy of the packets after. Text is held until the far end's first packet shows its
// stream is reading, or this long after the stream starts, for a phone that sends only text.
constexpr int T140_FAR_READY_MS = 1000;

std::string utf8_of(const std::u32string& text);
// UTF-8 to code points; each malformed sequence gives one T140_LOST.
std::u32string code_points_of(const uint8_t* data, size_t size);

class T140Sender {
public:
    // red_pt -1: plain T.140 packets without redundancy.
    T140Sender(int t140_pt, int red_pt, uint32_t ssrc, uint16_t first_seq, uint32_t first_timestamp);

    // A character typed (T140_ERASE and T140_LINE included); others below U+0020 are ignored.
    void type(char32_t c);
    // When poll() next has a packet to send; -1 when nothing is waiting.
    int64_t next_deadline() const;
    // The packets due at `now_ms` (at most one): text typed since the last packet, or, once the
    // typing stops, redundancy alone until every text went out T140_GENERATIONS more times.
    std::vector<std::vector<uint8_t>> poll(int64_t now_ms);

private:
    std::vector<uint8_t> packet(int64_t now_ms);
    int t140_pt_, red_pt_;
    uint32_t ssrc_;
    uint16_t seq_;
    uint32_t ts0_;
    int64_t epoch_ = -1;     // the time of timestamp ts0_
    int64_t last_sent_ = -1;
    std::u32string waiting_;
    struct Generation {
        std::string text;  // UTF-8
        uint32_t timestamp;
    };
    std::vector<Generation> sent_;  // the last packets' primaries, oldest first
    int repeats_due_ = 0;           // empty packets still owed for redundancy
    bool idle_ = true;              // the next packet starts a talk spurt (marker)
};

class T140Receiver {
public:
    // red_pt -1: the far end sends plain T.140.
    T140Receiver(int t140_pt, int red_pt);
    // The characters the packet brings that were not had before, normalised as above.
    std::u32string packet(const RtpPacket& p);
    uint32_t ssrc() const { return ssrc_; }

private:
    void take(const uint8_t* data, size_t size, std::u32string& out);
    int t140_pt_, red_pt_;
    bool started_ = false;
    uint16_t next_seq_ = 0;
    uint32_t ssrc_ = 0;
    bool after_cr_ = false;  // a CR was taken: an LF right after it adds no second break
    int escape_ = 0;         // 1 after ESC, 2 inside a control sequence
};

}  // namespace sonakern
