// A text telephone of the tests' own, written from the TTY standard and independent of the
// driver's modem: a Baudot tone generator (any speed, stop bits, level and tone offset), a
// receiver that measures each bit's tones over the whole bit, and the line's troubles (G.711,
// noise, lost frames), plus sounds that are no text (keypad and call progress tones).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sonakern/media/rtp.h"

namespace ttytest {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 8000;
constexpr double kDbm0Rms = 16056;  // a 0 dBm0 sine in 16-bit samples

// The US TTY character set: code, letters case, figures case ('\a' the bell).
struct Row {
    int code;
    char letter, figure;
};
inline const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {3, 'A', '-'},  {25, 'B', '?'}, {14, 'C', ':'},  {9, 'D', '$'},  {1, 'E', '3'},
        {13, 'F', '!'}, {26, 'G', '&'}, {20, 'H', '#'},  {6, 'I', '8'},  {11, 'J', '\''},
        {15, 'K', '('}, {18, 'L', ')'}, {28, 'M', '.'},  {12, 'N', ','}, {24, 'O', '9'},
        {22, 'P', '0'}, {23, 'Q', '1'}, {10, 'R', '4'},  {5, 'S', '\a'}, {16, 'T', '5'},
        {7, 'U', '7'},  {30, 'V', ';'}, {19, 'W', '2'},  {29, 'X', '/'}, {21, 'Y', '6'},
        {17, 'Z', '"'},
    };
    return r;
}
constexpr int kLtrs = 31, kFigs = 27, kSpace = 4, kCr = 8, kLf = 2;

// A TTY's keyboard: text to codes, a shift wherever the case changes and one at the start.
inline std::vector<int> codes_of(const std::string& text) {
    std::vector<int> out;
    int shift = -1;  // -1 unknown, 0 letters, 1 figures
    for (char ch : text) {
        if (ch == ' ') { out.push_back(kSpace); continue; }
        if (ch == '\r') { out.push_back(kCr); continue; }
        if (ch == '\n') { out.push_back(kLf); continue; }
        for (const Row& r : rows()) {
            const int want = r.letter == ch ? 0 : r.figure == ch ? 1 : -1;
            if (want < 0) continue;
            if (want != shift) out.push_back(want ? kFigs : kLtrs);
            shift = want;
            out.push_back(r.code);
            break;
        }
    }
    return out;
}

// A TTY's display: codes to text, keeping its case until a shift comes.
inline std::string text_of(const std::vector<int>& codes) {
    std::string s;
    bool figs = false;
    for (int c : codes) {
        if (c == kLtrs) figs = false;
        else if (c == kFigs) figs = true;
        else if (c == kSpace) s += ' ';
        else if (c == kCr) s += '\r';
        else if (c == kLf) s += '\n';
        else if (c < 0) s += '~';
        else
            for (const Row& r : rows())
                if (r.code == c) s += figs ? r.figure : r.letter;
    }
    return s;
}

struct Tones {
    double baud = 45.45;
    double stop_bits = 1.5;
    double dbm0 = -12;
    double offset_hz = 0;  // both tones moved by this
    int lead_ms = 150, hold_ms = 300;
    double gap_bits = 0;  // extra mark between characters (typing slower than the line)
};

// The tones of `codes` as a TTY sends them, phase continuous.
inline std::vector<int16_t> tones(const std::vector<int>& codes, const Tones& t = {}) {
    std::vector<int16_t> out;
    const double amp = kDbm0Rms * std::sqrt(2.0) * std::pow(10.0, t.dbm0 / 20);
    double phase = 0, clock = 0;  // clock: samples owed, in fractions
    auto run = [&](bool mark, double samples) {
        clock += samples;
        const double f = (mark ? 1400 : 1800) + t.offset_hz;
        while (clock >= 1) {
            phase += 2 * kPi * f / kRate;
            out.push_back(static_cast<int16_t>(std::lround(amp * std::sin(phase))));
            clock -= 1;
        }
    };
    const double bit = kRate / t.baud;
    run(true, t.lead_ms * kRate / 1000);
    for (int c : codes) {
        run(false, bit);
        for (int b = 0; b < 5; ++b) run((c >> b) & 1, bit);
        run(true, bit * (t.stop_bits + t.gap_bits));
    }
    run(true, t.hold_ms * kRate / 1000);
    return out;
}

