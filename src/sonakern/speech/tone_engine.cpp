// The tone engine: a predictable synthesiser for tests and for machines without espeak-ng.
#include "sonakern/speech/speech_engine.h"

#include <cmath>

namespace sonakern {

bool ToneEngine::speak(const Utterance& u, SpeechSink& sink) {
    uint64_t at = 0;
    std::vector<int16_t> buf;
    for (const Piece& p : u.pieces) {
        if (p.marked) sink.mark(p.mark, at);
        size_t n = p.text.size() * static_cast<size_t>(ms_per_char_) * LINE_RATE / 1000;
        buf.resize(n);
        for (size_t i = 0; i < n; ++i)
            buf[i] = static_cast<int16_t>(4000 * std::sin(2 * M_PI * 440.0 * double(at + i) / LINE_RATE));
        if (n && !sink.audio(buf.data(), n)) return true;
        at += n;
    }
    return true;
}

}  // namespace sonakern
