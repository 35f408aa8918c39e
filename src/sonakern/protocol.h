// The wire protocol between the voice driver daemon (sonakern) and the programs that drive it.
// The program side keeps the driver's request interface as the system knows it (request number,
// device id, request block, asynchronous handlers); this header says how one request block, its
// reply and the driver's events travel over the daemon's Unix stream socket.
//
// Every message is a frame: an 8-byte header and a payload of at most MAX_PAYLOAD bytes. All
// fields are fixed width and little-endian, read and written only through get16/put16.
//
// Frame header
//   OFFSET SIZE MEANING
//   0      2    magic 0x4B53 (the bytes 'S' 'K')
//   2      1    protocol version (PROTOCOL_VERSION)
//   3      1    kind (FrameKind)
//   4      2    payload length in bytes
//   6      2    tag: chosen by the client for a request and echoed in its reply; numbered by the
//               daemon for an event and echoed in the client's EVENT_DONE
//
// Messages
//   KIND            DIRECTION        PAYLOAD
//   1 HELLO         client->daemon   u16 lowest version, u16 highest version the client speaks
//   2 WELCOME       daemon->client   u16 version chosen, u16 flags (WELCOME_VIRTUAL_CLOCK)
//   3 REFUSED       daemon->client   u16 reason (RefuseReason); the daemon then closes
//   4 REQUEST       client->daemon   RequestHead (12 bytes), word_count u16 words, text bytes
//   5 REPLY         daemon->client   ReplyHead (6 bytes), word_count u16 words
//   6 EVENT         daemon->client   EventBody (8 bytes)
//   7 EVENT_DONE    client->daemon   empty; tag = the event's tag, sent when its handler returned
//
// Request payload (RequestHead, then words, then text)
//   OFFSET SIZE MEANING
//   0      1    request number (17 open ... 38 off hook)
//   1      1    reserved, 0
//   2      2    device id addressed (the DX of the request)
//   4      2    word 0 of the block: the status preset
//   6      2    word 1 of the block: the id word
//   8      1    number of further block words (0..MAX_WORDS)
//   9      1    reserved, 0
//   10     2    text length (0..MAX_TEXT); the dial string or the text to speak, without its zero
//   12     2*n  block words 2, 3, ... as the request table lists them
//   12+2n  len  text bytes (code page 437)
//
// Reply payload (ReplyHead, then words)
//   OFFSET SIZE MEANING
//   0      2    status (word 0 of the block)
//   2      2    id word (word 1 of the block)
//   4      1    number of words returned (0..MAX_WORDS), copied into block words 2, 3, ...
//   5      1    reserved, 0
//   6      2*n  words returned (open: connection, base, line, speech ids; read event: flags,
//               value, result, line state; read line settings: the settings)
//   6+2n   rest text, only in the reply to the caller request (39): the caller's number
//               followed directly by the caller's name, their lengths in words 0 and 1; printable
//               ASCII only. Replies to every other request end after their words, so that a
//               program that never asks for the caller reads every reply as before.
//
// Event payload (EventBody)
//   OFFSET SIZE MEANING
//   0      2    device id whose handler is called
//   2      2    the event's mask bit (a bit of the handler's mask)
//   4      2    handler address offset, as registered with request 22
//   6      2    handler address segment, as registered with request 22
//
// Worked example: the speak request (30) to device 0400h with the preset status FFh, id 0400h,
// the word 2 and the text "Hi" travels as
//   53 4B 01 04 10 00 07 00 | 1E 00 00 04 FF 00 00 04 01 00 02 00 | 02 00 | 48 69
//   (header: magic, version 1, REQUEST, 16 payload bytes, tag 7)
//   and its reply "accepted" as 53 4B 01 05 06 00 07 00 | 00 00 00 04 00 00.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sonakern {

