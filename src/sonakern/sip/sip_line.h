// The SIP line: a real telephone line on libre, its own thread running libre's loop. It
// registers with the account's registrar (or listens and dials directly), turns a dialled
// number into an INVITE and its answers into call progress, rings the program for an INVITE
// that comes in, and carries the call's audio and keys over RTP. The daemon's loop sees it as
// a party per call; everything between the two threads goes through libre's message queue one
// way and the daemon's posted commands the other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sonakern/media/media.h"
#include "sonakern/sip/sip_config.h"

namespace sonakern {

// What the line offers of a call's audio, on the media thread: the far end's audio as 8 kHz
// samples (where captions of the other party's voice attach), and both directions for a
// recording.
struct SipMedia {
    std::vector<std::function<void(const int16_t* samples, size_t count)>> far_end_audio;
    std::string record_folder;  // each answered call to <folder>/call-<time>-<random>.wav; empty: none
    // Every 20 ms of a call: what the line sent and what it heard (the recognisers of the far
    // end's signal take both, to tell the far end from the line's own echo).
    std::function<void(const int16_t* sent, const int16_t* heard, size_t count)> line_audio;
};

class SipLine {
public:
    // Starts the line's thread and waits until it listens (and has sent its first REGISTER);
    // nullptr with the reason when it cannot.
    static std::unique_ptr<SipLine> start(const SipConfig& config, SipMedia media, LineHost& host,
                                          std::string* error);
    ~SipLine();
    SipLine(const SipLine&) = delete;
    SipLine& operator=(const SipLine&) = delete;

    // The daemon's loop: the party that a call to `number` reaches (the INVITE goes out when
    // the daemon offers it the call); nullptr when the number cannot be called.
    Party* call(const std::string& number);
    bool registered() const;
    uint16_t sip_port() const;

    struct Impl;

private:
    explicit SipLine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sonakern
