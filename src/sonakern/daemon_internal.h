// Inner parts of the daemon shared by its source files: the line's view of a far-end party
// and the built-in demo parties.
#pragma once

#include <cstdint>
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
    virtual void party_talk() = 0;
    virtual void party_hang_up() = 0;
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
    virtual void tone(uint16_t f1, uint16_t f2, uint16_t duration) = 0;
    virtual void digits(const std::string& keys) = 0;
    virtual void hung_up() = 0;  // the program put the line on hook
    virtual void audio(const int16_t* samples, size_t count) { (void)samples, (void)count; }
    // Built-in parties act on their own time.
    virtual int64_t next_deadline() const { return -1; }
    virtual void on_time(int64_t now) { (void)now; }
};

// The built-in party at a number, or nullptr.
std::unique_ptr<Party> make_demo_party(const std::string& number, LineControl& line);

}  // namespace sonakern
