// Owner of the TTY modem: the Baudot tables, the FSK transmitter and the receiver's framer.
#include "sonakern/text/tty_baudot.h"

#include <cmath>
#include <cstdlib>

#include "sonakern/protocol.h"

namespace sonakern {

namespace {

// The US TTY's two cases by code; 0: the shifts, the blank and CR/LF/space (handled apart).
constexpr char LETTERS[33] = "\0E\0A\0SIU\0DRJNFCKTZLWHYPQOBG\0MXV\0";
constexpr char FIGURES[33] = "\0" "3\0-\0\a87\0$4',!:(5\")2#6019?&\0./;\0";

constexpr double PI = 3.14159265358979323846;
constexpr double DBM0_RMS = 16056;  // the RMS of a 0 dBm0 sine in 16-bit G.711 audio

// Share of the window's energy that must lie in the two tones for a clean decision.
constexpr double TONE_SHARE = 0.55;
// Clean mark before a start bit: the stop bits (1.5 at least) or the lead-in; more than one
// data bit at either speed, so that a single mark bit and the space after it are no start.
constexpr int MIN_MARK_BEFORE_START = 200;
// Samples of neither tone that an edge between them may take (the window holds both).
constexpr int MAX_EDGE_BLUR = 30;

struct Tables {
    double mc[40], ms[40], sc[40], ss[40];
    Tables() {
        for (int i = 0; i < 40; ++i) {
            mc[i] = std::cos(2 * PI * TTY_MARK_HZ * i / TTY_RATE);
            ms[i] = std::sin(2 * PI * TTY_MARK_HZ * i / TTY_RATE);
            sc[i] = std::cos(2 * PI * TTY_SPACE_HZ * i / TTY_RATE);
            ss[i] = std::sin(2 * PI * TTY_SPACE_HZ * i / TTY_RATE);
        }
    }
};
const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

bool baudot_code(char32_t c, uint8_t& code, bool& figures) {
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    figures = false;
    if (c == ' ') return code = BAUDOT_SPACE, true;
    if (c == '\r') return code = BAUDOT_CR, true;
    if (c == '\n') return code = BAUDOT_LF, true;
    if (c == 0 || c > 0x7F) return false;
    for (uint8_t i = 1; i < 32; ++i) {
        if (LETTERS[i] == static_cast<char>(c)) return code = i, true;
        if (FIGURES[i] == static_cast<char>(c)) return code = i, figures = true, true;
    }
    return false;
}

char32_t baudot_char(uint8_t code, bool figures) {
    if (code >= 32) return 0;
    if (code == BAUDOT_SPACE) return ' ';
    if (code == BAUDOT_CR) return '\r';
    if (code == BAUDOT_LF) return '\n';
    return static_cast<unsigned char>(figures ? FIGURES[code] : LETTERS[code]);
}

bool BaudotEncoder::encode(char32_t c, std::vector<uint8_t>& out) {
    uint8_t code;
    bool figs;
    if (!baudot_code(c, code, figs)) return false;
    const bool both = code == BAUDOT_SPACE || code == BAUDOT_CR || code == BAUDOT_LF;
    if (fresh_ && both) {
        out.push_back(BAUDOT_LTRS);
        figures_ = false;
    } else if (!both && (fresh_ || figs != figures_)) {
        out.push_back(figs ? BAUDOT_FIGS : BAUDOT_LTRS);
        figures_ = figs;
    }
    fresh_ = false;
    out.push_back(code);
    // A TTY that falls back to letters at a space and one that does not read what follows
    // alike: after a space in figures the next character's case is sent again.
    if (code == BAUDOT_SPACE && figures_) fresh_ = true;
    return true;
}

char32_t BaudotDecoder::decode(uint8_t code) {
    if (code == BAUDOT_LTRS) return figures_ = false, 0;
    if (code == BAUDOT_FIGS) return figures_ = true, 0;
    return baudot_char(code, figures_);
}

// ---------------------------------------------------------------------------------------------

TtyModulator::TtyModulator(TtyBaud baud, double amplitude) : baud_(baud), amplitude_(amplitude) {}

void TtyModulator::send(const std::vector<uint8_t>& codes) {
    if (codes.empty()) return;
    if (state_ == State::idle) {
        state_ = State::lead_in;
        bit_left_ = LEAD_IN_MS * TTY_RATE / 1000;
        bit_ = 1;
    }
    for (uint8_t c : codes) {
        bits_.push_back(0);
        for (int b = 0; b < 5; ++b) bits_.push_back((c >> b) & 1);
        bits_.push_back(1);
        bits_.push_back(1);
    }
    if (state_ == State::hold) {
        state_ = State::data;
        bit_left_ = 0;
    }
}

void TtyModulator::fill(int16_t* out, size_t n) {
    const int bit_len = tty_bit_samples(baud_);
    for (size_t i = 0; i < n; ++i) {
        while (state_ != State::idle && bit_left_ <= 0) {
            if (!bits_.empty()) {
                state_ = State::data;
                bit_ = bits_.front();
                bits_.pop_front();
                bit_left_ = bit_len;
            } else if (state_ == State::data || state_ == State::lead_in) {
                state_ = State::hold;
                bit_ = 1;
                bit_left_ = HOLD_MS * TTY_RATE / 1000;
            } else {
                state_ = State::idle;
                phase_ = 0;
            }
        }
        if (state_ == State::idle) {
            out[i] = 0;
            continue;
        }
        const double f = bit_ ? TTY_MARK_HZ : TTY_SPACE_HZ;
        phase_ += 2 * PI * f / TTY_RATE;
        if (phase_ > 2 * PI) phase_ -= 2 * PI;
        out[i] = static_cast<int16_t>(std::lround(amplitude_ * std::sin(phase_)));
        --bit_left_;
    }
}

// ---------------------------------------------------------------------------------------------

TtyDemodulator::TtyDemodulator() {
    const double rms = DBM0_RMS * std::pow(10.0, CUTOFF_DBM0 / 20);
    cutoff_energy_ = rms * rms * WIN;
    frame_.reserve(1200);
}

void TtyDemodulator::reset() {
    *this = TtyDemodulator();
}

void TtyDemodulator::feed(const int16_t* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) sample(samples[i]);
}

void TtyDemodulator::lost(size_t n) {
    for (size_t i = 0; i < n; ++i) sample(0);
}

std::vector<TtyDemodulator::Found> TtyDemodulator::take() {
    std::vector<Found> f;
    f.swap(found_);
    return f;
}

void TtyDemodulator::sample(int16_t x16) {
    const Tables& t = tables();
    const int k = static_cast<int>(n_ % WIN);
    const double x = x16;
    smr_ -= mr_[w_], smi_ -= mi_[w_], ssr_ -= sr_[w_], ssi_ -= si_[w_], se_ -= e_[w_];
    mr_[w_] = x * t.mc[k], mi_[w_] = x * t.ms[k], sr_[w_] = x * t.sc[k], si_[w_] = x * t.ss[k];
    e_[w_] = x * x;
    smr_ += mr_[w_], smi_ += mi_[w_], ssr_ += sr_[w_], ssi_ += si_[w_], se_ += e_[w_];
    w_ = (w_ + 1) % WIN;
    ++n_;
    // Sums kept by adding and taking away drift; they are summed afresh now and then.
    if (n_ % (WIN * 512) == 0) {
        smr_ = smi_ = ssr_ = ssi_ = se_ = 0;
        for (int i = 0; i < WIN; ++i) smr_ += mr_[i], smi_ += mi_[i], ssr_ += sr_[i], ssi_ += si_[i], se_ += e_[i];
    }

    int8_t d = 0;
    if (n_ >= WIN && se_ >= cutoff_energy_) {
        const double m = smr_ * smr_ + smi_ * smi_, s = ssr_ * ssr_ + ssi_ * ssi_;
        if (2 * (m + s) >= TONE_SHARE * WIN * se_) d = m > s ? 1 : -1;
    }
    if (d != 0) last_tone_ = n_;

    step(d, n_);
}

int TtyDemodulator::frame_length() const {
    return tty_bit_samples(locked_ ? baud_ : TtyBaud::b45) * 27 / 4;  // through the stop bit's middle
}

// One decision (for the sample that made the count `at`): into the character being read, or
// the hunt for a start bit: space after clean mark, the blur of the edge between them allowed.
void TtyDemodulator::step(int8_t d, uint64_t at) {
    if (in_frame_) {
        frame_.push_back(d);
        if (static_cast<int>(frame_.size()) >= frame_length()) frame_end();
        return;
    }
    if (d == 1) {
        ++mark_run_;
        blur_ = 0;
    } else if (d == 0) {
        if (++blur_ > MAX_EDGE_BLUR) mark_run_ = 0;
    } else if (mark_run_ >= MIN_MARK_BEFORE_START) {
        // The edge lies in the middle of the blur.
        in_frame_ = true;
        frame_.assign(static_cast<size_t>(blur_ / 2), int8_t(0));
        frame_.push_back(d);
        frame_start_ = at - frame_.size() + 1;
        mark_run_ = blur_ = 0;
    } else {
        mark_run_ = blur_ = 0;
    }
}

void TtyDemodulator::frame_end() {
    in_frame_ = false;
    const int len = static_cast<int>(frame_.size());
    // The speed: which bit length puts the character's edges on whole bits.
    TtyBaud b = baud_;
    if (!locked_) {
        double f45 = 0, f50 = 0;
        int8_t last = -1;
        for (int i = 1; i < len; ++i) {
            if (frame_[i] == 0 || frame_[i] == last) continue;
            last = frame_[i];
            if (i > 6 * 160 + 40) break;  // past the last data bit at either speed
            auto miss = [i](int bit) {
                const int r = i % bit;
                return double(std::min(r, bit - r));
            };
            f45 += miss(176) * miss(176);
            f50 += miss(160) * miss(160);
        }
        b = f45 + fit45_ <= f50 + fit50_ ? TtyBaud::b45 : TtyBaud::b50;
        fit45_ += f45, fit50_ += f50;
    }
    const int bit = tty_bit_samples(b);
    // A bit's value: the clean decisions of its middle half, which must agree; where a gap (a
    // packet lost on the way) took the middle, those of the whole bit that are left.
    auto read_bit = [&](int from) -> int {
        auto tally = [&](int a, int z, int& sum, int& clean) {
            sum = clean = 0;
            for (int i = a; i < z && i < len; ++i) {
                sum += frame_[i];
                clean += frame_[i] != 0;
            }
        };
        int sum, clean;
        const int span = bit / 2;
        tally(from + bit / 4, from + bit * 3 / 4, sum, clean);
        if (clean * 4 >= span * 3) {
            if (sum * 4 >= span * 3) return 1;
            if (-sum * 4 >= span * 3) return 0;
            return -1;
        }
        tally(from, from + bit, sum, clean);
        if (clean * 4 < bit || std::abs(sum) * 5 < clean * 4) return -1;
        return sum > 0 ? 1 : 0;
    };
    int tone = 0;
    for (int8_t d : frame_) tone += d != 0;
    const bool framed = read_bit(0) == 0 && read_bit(6 * bit) == 1;
    bool ok = framed;
    uint8_t code = 0, known = 0;
    for (int i = 0; framed && i < 5; ++i) {
        const int v = read_bit((1 + i) * bit);
        if (v < 0) {
            ok = false;
            continue;
        }
        known |= static_cast<uint8_t>(1 << i);
        code |= static_cast<uint8_t>(v << i);
    }
    std::vector<int8_t> rest;
    if (ok) {
        found_.push_back({code, frame_start_ + static_cast<uint64_t>(6 * bit)});
        if (!locked_ && ++chars_seen_ >= 3) locked_ = true, baud_ = b;
        // The stop bit counts as the mark before the next start.
        if (len > 6 * bit) rest.assign(frame_.begin() + 6 * bit, frame_.end());
    } else {
        // A character whose tones were there but could not be read is marked; then the
        // framer looks again for a start bit in what it has heard since this one's start.
        // One mark for one character: a second try inside the same character is not marked.
        const uint64_t end = frame_start_ + static_cast<uint64_t>(6 * bit);
        if (chars_seen_ > 0 && tone * 10 >= len * 7 && frame_start_ >= lost_until_) {
            found_.push_back({0xFF, end, framed ? known : uint8_t(0), code});
            lost_until_ = frame_start_ + static_cast<uint64_t>(7 * bit);
        }
        // A character whose start and stop bits were read stands where it was: the next one
        // comes after its stop bit. Otherwise this was no start, and the next may be anywhere.
        if (framed && len > 6 * bit) rest.assign(frame_.begin() + 6 * bit, frame_.end());
        else rest.assign(frame_.begin() + 1, frame_.end());
    }
    // Replay the decisions after this character through the start-bit hunt.
    uint64_t at = n_ - rest.size();
    mark_run_ = blur_ = 0;
    for (int8_t d : rest) step(d, ++at);
}

}  // namespace sonakern
