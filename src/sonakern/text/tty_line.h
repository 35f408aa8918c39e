// A call's text telephone side in the driver: listens to the far end's audio for TTY tones,
// decides that the far end is a TTY once it has read two characters close together, turns what
// it reads into the line's text (line breaks, lost marks), and sends the user's typed text back
// as Baudot, half duplex: what it hears while it sends, and for the echo's tail after, is not
// read. heard() may run on another thread than the rest.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sonakern/text/tty_baudot.h"

namespace sonakern {

class TtyLine {
public:
    // Reading stays off this long after the last tone sent.
    static constexpr int ECHO_TAIL_MS = 100;
    // Characters that make the far end a TTY: this many within DETECT_WINDOW_MS.
    static constexpr int DETECT_CODES = 2;
    static constexpr int DETECT_WINDOW_MS = 3000;
    static constexpr double TX_AMPLITUDE = 5000;  // about -13 dBm0
    // Half duplex: what the user types waits while the far end's carrier is on, and goes once
    // it has been quiet this long (or, with a carrier that never ends, after FAR_WAIT_MAX_MS).
    static constexpr int FAR_QUIET_MS = 200;
    static constexpr int FAR_WAIT_MAX_MS = 10000;

    // The far end's audio, 8 kHz; true when it brought text or the news that the far end is a
    // TTY (take() then has it).
    bool heard(const int16_t* samples, size_t n);
    // What was read since the last take: the line's text marks (TEXT_LINE, TEXT_LOST) and
    // characters, and whether the far end turned out a TTY in that time.
    struct Taken {
        std::u32string text;
        bool detected = false;
    };
    Taken take();
    bool is_tty() const;
    // A character the user typed: sent as Baudot (a line break as CR LF; an erase, which a TTY
    // cannot take back, is not sent). False when a TTY cannot show it.
    bool type(char32_t c);
    // Whether there is audio to send; fill() gives the next samples (silence when none).
    bool sending() const;
    void fill(int16_t* out, size_t n);
    // The call ended: everything is forgotten.
    void reset();
    TtyBaud baud() const;

private:
    void take_codes();
    void deliver(const TtyDemodulator::Found& f);

    mutable std::mutex m_;
    TtyDemodulator rx_;
    BaudotDecoder decoder_;
    BaudotEncoder encoder_;
    TtyModulator tx_{TtyBaud::b45, TX_AMPLITUDE};
    bool tty_ = false;
    bool detected_unreported_ = false;
    int mute_left_ = 0;  // samples of the far end's audio not read (echo tail)
    std::vector<uint8_t> waiting_;  // codes typed while the far end sends
    int waited_ = 0;                // samples of our audio the codes have waited
    // Samples of our audio sent since the far end's audio last came (a line that offers none
    // while the far end is quiet).
    int unheard_ = 0;
    bool after_cr_ = false;
    // Before the far end is known as a TTY: the codes read so far and when.
    std::vector<TtyDemodulator::Found> early_;
    std::u32string text_;
};

}  // namespace sonakern