constexpr uint16_t FRAME_MAGIC = 0x4B53;
constexpr uint8_t PROTOCOL_VERSION = 1;
constexpr size_t HEADER_SIZE = 8;
constexpr size_t MAX_PAYLOAD = 1024;
constexpr size_t MAX_WORDS = 8;
constexpr size_t MAX_TEXT = 960;
constexpr size_t REQUEST_HEAD_SIZE = 12;
constexpr size_t REPLY_HEAD_SIZE = 6;
constexpr size_t EVENT_SIZE = 8;
static_assert(REQUEST_HEAD_SIZE + 2 * MAX_WORDS + MAX_TEXT <= MAX_PAYLOAD);

enum class FrameKind : uint8_t {
    hello = 1,
    welcome = 2,
    refused = 3,
    request = 4,
    reply = 5,
    event = 6,
    event_done = 7,
};

// Why the daemon closed a connection at once.
enum RefuseReason : uint16_t {
    REFUSE_OTHER_USER = 1,  // the peer runs under another user id
    REFUSE_VERSION = 2,     // no protocol version in common
    REFUSE_FULL = 3,        // too many clients
};

constexpr uint16_t WELCOME_VIRTUAL_CLOCK = 1;  // the daemon's time is virtual (tests)

// The request numbers of the driver interface.
enum Request : uint8_t {
    REQ_OPEN = 17,
    REQ_CLOSE = 18,
    REQ_SPEECH_START = 19,
    REQ_READ_SETTINGS = 20,
    REQ_WRITE_SETTINGS = 21,
    REQ_HANDLER = 22,
    REQ_ENABLE = 23,
    REQ_READ_EVENT = 24,
    REQ_TONE = 25,          // on the line; on the speech device: speech status
    REQ_DIAL = 26,          // on the line; on the base device: configure
    REQ_DETECT = 27,        // on the line; on the speech device: speech wait
    REQ_STOP_SPEECH = 28,
    REQ_SPEAK = 30,
    REQ_LOAD = 31,
    REQ_UNLOAD = 32,
    REQ_PREPARE_CALL = 33,
    REQ_END_CALL = 34,
    REQ_BEGIN_CALL = 35,
    REQ_ON_HOOK = 37,
    REQ_OFF_HOOK = 38,
    REQ_CALLER = 39,        // on the line: who rings (or rang) the program, when the line knows
    REQ_READ_TEXT = 40,     // on the line: the far end's real-time text (see below)
    REQ_SEND_TEXT = 41,     // on the line: real-time text to the far end
    REQ_READ_CAPTION = 42,  // on the line: captions of the far end's voice (see below)
    // The same numbers as they are meant on another device.
    REQ_SPEECH_STATUS = REQ_TONE,    // on the speech device: whether speech is still playing
    REQ_CONFIGURE = REQ_DIAL,        // on the base device: the driver's configuration
    REQ_SPEECH_WAIT = REQ_DETECT,    // on the speech device: until the speech has ended
};

// Real-time text, on a call that carries it (a SIP call whose far end agreed to T.140).
// Characters travel as Unicode code points, one per word (U+FFFF and below; others as "?"),
// with three controls: TEXT_ERASE erases the character before, TEXT_LINE breaks the line,
// TEXT_LOST stands where text was lost on the way.
//   40 read text   reply words: word 0 flags (TEXT_CALL: the call carries text), word 1 the
//                  number of characters that follow (0..TEXT_READ_MAX), oldest first; read
//                  again until none come back.
//   41 send text   block words 2, 3, ...: characters typed; the reply is 4 (failure) when the
//                  call carries no text.
// The driver raises LINE_TEXT whenever characters are waiting. The enable mask does not hold
// it back: a program that registers a handler for LINE_TEXT gets it, programs that know
// nothing of text never see it.

