// Text telephones (TTY) on the line: 45.45- or 50-baud Baudot in FSK, 1400 Hz mark and 1800 Hz
// space, 8 kHz samples. The character tables are the US TTY's letters and figures; the
// transmitter frames each character as a start bit, five data bits (least significant first)
// and two stop bits, with a mark lead-in before a burst, a fresh shift at its start and the
// carrier held after it; the receiver finds characters of either speed in the line's audio,
// reads only clean two-tone signal (speech, keypad tones and call progress tones are not text)
// and marks a character it could not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sonakern {

constexpr int TTY_RATE = 8000;
constexpr double TTY_MARK_HZ = 1400;
constexpr double TTY_SPACE_HZ = 1800;
enum class TtyBaud { b45, b50 };
// Samples in one bit: 22 ms at 45.45 baud, 20 ms at 50.
constexpr int tty_bit_samples(TtyBaud b) { return b == TtyBaud::b45 ? 176 : 160; }

constexpr uint8_t BAUDOT_LTRS = 0x1F;
constexpr uint8_t BAUDOT_FIGS = 0x1B;
constexpr uint8_t BAUDOT_LF = 0x02;
constexpr uint8_t BAUDOT_SPACE = 0x04;
constexpr uint8_t BAUDOT_CR = 0x08;
constexpr char32_t TTY_BELL = 0x07;

// A character's code and its case; false for a character a TTY cannot show. Lower case is sent
// as upper case; space, CR and LF belong to both cases (figures false).
bool baudot_code(char32_t c, uint8_t& code, bool& figures);
// The character of a code in a case: 0 for the shifts, the blank (code 0) and unknown codes.
char32_t baudot_char(uint8_t code, bool figures);

// Turns typed characters into Baudot codes with their shifts. A burst starts with a fresh
// shift of the first character's case (a TTY that missed the last shift reads it right); a
// shift is sent again when the case changes, and after a space in figures before the next
// character whatever its case, so that a TTY that falls back to letters at a space (as some
// do) and one that keeps its case (as the code says) read the same.
class BaudotEncoder {
public:
    void start_burst() { fresh_ = true; }
    // Appends the codes of `c` to `out`; returns false when the TTY cannot show it.
    bool encode(char32_t c, std::vector<uint8_t>& out);

private:
    bool fresh_ = true;
    bool figures_ = false;
};

// Turns received codes into characters: a shift holds until the next shift. (A sender that
// counts on the receiver falling back to letters at a space still sends its next shift when
// it changes case, so nothing is lost by not doing so.)
class BaudotDecoder {
public:
    // The character of `code`, or 0 when it is a shift or shows nothing.
    char32_t decode(uint8_t code);
    void reset() { figures_ = false; }
    bool figures() const { return figures_; }

private:
    bool figures_ = false;
};

// The FSK transmitter: codes in, 8 kHz audio out. Phase continuous; after the last code the
// carrier is held (mark) and then the line is quiet. Amplitude about -12 dBm0.
class TtyModulator {
public:
    static constexpr int LEAD_IN_MS = 150;
    static constexpr int HOLD_MS = 300;
    explicit TtyModulator(TtyBaud baud = TtyBaud::b45, double amplitude = 4000);
    void send(const std::vector<uint8_t>& codes);
    // True while there is something to put on the line (lead-in, characters, hold).
    bool active() const { return state_ != State::idle; }
    // Whether codes are still waiting or being sent (the hold does not count).
    bool sending() const { return !bits_.empty(); }
    TtyBaud baud() const { return baud_; }
    // Fills `n` samples (silence once idle).
    void fill(int16_t* out, size_t n);

private:
    enum class State { idle, lead_in, data, hold };
    TtyBaud baud_;
    double amplitude_;
    double phase_ = 0;
    State state_ = State::idle;
    std::deque<uint8_t> bits_;  // 1 mark, 0 space, one per bit time
    int bit_left_ = 0;          // samples left of the current bit or period
    uint8_t bit_ = 1;
};

// The FSK receiver with its Baudot framer. Feed it the line's audio in any block size; read()
// gives what it found: characters, and TEXT_LOST where a character started and could not be
// read. The speed is told from the first characters' bit edges and kept for the call.
class TtyDemodulator {
public:
    // The quietest signal read: -45 dBm0.
    static constexpr double CUTOFF_DBM0 = -45;
    TtyDemodulator();
    void feed(const int16_t* samples, size_t n);
    // A frame that never arrived (a lost packet): the character it cut is marked lost and the
    // framer looks for the next start bit.
    void lost(size_t n);
    // Codes found since the last take, each with the sample count (from the first sample fed)
    // at which it was read; code 0xFF marks a character lost.
    // For a code lost, the bits that were read: `known` their mask, `bits` their values.
    struct Found {
        uint8_t code;
        uint64_t at;
        uint8_t known = 0, bits = 0;
    };
    std::vector<Found> take();
    bool locked() const { return locked_; }
    TtyBaud baud() const { return baud_; }
    uint64_t samples_fed() const { return n_; }
    // Samples since a clean tone (either) was last heard; large when never.
    uint64_t quiet_for() const { return n_ - last_tone_; }
    void reset();

private:
    static constexpr int WIN = 40;  // 5 ms: whole cycles of both tones
    void sample(int16_t x);
    void step(int8_t d, uint64_t at);
    int frame_length() const;
    void frame_end();

    // The sliding correlators.
    double mr_[WIN] = {}, mi_[WIN] = {}, sr_[WIN] = {}, si_[WIN] = {}, e_[WIN] = {};
    double smr_ = 0, smi_ = 0, ssr_ = 0, ssi_ = 0, se_ = 0;
    int w_ = 0;
    uint64_t n_ = 0;  // samples seen
    uint64_t last_tone_ = 0;
    double cutoff_energy_;

    // The bit decisions of the character being read: +1 mark, -1 space, 0 no clean tone.
    std::vector<int8_t> frame_;
    bool in_frame_ = false;
    uint64_t frame_start_ = 0;
    int mark_run_ = 0;  // clean mark samples just seen
    int blur_ = 0;      // samples of neither tone since
    bool locked_ = false;
    TtyBaud baud_ = TtyBaud::b45;
    double fit45_ = 0, fit50_ = 0;  // how well each speed explains the bit edges seen
    int chars_seen_ = 0;
    uint64_t lost_until_ = 0;  // a character marked lost spans up to here
    std::vector<Found> found_;
};

}  // namespace sonakern
