// Inner parts of the daemon shared by its source files: the line's view of a far-end party,
// what a line backend may ask of the daemon, and the built-in demo parties.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sonakern {

// What a far-end party may do on the line.
class LineControl {
public:
    virtual ~LineControl() = default;
    virtual void party_answer() = 0;
    virtual void party_busy() = 0;
    virtual void party_circuits_busy() = 0;
    virtual void party_keys(const std::string& keys) = 0;
    // The far end's voice starts (true) or ends (false).
    virtual void party_talk(bool talking = true) = 0;
    // certain: the line knows the other end is gone (else only that it may be); reason: why, when
    // the line knows (EndReason).
    virtual void party_hang_up(bool certain = true, uint16_t reason = 0) = 0;
    // Real-time text the far end typed (T.140 code points, normalised).
    virtual void party_text(const std::u32string& text) { (void)text; }
    virtual int64_t now_ms() const = 0;
};

// The other end of a call: a phone on the far-end socket or a built-in party.
class Party {
public:
    virtual ~Party() = default;
    // The program calls this party; it rings (once a ring cycle) until the party answers.
    virtual void offered(const std::string& number) = 0;
    virtual void ring() = 0;
    virtual void connected() = 0;
    virtual void word(uint16_t index, const std::string& text) = 0;
    virtual void speech_end(bool stopped) = 0;
    // A text the line plays that has no words marked in it (so no word() tells it).
    virtual void text(const std::string& words) { (void)words; }
    virtual void tone(uint16_t f1, uint16_t f2, uint16_t duration) = 0;
    virtual void digits(const std::string& keys) = 0;
    virtual void hung_up() = 0;  // the program put the line on hook
    virtual void audio(const int16_t* samples, size_t count) { (void)samples, (void)count; }
    // The speech was stopped: audio handed ahead and not yet played is dropped.
    virtual void drop_audio() {}
    // The party takes the line's audio as it plays (the SIP line's handed ahead, in blocks).
    virtual bool wants_audio() const { return false; }
    // Real-time text: whether the call carries it, and a character the user typed.
    virtual bool carries_text() const { return false; }
    virtual void text(char32_t c) { (void)c; }
    // A line of the far-end protocol for a phone (how its SAY and PLAY went); others ignore it.
    virtual void notice(const std::string& line) { (void)line; }
    // Built-in parties act on their own time.
    virtual int64_t next_deadline() const { return -1; }
    virtual void on_time(int64_t now) { (void)now; }
};

// What a line backend may ask of the daemon. Only post() may be called from another thread;
// everything else runs on the daemon's loop.
class LineHost : public LineControl {
public:
    virtual void post(std::function<void()> f) = 0;
    // A party rings the program, with its number and name where the line knows them (raw: the
    // daemon keeps only what caller_text lets through); false when the line is in use.
    virtual bool party_calls(Party* caller, const std::string& number = {},
                             const std::string& name = {}) = 0;
    virtual Party* current_party() const = 0;
    virtual void log(const std::string& line) = 0;
};

// The built-in party at a number, or nullptr.
std::unique_ptr<Party> make_demo_party(const std::string& number, LineControl& line);

}  // namespace sonakern