// Captions of the far end's voice, made by the driver's own recogniser on a connected call
// (nothing of the audio leaves the driver). The far end talks in phrases; each phrase has a
// number, counted from 1 in every call. While the phrase is spoken its words are partial and
// may change; once the phrase has ended its final text is given once.
//   42 read caption  reply words: word 0 flags (CAPTION_ON: the call is captioned;
//                    CAPTION_TEXT: the reply carries a phrase; CAPTION_FINAL: that phrase is
//                    final), word 1 the phrase's number; the reply's text (after its words) the
//                    phrase so far, UTF-8 without control characters, at most CAPTION_TEXT_MAX
//                    bytes. Final phrases come first, oldest first, each once; then the newest
//                    partial text of the phrase being spoken, when it changed since the last
//                    read. Read again until a reply carries no phrase.
// The driver raises LINE_CAPTION whenever a phrase is waiting. As with LINE_TEXT the enable
// mask does not hold it back, and programs that register no handler for it never see it; a
// driver without captions answers request 42 with 1 (no such request).

// The open request is addressed to this device number.
constexpr uint16_t OPEN_DEVICE = 0x021F;
// Ids the daemon hands out: the base, line and speech devices are fixed, each connection gets
// CONNECTION_ID_FIRST plus its number.
constexpr uint16_t BASE_ID = 0x0200;
constexpr uint16_t LINE_ID = 0x0300;
constexpr uint16_t SPEECH_ID = 0x0400;
constexpr uint16_t CONNECTION_ID_FIRST = 0x0101;

// Statuses (word 0 of the block).
enum Status : uint16_t {
    ST_OK = 0,
    ST_BAD_REQUEST = 1,    // no such request for this device
    ST_BAD_DEVICE = 2,     // no such device id
    ST_FAILURE = 4,
    ST_AGAIN = 8,
    ST_NEEDS_STOP = 16,
    ST_ABANDON = 32,       // also: a handler for this mask was replaced, or the speech was cut off
    ST_NO_MEMORY = 128,
    ST_BUSY = 256,         // speak: the synthesiser is still speaking; wait with request 27
    ST_UNLOAD_FIRST = 512,
    ST_NOT_OPEN = 1024,    // the connection has not opened the driver (request 17)
    ST_BAD_ADDRESS = 2048, // dial: a SIP address refused; the reply's word says why (DialRefusal)
    ST_PRESET = 0xFF,
};

// Functions that can be loaded: 1 and 3 on the line, 10 on the speech device.
constexpr uint16_t FN_LINE_EVENTS = 1;
constexpr uint16_t FN_CALL_PROGRESS = 3;
constexpr uint16_t FN_SPEECH = 10;