// The receiver: finds each start bit's edge and measures every bit's two tones over its middle.
inline double tone_power(const int16_t* x, int n, double f) {
    double s1 = 0, s2 = 0;
    const double k = 2 * std::cos(2 * kPi * f / kRate);
    for (int i = 0; i < n; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}
// Codes read; -1 for a character whose stop bit was not a mark.
inline std::vector<int> receive(const std::vector<int16_t>& a, double baud = 45.45) {
    std::vector<int> codes;
    const int bit = static_cast<int>(kRate / baud + 0.5), quarter = bit / 4;
    const int probe = 20;  // 2.5 ms steps looking for the edge
    auto is_mark = [&](size_t at, int len) {
        return tone_power(&a[at], len, 1400) > tone_power(&a[at], len, 1800);
    };
    auto loud = [&](size_t at, int len) {
        double e = 0;
        for (int i = 0; i < len; ++i) e += double(a[at + i]) * a[at + i];
        return e / len > 100.0 * 100.0;
    };
    size_t i = 0;
    bool prev_mark = false;
    while (i + size_t(bit) * 8 < a.size()) {
        const bool m = loud(i, probe) && is_mark(i, probe);
        const bool s = loud(i, probe) && !is_mark(i, probe);
        if (prev_mark && s) {
            // The edge lies within the last probe: read the bits from the probe's middle.
            const size_t start = i;
            if (!is_mark(start + bit / 2 - quarter, 2 * quarter)) {
                int code = 0;
                for (int b = 0; b < 5; ++b)
                    if (is_mark(start + size_t(bit) * (b + 1) + bit / 2 - quarter, 2 * quarter)) code |= 1 << b;
                const bool stop = is_mark(start + size_t(bit) * 6 + quarter, 2 * quarter);
                codes.push_back(stop ? code : -1);
                i = start + size_t(bit) * 6 + bit / 2;
                prev_mark = true;
                continue;
            }
        }
        prev_mark = m;
        i += probe;
    }
    return codes;
}

// ---- the line

inline std::vector<int16_t> through_g711(const std::vector<int16_t>& in, int codec = 0) {
    std::vector<uint8_t> enc(in.size());
    std::vector<int16_t> out(in.size());
    sonakern::g711_encode(codec, in.data(), in.size(), enc.data());
    sonakern::g711_decode(codec, enc.data(), enc.size(), out.data());
    return out;
}

// White noise `snr_db` below a signal of `signal_dbm0`.
inline void add_noise(std::vector<int16_t>& a, double signal_dbm0, double snr_db, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, kDbm0Rms * std::pow(10.0, (signal_dbm0 - snr_db) / 20));
    for (auto& s : a) s = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, s + n(rng))));
}

// Each 20 ms frame lost (silence, as the line plays a packet that never came) with `p`.
inline int lose_frames(std::vector<int16_t>& a, double p, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    int lost = 0;
    for (size_t f = 0; f + 160 <= a.size(); f += 160)
        if (u(rng) < p) {
            std::fill(a.begin() + long(f), a.begin() + long(f + 160), int16_t(0));
            ++lost;
        }
    return lost;
}

// Two tones at once for `ms` (keypad keys, dial, ringback and busy tones).
inline std::vector<int16_t> dual_tone(double f1, double f2, int ms, double dbm0 = -10) {
    std::vector<int16_t> out(size_t(ms * 8));
    const double amp = kDbm0Rms * std::sqrt(2.0) * std::pow(10.0, dbm0 / 20) / 2;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(amp * (std::sin(2 * kPi * f1 * double(i) / kRate) + std::sin(2 * kPi * f2 * double(i) / kRate)));
    return out;
}

// Edit distance: the character errors between what was sent and what was read.
inline size_t errors(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> d(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) d[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t prev = d[0];
        d[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cur = d[j];
            d[j] = std::min({d[j] + 1, d[j - 1] + 1, prev + (a[i - 1] == b[j - 1] ? 0 : 1)});
            prev = cur;
        }
    }
    return d[b.size()];
}

inline std::u32string u32(const std::string& s) { return std::u32string(s.begin(), s.end()); }

}  // namespace ttytest
