// The synthesiser behind the speech device: an engine turns an utterance into 8 kHz audio for
// the line and says where in that audio each index mark falls. The daemon runs one engine on a
// worker thread; the espeak-ng engine is the real one, the tone engine a fast, exactly
// predictable stand-in for protocol tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonakern/speech/speech_text.h"

namespace sonakern {

constexpr int LINE_RATE = 8000;  // samples a second on the telephone line

class SpeechSink {
public:
    virtual ~SpeechSink() = default;
    // Audio in order; returns false when the speech was stopped and synthesis should end.
    virtual bool audio(const int16_t* samples, size_t count) = 0;
    // The mark falls at this sample of the utterance's 8 kHz audio.
    virtual void mark(uint16_t index, uint64_t sample) = 0;
    // Whether the speech was stopped, for an engine that makes its audio in parts to ask before
    // the next.
    virtual bool stopped() { return false; }
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Synthesises the utterance (gain excluded: the line applies the volume); false on failure.
    virtual bool speak(const Utterance& u, SpeechSink& sink) = 0;
    virtual std::string name() const = 0;
};

// 10 ms of a quiet tone per character, each mark at the start of its piece.
class ToneEngine : public SpeechEngine {
public:
    explicit ToneEngine(int ms_per_char = 10) : ms_per_char_(ms_per_char) {}
    bool speak(const Utterance& u, SpeechSink& sink) override;
    std::string name() const override { return "tone"; }

private:
    int ms_per_char_;
};

// espeak-ng resampled to 8 kHz with libsoxr; nullptr when espeak-ng cannot start.
std::unique_ptr<SpeechEngine> make_espeak_engine(std::string* error);

// espeak-ng's phonemes (IPA, words split by spaces) of the text in the named espeak-ng voice;
// false when espeak-ng cannot start or has no such voice.
bool espeak_phonemes(const std::string& text, const std::string& voice, std::string& ipa);

// A neural voice of the speech runtime, from its folder (see voice_model.h), resampled to 8 kHz
// with libsoxr; nullptr with one line saying why.
std::unique_ptr<SpeechEngine> make_neural_engine(const std::string& folder, std::string* error);

}  // namespace sonakern
