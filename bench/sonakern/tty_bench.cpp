// The TTY decoder's figures, in-process, through G.711 as a call carries it:
//   character errors at 20, 10 and 6 dB signal to noise (goal: under 0.5 % at 10 dB), against
//     the same characters on a clean line in the same run;
//   processor time of a TTY call: the decoder and the transmitter per 20 ms frame, against the
//     line's own work on the same frame (G.711 decoding and its voice detection).
// ZOR_BENCH_SHORT: a few hundred characters.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "../../tests/sonakern/tty_signal.h"
#include "sonakern/media/rtp.h"
#include "sonakern/text/tty_line.h"

namespace {

// Typed text: words of letters and figures, as people type them to a TTY.
// `letters`: words of letters only, which need no shift after the first.
std::string typed_text(size_t chars, uint32_t seed, bool letters = false) {
    static const char* words[] = {"HELLO", "GA", "THIS", "IS", "ANN", "555-0188", "CALL", "ME", "AT",
                                  "3:45", "OK?", "THANKS", "(HOME)", "Q", "SK", "127264", "PLS", "HOLD"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < chars) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        if (letters && (w[0] < 'A' || w[0] > 'Z' || w[1] == '?')) continue;
        s += w;
        s += ' ';
    }
    return s;
}

double error_rate(const std::string& text, double snr_db, uint32_t seed, double lost = 0) {
    auto audio = ttytest::tones(ttytest::codes_of(text), {});
    if (snr_db < 100) ttytest::add_noise(audio, -12, snr_db, seed);
    if (lost > 0) ttytest::lose_frames(audio, lost, seed);
    audio = ttytest::through_g711(audio);
    sonakern::TtyLine line;
    std::u32string read;
    for (size_t at = 0; at < audio.size(); at += 160) {
        line.heard(audio.data() + at, std::min<size_t>(160, audio.size() - at));
        read += line.take().text;
    }
    return double(ttytest::errors(ttytest::u32(text), read)) / double(text.size());
}

}  // namespace

int main() {
    const size_t chars = static_cast<size_t>(bench::rounds(2000, 200));
    const std::string text = typed_text(chars, 1);
    const double clean = error_rate(text, 1000, 0);
    std::printf("character errors, %zu characters through G.711 (baseline: a clean line %.3f %%)\n", text.size(),
                clean * 100);
    double at10 = 1;
    for (double snr : {20.0, 10.0, 6.0}) {
        const double e = error_rate(text, snr, static_cast<uint32_t>(snr));
        if (snr == 10.0) at10 = e;
        std::printf("  %2.0f dB SNR: %.3f %% (%.1f times the clean line's, + %.3f points)\n", snr, e * 100,
                    clean > 0 ? e / clean : 0.0, (e - clean) * 100);
    }

    std::printf("  1 %% of the frames lost (clean): %.3f %%, the lost characters marked; words of letters only "
                "(no shifts to lose): %.3f %%\n",
                error_rate(text, 1000, 5, 0.01) * 100, error_rate(typed_text(chars, 1, true), 1000, 5, 0.01) * 100);

    // Processor time per frame: a call's far end typing continuously while we answer, against
    // the G.711 decoding and voice detection the line does for every frame anyway.
    auto audio = ttytest::through_g711(ttytest::tones(ttytest::codes_of(text), {}));
    std::vector<uint8_t> coded(audio.size());
    sonakern::g711_encode(0, audio.data(), audio.size(), coded.data());
    const size_t frames = audio.size() / 160;
    using Clock = std::chrono::steady_clock;
    int16_t out[160];
    sonakern::TtyLine line;
    auto t0 = Clock::now();
    for (size_t f = 0; f < frames; ++f) {
        line.heard(&audio[f * 160], 160);
        (void)line.take();
    }
    const double rx_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / double(frames);
    for (char c : text) line.type(static_cast<unsigned char>(c));
    size_t sent = 0;
    t0 = Clock::now();
    while (line.sending()) {
        line.fill(out, 160);
        ++sent;
    }
    const double tx_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / double(sent);
    const double tty_us = rx_us + tx_us;
    sonakern::VoiceActivity vad;
    int16_t pcm[160];
    t0 = Clock::now();
    for (size_t f = 0; f < frames; ++f) {
        sonakern::g711_decode(0, &coded[f * 160], 160, pcm);
        vad.frame(pcm, 160);
    }
    const double base_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / double(frames);
    std::printf("processor time of a TTY call: %.2f us per 20 ms frame (reading %.2f, sending %.2f; %.3f %% of "
                "one core), %.2f times the line's own G.711 decoding and voice detection of the frame (%.2f us)\n",
                tty_us, rx_us, tx_us, tty_us / 20000 * 100, base_us > 0 ? tty_us / base_us : 0.0, base_us);
    std::printf("memory of a TTY call: %zu bytes of state\n", sizeof(sonakern::TtyLine));
    const bool met = at10 < 0.005;
    std::printf("goal: under 0.5 %% character errors at 10 dB: %s\n", met ? "met" : "NOT met");
    return bench::result(met);
}
