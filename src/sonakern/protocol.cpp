// Encoding and decoding of the daemon's frames (see protocol.h for the layout). Decoders take
// untrusted bytes: every length is checked before it is used.
#include "sonakern/protocol.h"

#include <algorithm>
#include <cstring>

namespace sonakern {

int key_code_of(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    if (c == '0') return KEY_ZERO;
    if (c == '*') return KEY_STAR;
    if (c == '#') return KEY_HASH;
    return 0;
}

char key_char_of(int code) {
    if (code >= 1 && code <= 9) return static_cast<char>('0' + code);
    if (code == KEY_ZERO) return '0';
    if (code == KEY_STAR) return '*';
    if (code == KEY_HASH) return '#';
    return 0;
}

Decode decode_header(const uint8_t* data, size_t size, FrameHeader& out) {
    if (size < HEADER_SIZE) return Decode::need_more;
    out.magic = get16(data);
    out.version = data[2];
    out.kind = static_cast<FrameKind>(data[3]);
    out.length = get16(data + 4);
    out.tag = get16(data + 6);
    if (out.magic != FRAME_MAGIC || out.version != PROTOCOL_VERSION) return Decode::bad;
    if (data[3] < static_cast<uint8_t>(FrameKind::hello) ||
        data[3] > static_cast<uint8_t>(FrameKind::event_done))
        return Decode::bad;
    if (out.length > MAX_PAYLOAD) return Decode::bad;
    return Decode::frame;
}

bool decode_request(const uint8_t* p, size_t size, RequestMsg& out) {
    if (size < REQUEST_HEAD_SIZE) return false;
    out.request = p[0];
    out.device = get16(p + 2);
    out.status = get16(p + 4);
    out.id = get16(p + 6);
    out.word_count = p[8];
    size_t text_length = get16(p + 10);
    if (out.word_count > MAX_WORDS || text_length > MAX_TEXT) return false;
    if (size != REQUEST_HEAD_SIZE + 2u * out.word_count + text_length) return false;
    out.words.fill(0);
    for (size_t i = 0; i < out.word_count; ++i) out.words[i] = get16(p + REQUEST_HEAD_SIZE + 2 * i);
    const uint8_t* text = p + REQUEST_HEAD_SIZE + 2u * out.word_count;
    out.text.assign(reinterpret_cast<const char*>(text), text_length);
    return true;
}

bool decode_reply(const uint8_t* p, size_t size, ReplyMsg& out) {
    if (size < REPLY_HEAD_SIZE) return false;
    out.status = get16(p);
    out.id = get16(p + 2);
    out.word_count = p[4];
    if (out.word_count > MAX_WORDS || size < REPLY_HEAD_SIZE + 2u * out.word_count) return false;
    out.words.fill(0);
    for (size_t i = 0; i < out.word_count; ++i) out.words[i] = get16(p + REPLY_HEAD_SIZE + 2 * i);
    const size_t text_at = REPLY_HEAD_SIZE + 2u * out.word_count;
    out.text.assign(reinterpret_cast<const char*>(p) + text_at, size - text_at);
    return true;
}

bool decode_event(const uint8_t* p, size_t size, EventMsg& out) {
    if (size != EVENT_SIZE) return false;
    out.device = get16(p);
    out.bit = get16(p + 2);
    out.handler_offset = get16(p + 4);
    out.handler_segment = get16(p + 6);
    return true;
}

std::vector<uint8_t> encode_frame(FrameKind kind, uint16_t tag, const uint8_t* payload,
                                  size_t size) {
    std::vector<uint8_t> out(HEADER_SIZE + size);
    put16(out.data(), FRAME_MAGIC);
    out[2] = PROTOCOL_VERSION;
    out[3] = static_cast<uint8_t>(kind);
    put16(out.data() + 4, static_cast<uint16_t>(size));
    put16(out.data() + 6, tag);
    if (size) std::memcpy(out.data() + HEADER_SIZE, payload, size);
    return out;
}

std::vector<uint8_t> encode_hello(uint16_t low, uint16_t high) {
    uint8_t p[4];
    put16(p, low);
    put16(p + 2, high);
    return encode_frame(FrameKind::hello, 0, p, sizeof p);
}

std::vector<uint8_t> encode_welcome(uint16_t version, uint16_t flags) {
    uint8_t p[4];
    put16(p, version);
    put16(p + 2, flags);
    return encode_frame(FrameKind::welcome, 0, p, sizeof p);
}

std::vector<uint8_t> encode_refused(uint16_t reason) {
    uint8_t p[2];
    put16(p, reason);
    return encode_frame(FrameKind::refused, 0, p, sizeof p);
}

std::vector<uint8_t> encode_request(uint16_t tag, const RequestMsg& r) {
    size_t words = r.word_count > MAX_WORDS ? MAX_WORDS : r.word_count;
    size_t text = r.text.size() > MAX_TEXT ? MAX_TEXT : r.text.size();
    std::vector<uint8_t> p(REQUEST_HEAD_SIZE + 2 * words + text);
    p[0] = r.request;
    put16(&p[2], r.device);
    put16(&p[4], r.status);
    put16(&p[6], r.id);
    p[8] = static_cast<uint8_t>(words);
    put16(&p[10], static_cast<uint16_t>(text));
    for (size_t i = 0; i < words; ++i) put16(&p[REQUEST_HEAD_SIZE + 2 * i], r.words[i]);
    if (text) std::memcpy(&p[REQUEST_HEAD_SIZE + 2 * words], r.text.data(), text);
    return encode_frame(FrameKind::request, tag, p.data(), p.size());
}

std::vector<uint8_t> encode_reply(uint16_t tag, const ReplyMsg& r) {
    size_t words = r.word_count > MAX_WORDS ? MAX_WORDS : r.word_count;
    const size_t text = std::min(r.text.size(), MAX_PAYLOAD - REPLY_HEAD_SIZE - 2 * words);
    std::vector<uint8_t> p(REPLY_HEAD_SIZE + 2 * words + text);
    put16(&p[0], r.status);
    put16(&p[2], r.id);
    p[4] = static_cast<uint8_t>(words);
    for (size_t i = 0; i < words; ++i) put16(&p[REPLY_HEAD_SIZE + 2 * i], r.words[i]);
    std::copy(r.text.begin(), r.text.begin() + static_cast<long>(text),
              p.begin() + static_cast<long>(REPLY_HEAD_SIZE + 2 * words));
    return encode_frame(FrameKind::reply, tag, p.data(), p.size());
}

std::vector<uint8_t> encode_event(uint16_t tag, const EventMsg& e) {
    uint8_t p[EVENT_SIZE];
    put16(p, e.device);
    put16(p + 2, e.bit);
    put16(p + 4, e.handler_offset);
    put16(p + 6, e.handler_segment);
    return encode_frame(FrameKind::event, tag, p, sizeof p);
}

std::vector<uint8_t> encode_event_done(uint16_t tag) {
    return encode_frame(FrameKind::event_done, tag, nullptr, 0);
}

void FrameReader::feed(const uint8_t* data, size_t size) {
    if (broken_ || size == 0) return;
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

bool FrameReader::next(FrameHeader& header, std::vector<uint8_t>& payload) {
    if (broken_) return false;
    size_t have = buffer_.size() - start_;
    Decode d = decode_header(buffer_.data() + start_, have, header);
    if (d == Decode::bad) {
        broken_ = true;
        buffer_.clear();
        start_ = 0;
        return false;
    }
    if (d == Decode::need_more || have < HEADER_SIZE + header.length) return false;
    const uint8_t* body = buffer_.data() + start_ + HEADER_SIZE;
    payload.assign(body, body + header.length);
    start_ += HEADER_SIZE + header.length;
    if (start_ > 4096) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(start_));
        start_ = 0;
    }
    return true;
}

std::string caller_text(const std::string& raw, size_t max) {
    std::string out;
    for (char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 126) continue;
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(ch);
    }
    if (out.size() > max) out.resize(max);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool queue_text(std::u32string& queue, char32_t c, size_t max) {
    if (queue.size() < max) {
        queue.push_back(c);
        return true;
    }
    mark_text_lost(queue, max);
    return false;
}

void mark_text_lost(std::u32string& queue, size_t max) {
    if (max == 0 || (!queue.empty() && queue.back() == char32_t(TEXT_LOST))) return;
    if (queue.size() >= max) queue.resize(max - 1);
    queue.push_back(char32_t(TEXT_LOST));
}

}  // namespace sonakern