// Event mask bits, by device. Base (the connection's handler): ring, off hook done.
constexpr uint16_t BASE_RING = 0x0001;
constexpr uint16_t BASE_OFF_HOOK_DONE = 0x4000;
// Line: far-end activity, touch-tone key, possible hang-up.
constexpr uint16_t LINE_ACTIVITY = 0x0001;
constexpr uint16_t LINE_KEY = 0x0002;
constexpr uint16_t LINE_HANG_UP = 0x0004;
// Raised together with LINE_HANG_UP when the line knows the other end is gone (a far-end phone
// put down or gone, a SIP BYE, no RTP past the time-out). A handler registered for LINE_HANG_UP
// receives the event with both bits; a program that looks only at LINE_HANG_UP sees a possible
// hang-up, as before.
constexpr uint16_t LINE_HANG_UP_CERTAIN = 0x0008;
// The reply to the on-hook request (37) carries two words: word 0 the line state (0, on hook),
// word 1 why the call ended after a certain hang-up, when the line knows (END_NO_REASON when it
// knows none, or no call ended so). Older drivers reply with no words, and programs that read
// none see the reply as before.
enum EndReason : uint16_t {
    END_NO_REASON = 0,
    END_FAR_HEARD_NOTHING = 1,  // the far end's BYE says our audio never reached it (its media time-out)
    END_NOTHING_HEARD = 2,      // no audio from the far end past rtp_timeout
    END_HELD_TOO_LONG = 3,      // the far end held the call past hold_limit
    END_LINE_LOST = 4,          // the call was lost on the line (its requests went unanswered)
};
// The far end's voice starts (LINE_VOICE) and ends (LINE_VOICE | LINE_VOICE_END). Raised only to
// a handler registered for LINE_VOICE, whatever the enable mask: the masks a program sets (5, 6)
// keep their meaning, and a program that never registers for the bit never sees it. The start
// also raises LINE_ACTIVITY as far-end activity always did.
constexpr uint16_t LINE_VOICE = 0x0020;
constexpr uint16_t LINE_VOICE_END = 0x0040;
// How long the far-end phone's `TALK [words]` talks: a word's time, at least one second.
constexpr int64_t TALK_WORD_MS = 400;
constexpr int64_t TALK_MIN_MS = 1000;
// How long the line keeps a key that arrived while keys were not enabled: a keypad tone lasts
// about this long, so a detector enabled within it still hears the key.
constexpr int64_t KEY_HOLD_MS = 100;
// Request 28's first word: STOP_WAITING drops the texts queued behind the one playing and lets
// that one end; with no word (or 0) everything stops. The reply's first word is the number of
// texts left playing (0 or 1).
constexpr uint16_t STOP_ALL = 0;
constexpr uint16_t STOP_WAITING = 1;
constexpr uint16_t LINE_TEXT = 0x0010;
constexpr uint16_t TEXT_CALL = 0x0001;
// A text telephone on the line: the driver heard TTY tones (Baudot) from the far end. From then
// on the call carries text (TEXT_CALL) and is a TTY call (TEXT_TTY in the read-text flags): what
// the far end types arrives as text, what the program sends goes out as Baudot tones, half
// duplex, and no speech is put on the line. Raised once, as LINE_TEXT | LINE_TTY, to the
// handler registered for LINE_TEXT; a program that knows nothing of it sees a text event with
// nothing to read, then the TTY's text.
constexpr uint16_t LINE_TTY = 0x0100;
constexpr uint16_t TEXT_TTY = 0x0002;
constexpr size_t TEXT_READ_MAX = MAX_WORDS - 2;
constexpr uint16_t TEXT_ERASE = 0x0008;
constexpr uint16_t TEXT_LINE = 0x2028;
constexpr uint16_t TEXT_LOST = 0xFFFD;
constexpr uint16_t LINE_CAPTION = 0x0080;
constexpr uint16_t CAPTION_ON = 0x0001;
constexpr uint16_t CAPTION_TEXT = 0x0002;
constexpr uint16_t CAPTION_FINAL = 0x0004;
constexpr size_t CAPTION_TEXT_MAX = 600;
// Speech: finished, progress.
constexpr uint16_t SPEECH_FINISHED = 0x0001;
constexpr uint16_t SPEECH_PROGRESS = 0x0004;

// Flags word of the read-event reply (request 24), by device. The base and speech flags are the
// mask bits above; the line's are its own.
constexpr uint16_t READ_LINE_DIAL_DONE = 0x0002;
constexpr uint16_t READ_LINE_RESULT = 0x0004;
constexpr uint16_t LINE_STATE_OFF_HOOK = 0x0001;

// Why a dial request refused a SIP address (word 0 of its ST_BAD_ADDRESS reply).
enum DialRefusal : uint16_t {
    DIAL_NOT_SIP_LINE = 1,   // the line is not a SIP line
    DIAL_BAD_ADDRESS = 2,    // not a SIP address the line may call (sip:user@host[:port])
};

// Call progress results.
enum ProgressResult : uint16_t {
    RESULT_NOTHING = 0,
    RESULT_BUSY = 1,
    RESULT_CIRCUITS_BUSY = 2,
    RESULT_DIAL_TONE = 3,
    RESULT_ANSWERED = 4,
    RESULT_RINGING = 5,
    RESULT_LONG_DISTANCE_TONE = 6,
    RESULT_ANSWERED_VOICE = 7,
    RESULT_ANSWERED_MACHINE = 8,
};

