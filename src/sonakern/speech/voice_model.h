// The neural voice as a folder of the user's machine, and how its speech is cut and timed.
//
// Set-up (scripts/voice-model.py) writes the voice's network and phonemes and, last, the stamp
// `zoravox-model.txt`, one `key value` a line:
//
//   format piper                     the kind of voice (only piper is known)
//   name rhasspy/piper-voices/en_US-ljspeech-medium
//   espeak en-us                     the espeak-ng voice whose phonemes the network takes
//   rate 22050                       its audio's sample rate
//   frame 256                        audio samples per duration frame
//   scales 0.667 1 0.8               noise, length and duration-noise scales of its settings
//   model model.onnx 63532001        each file: its name in the folder and its size
//   tokens tokens.txt 940
//
// The files are checked as the captions model's are before the runtime reads them. The
// network returns, after its audio, the phoneme ids it was given and the frames each lasts
// (`decode_tail`), from which the start of every word in the audio is known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sonakern/speech/caption_model.h"
#include "sonakern/speech/speech_text.h"

namespace sonakern {

struct VoiceModel {
    std::string folder;
    std::string name;     // the voice's own name (en_US-ljspeech-medium)
    std::string espeak;   // the phonemiser's voice
    int rate = 0;
    int frame = 0;
    float noise_scale = 0.667f, length_scale = 1.0f, noise_w = 0.8f;
    CaptionModel::File model, tokens;
};

constexpr const char* DEFAULT_VOICE = "en_US-ljspeech-medium";

bool parse_voice_stamp(const std::string& text, VoiceModel& out, std::string* error);
// Reads the stamp and checks every file it names; false with one line saying what is wrong.
bool check_voice_model(const std::string& folder, VoiceModel& out, std::string* error);
// A voice's folder: ${XDG_CACHE_HOME:-~/.cache}/zoravox/voices/NAME.
std::string voice_folder(const std::string& name);
// Whether the name can be a voice's (letters, digits, '_', '-'; no path).
bool plain_voice_name(const std::string& name);

// The utterance as clauses, each synthesised on its own so that the first is heard soon.
struct ClauseWord {
    std::string text;
    bool marked = false;  // the first word of a marked piece carries its mark
    uint16_t mark = 0;
};
struct Clause {
    std::vector<ClauseWord> words;
    char end = 0;  // its closing punctuation (',', '.', '?', ...), 0 when cut for length
};
// Cuts at , ; : . ! ? (closing quotes and brackets allowed after them) and after
// MAX_CLAUSE_WORDS words without one; a first clause of more than FIRST_CLAUSE_WORDS words is
// cut within them, before the last word from its third on that begins a phrase ("the", "to",
// "and", ...), else after its sixth word.
std::vector<Clause> split_clauses(const Utterance& u);
constexpr size_t MAX_CLAUSE_WORDS = 12;  // what a stop may still wait for is this long
constexpr size_t FIRST_CLAUSE_WORDS = 7;

// The network's output: `audio` samples, then the ids and frames of its input.
struct SynthTail {
    size_t audio = 0;
    std::vector<int> ids;
    std::vector<int> frames;
};
bool decode_tail(const float* samples, size_t n, SynthTail& out);

// Where each word starts, in samples of the network's audio: the words' phonemes were given in
// order (`word_ids`: the ids of each word's phonemes, without padding), the tail says how the
// network read them. A word starts where the space before it does (past the padding of the
// phoneme before), the clause's first at 0. Words it could not be matched to are placed after
// the word before. `first_ends` receives where each word's first phoneme (and its padding) ends.
std::vector<uint64_t> word_starts(const std::vector<std::vector<int>>& word_ids, const SynthTail& tail,
                                  int frame, std::vector<uint64_t>* first_ends = nullptr);

}  // namespace sonakern
