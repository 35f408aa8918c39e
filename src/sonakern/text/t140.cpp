// T.140 in RTP: packets written as RFC 4103 and RFC 2198 lay them out, read leniently.
#include "sonakern/text/t140.h"

#include <algorithm>

namespace sonakern {

// Surrogates and values above U+10FFFF, which UTF-8 cannot carry, become T140_LOST first. U+20AC
// takes the three-byte branch and gives E2 82 AC.
std::string utf8_of(const std::u32string& text) {
    std::string s;
    for (char32_t c : text) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = T140_LOST;
        if (c < 0x80) {
            s.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (c >> 6)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (c >> 12)));
            s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (c >> 18)));
            s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return s;
}

std::u32string code_points_of(const uint8_t* d, size_t n) {
    std::u32string out;
    size_t i = 0;
    while (i < n) {
        const uint8_t b = d[i];
        int more = 0;
        // `least` is the smallest value that needs this many bytes; anything below it is an
        // overlong form and is rejected, such as C0 AF, which would decode to 2F.
        char32_t c = 0, least = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            more = 1, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3, c = b & 0x07, least = 0x10000;
        } else {
            out.push_back(T140_LOST);
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (; j < n && j <= i + static_cast<size_t>(more) && (d[j] & 0xC0) == 0x80; ++j) c = (c << 6) | (d[j] & 0x3F);
        if (j != i + 1 + static_cast<size_t>(more) || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(T140_LOST);
            // j stands at the first byte that did not continue the sequence, and reading resumes
            // there: E2 82 41 gives one T140_LOST and then 'A'.
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        out.push_back(c);
        i = j;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

T140Sender::T140Sender(int t140_pt, int red_pt, uint32_t ssrc, uint16_t first_seq, uint32_t first_timestamp)
    : t140_pt_(t140_pt), red_pt_(red_pt), ssrc_(ssrc), seq_(first_seq), ts0_(first_timestamp) {}

void T140Sender::type(char32_t c) {
    if (c < 0x20 && c != T140_ERASE) return;
    if (c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0x10FFFF) return;
    queue_text(waiting_, c, T140_WAITING_MAX);
}

int64_t T140Sender::next_deadline() const {
    // Owed repeats count as waiting, so redundancy still goes out when typing has stopped. Before
    // the first packet the deadline is 0, so the first character is not held back.
    if (waiting_.empty() && repeats_due_ == 0) return -1;
    return last_sent_ < 0 ? 0 : last_sent_ + T140_INTERVAL_MS;
}

std::vector<std::vector<uint8_t>> T140Sender::poll(int64_t now_ms) {
    std::vector<std::vector<uint8_t>> out;
    const int64_t due = next_deadline();
    if (due < 0 || now_ms < due) return out;
    out.push_back(packet(now_ms));
    return out;
}

// Takes up to T140_PACKET_MAX characters out of waiting_, puts the kept generations before them
// and updates the state next_deadline() reads. Of 300 characters, 44 stay queued for the next
// interval.
std::vector<uint8_t> T140Sender::packet(int64_t now_ms) {
    if (epoch_ < 0) epoch_ = now_ms;
    const uint32_t ts = ts0_ + static_cast<uint32_t>(now_ms - epoch_);
    const size_t n = std::min(waiting_.size(), T140_PACKET_MAX);
    const std::string primary = utf8_of(waiting_.substr(0, n));
    waiting_.erase(0, n);

    std::vector<uint8_t> payload;
    if (red_pt_ >= 0) {
        // Each generation gets a four-byte header, oldest first: its type with the top bit set, 14
        // bits of timestamp offset and 10 bits of length. An offset of 300 with a length of 5 is
        // written as 04 B0 05.
        for (const Generation& g : sent_) {
            const uint32_t offset = std::min<uint32_t>(ts - g.timestamp, 0x3FFF);
            const size_t length = g.text.size();
            payload.push_back(static_cast<uint8_t>(0x80 | t140_pt_));
            payload.push_back(static_cast<uint8_t>(offset >> 6));
            payload.push_back(static_cast<uint8_t>(((offset & 0x3F) << 2) | (length >> 8)));
            payload.push_back(static_cast<uint8_t>(length & 0xFF));
        }
        // The last header is one byte with the top bit clear; the primary has no length, as it
        // takes what is left of the packet.
        payload.push_back(static_cast<uint8_t>(t140_pt_));
        for (const Generation& g : sent_) payload.insert(payload.end(), g.text.begin(), g.text.end());
    }
    payload.insert(payload.end(), primary.begin(), primary.end());

    RtpPacket p;
    p.marker = idle_ && !primary.empty();
    p.pt = static_cast<uint8_t>(red_pt_ >= 0 ? red_pt_ : t140_pt_);
    p.seq = seq_++;
    p.timestamp = ts;
    p.ssrc = ssrc_;
    p.payload = payload.data();
    p.size = payload.size();

    // Empty primaries are kept too, so each generation stands for one sequence number and the
    // receiver can match a gap to blocks.
    if (red_pt_ >= 0) {
        sent_.push_back({primary, ts});
        if (sent_.size() > static_cast<size_t>(T140_GENERATIONS)) sent_.erase(sent_.begin());
    }
    // For a single "a" with redundancy, repeats_due_ goes 2, 1, 0 over three packets, the last two
    // with empty primaries; then idle_ is set and the next text carries the marker.
    if (!primary.empty())
        repeats_due_ = red_pt_ >= 0 ? T140_GENERATIONS : 0;
    else if (repeats_due_ > 0)
        --repeats_due_;
    idle_ = waiting_.empty() && repeats_due_ == 0;
    last_sent_ = now_ms;
    return make_rtp(p);
}

// ---------------------------------------------------------------------------------------------

T140Receiver::T140Receiver(int t140_pt, int red_pt) : t140_pt_(t140_pt), red_pt_(red_pt) {}

// escape_ and after_cr_ outlive the call, so an escape sequence or a CR LF split between two
// packets is still recognised.
void T140Receiver::take(const uint8_t* data, size_t size, std::u32string& out) {
    for (char32_t c : code_points_of(data, size)) {
        const bool cr = c == '\r';
        if (escape_ == 1) {  // ESC and the character after it
            escape_ = c == '[' ? 2 : 0;
            continue;
        }
        if (escape_ >= 2) {  // a control sequence, up to its final character
            ++escape_;
            // The count in escape_ gives up on an unfinished sequence after 39 characters, so that
            // a lost final character does not swallow the text that follows.
            if ((c >= 0x40 && c <= 0x7E) || escape_ > 40) escape_ = 0;
            continue;
        }
        if (c == 0x1B) {
            escape_ = 1;
        } else if (c == 0x9B) {
            escape_ = 2;
        } else if (c == '\n') {
            if (!after_cr_) out.push_back(T140_LINE);
        } else if (cr || c == 0x2028 || c == 0x2029) {
            out.push_back(T140_LINE);
        } else if (c == T140_ERASE) {
            out.push_back(T140_ERASE);
        } else if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != 0xFEFF) {
            out.push_back(c);
        }
        after_cr_ = cr;
    }
}

// Splits the payload into blocks, works out from the sequence number which are new and feeds those
// to take() in order. A malformed red packet returns before any state changes, so it counts as
// lost and a later packet's redundancy can still cover it.
std::u32string T140Receiver::packet(const RtpPacket& p) {
    std::u32string out;
    struct Block {
        int pt;
        size_t size;
    };
    std::vector<Block> blocks;
    if (red_pt_ >= 0 && p.pt == red_pt_) {
        size_t pos = 0;
        for (;;) {
            if (pos >= p.size || blocks.size() > 16) return out;
            const uint8_t b = p.payload[pos];
            if (!(b & 0x80)) {
                blocks.push_back({b & 0x7F, 0});
                ++pos;
                break;
            }
            if (pos + 4 > p.size) return out;
            blocks.push_back({b & 0x7F, static_cast<size_t>(((p.payload[pos + 2] & 3) << 8) | p.payload[pos + 3])});
            pos += 4;
        }
        size_t total = pos;
        for (size_t i = 0; i + 1 < blocks.size(); ++i) total += blocks[i].size;
        if (total > p.size) return out;
        blocks.back().size = p.size - total;
    } else if (p.pt == t140_pt_) {
        blocks.push_back({t140_pt_, p.size});
    } else {
        return out;
    }

    if (started_ && p.ssrc != ssrc_) started_ = false;  // a new source: its numbering starts again
    size_t from = blocks.size() - 1;                      // the first block not had before
    if (!started_) {
        // Nothing of this source was had before, so what its redundancy carries is new too: the
        // first packets of a call, lost, come back from the first one that arrives.
        started_ = true;
        ssrc_ = p.ssrc;
        from = 0;
    } else {
        // The signed 16-bit difference survives the wrap of the sequence number: with next_seq_
        // 65535 and seq 1 the gap is 2.
        const int16_t gap = static_cast<int16_t>(p.seq - next_seq_);
        if (gap < 0) return out;  // late or repeated: had already, or given up as lost
        const size_t redundant = blocks.size() - 1;
        if (static_cast<size_t>(gap) > redundant) {
            out.push_back(T140_LOST);
            from = 0;
        } else {
            // With two redundant blocks, a gap of 0 starts at block 2, the primary; a gap of 1 at
            // block 1; a gap of 2 at block 0. A gap of 3 reaches one packet too far back, hence
            // the loss mark above.
            from = redundant - static_cast<size_t>(gap);
        }
    }
    next_seq_ = static_cast<uint16_t>(p.seq + 1);

    // The blocks' data fill the end of the payload, so taking their sizes off leaves the offset
    // where the headers stop. The loop below then advances past old blocks as well, to stay
    // aligned.
    size_t pos = p.size;
    for (const Block& b : blocks) pos -= b.size;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i >= from && blocks[i].pt == t140_pt_) take(p.payload + pos, blocks[i].size, out);
        pos += blocks[i].size;
    }
    return out;
}

}  // namespace sonakern