// Touch-tone key codes as the read-event value carries them: 1-9, 10 for "0", 11 "*", 12 "#".
constexpr uint16_t KEY_ZERO = 10;
constexpr uint16_t KEY_STAR = 11;
constexpr uint16_t KEY_HASH = 12;
int key_code_of(char c);   // 0 when c is not a keypad key
char key_char_of(int code);  // 0 when code is not a key code

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

struct FrameHeader {
    uint16_t magic = FRAME_MAGIC;   // FRAME_MAGIC
    uint8_t version = PROTOCOL_VERSION;
    FrameKind kind = FrameKind::request;
    uint16_t length = 0;            // payload bytes
    uint16_t tag = 0;               // request tag or event number
};

// One decoded request: the request number, the device and the request block.
struct RequestMsg {
    uint8_t request = 0;
    uint16_t device = 0;
    uint16_t status = 0;                  // word 0 as sent (the preset)
    uint16_t id = 0;                      // word 1 as sent
    uint8_t word_count = 0;
    std::array<uint16_t, MAX_WORDS> words{};  // block words 2, 3, ...
    std::string text;
};
static_assert(sizeof(uint16_t) * MAX_WORDS == 16);

struct ReplyMsg {
    uint16_t status = 0;
    uint16_t id = 0;
    uint8_t word_count = 0;
    std::array<uint16_t, MAX_WORDS> words{};
    std::string text;  // only the caller request's reply carries one
};

// The longest caller number and name the line reports.
constexpr size_t CALLER_NUMBER_MAX = 24;
constexpr size_t CALLER_NAME_MAX = 40;
// A caller's number or name as the line may report it: printable ASCII only (control bytes,
// terminal escapes and bytes above 126 are dropped), runs of blanks made one, no blank at either
// end, at most `max` characters.
std::string caller_text(const std::string& raw, size_t max);

struct EventMsg {
    uint16_t device = 0;
    uint16_t bit = 0;
    uint16_t handler_offset = 0;
    uint16_t handler_segment = 0;
};

// Result of decoding: a complete frame, more bytes needed, or a stream that cannot be a frame.
enum class Decode { frame, need_more, bad };

// Decodes a frame header from at least HEADER_SIZE bytes.
Decode decode_header(const uint8_t* data, size_t size, FrameHeader& out);
bool decode_request(const uint8_t* payload, size_t size, RequestMsg& out);
bool decode_reply(const uint8_t* payload, size_t size, ReplyMsg& out);
bool decode_event(const uint8_t* payload, size_t size, EventMsg& out);

// Whole frames, header included, ready to write.
std::vector<uint8_t> encode_frame(FrameKind kind, uint16_t tag, const uint8_t* payload,
                                  size_t size);
std::vector<uint8_t> encode_hello(uint16_t low, uint16_t high);
std::vector<uint8_t> encode_welcome(uint16_t version, uint16_t flags);
std::vector<uint8_t> encode_refused(uint16_t reason);
std::vector<uint8_t> encode_request(uint16_t tag, const RequestMsg& r);
std::vector<uint8_t> encode_reply(uint16_t tag, const ReplyMsg& r);
std::vector<uint8_t> encode_event(uint16_t tag, const EventMsg& e);
std::vector<uint8_t> encode_event_done(uint16_t tag);

// Reassembles frames from a byte stream. A stream that is not frames (bad magic, version,
// kind or length) is marked broken and the connection must be dropped.
class FrameReader {
public:
    void feed(const uint8_t* data, size_t size);
    // Takes the next complete frame; false when none is complete (or the stream is broken).
    bool next(FrameHeader& header, std::vector<uint8_t>& payload);
    bool broken() const { return broken_; }

private:
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace sonakern
