// The neural voice: a piper network run by the speech runtime's C interface. The text is cut
// into clauses, each made espeak-ng phonemes here (in the process, through the espeak-ng
// library), handed to the runtime as phoneme codepoints and synthesised on its own, so the line
// hears the first clause while the next is being made. The voice's network returns, after its
// audio, the frames each phoneme lasts (scripts/voice-model.py), which place each word's mark at
// the sample where the word's first phoneme begins. The audio is resampled to the line's 8 kHz
// with libsoxr as espeak-ng's is.
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "sherpa-onnx/c-api/c-api.h"
#include "sonakern/speech/speech_engine.h"
#include "sonakern/speech/speech_runtime.h"
#include "sonakern/speech/voice_model.h"

namespace sonakern {

namespace {

constexpr int NORMAL_RATE_WPM = 160;  // the rate at which the voice speaks at its own pace

// The runtime's functions the voice uses (opened when first needed: speech_runtime.h).
struct TtsApi {
    decltype(&SherpaOnnxCreateOfflineTts) create;
    decltype(&SherpaOnnxDestroyOfflineTts) destroy;
    decltype(&SherpaOnnxOfflineTtsSampleRate) sample_rate;
    decltype(&SherpaOnnxOfflineTtsGenerateWithConfig) generate;
    decltype(&SherpaOnnxDestroyOfflineTtsGeneratedAudio) destroy_audio;

    bool load(std::string* error) {
        return (create = SPEECH_RUNTIME_FUNCTION(SherpaOnnxCreateOfflineTts, error)) &&
               (destroy = SPEECH_RUNTIME_FUNCTION(SherpaOnnxDestroyOfflineTts, error)) &&
               (sample_rate = SPEECH_RUNTIME_FUNCTION(SherpaOnnxOfflineTtsSampleRate, error)) &&
               (generate = SPEECH_RUNTIME_FUNCTION(SherpaOnnxOfflineTtsGenerateWithConfig, error)) &&
               (destroy_audio = SPEECH_RUNTIME_FUNCTION(SherpaOnnxDestroyOfflineTtsGeneratedAudio, error));
    }
};
TtsApi tts_api;

int thread_count() {
    if (const char* s = std::getenv("ZOR_VOICE_THREADS")) {
        const int n = std::atoi(s);
        if (n >= 1 && n <= 16) return n;
    }
    return 2;
}

// One UTF-8 character at p (advanced), or -1 when the bytes are not one.
int32_t next_codepoint(const std::string& s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (!len || i + size_t(len) > s.size()) {
        ++i;
        return -1;
    }
    int32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    i += size_t(len);
    return c;
}

// The phoneme ids of tokens.txt: a phoneme (one character) and its id, a line.
std::unordered_map<int32_t, int> read_phoneme_ids(const std::string& path) {
    std::unordered_map<int32_t, int> ids;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t i = 0;
        if (line.empty()) continue;
        const int32_t c = next_codepoint(line, i);
        if (c < 0 || i >= line.size() || line[i] != ' ') continue;
        ids[c] = std::atoi(line.c_str() + i + 1);
    }
    return ids;
}

// espeak-ng names a change of language in its phonemes as "(fr)": not a sound.
std::string drop_language_switches(const std::string& ipa) {
    std::string out;
    for (size_t i = 0; i < ipa.size(); ++i) {
        if (ipa[i] == '(') {
            const size_t close = ipa.find(')', i);
            if (close != std::string::npos && close - i <= 8) {
                i = close;
                continue;
            }
        }
        out += ipa[i];
    }
    return out;
}

std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// A word's sound begins where the speech is this loud against the clause's level.
constexpr float SPEECH_FLOOR = 0.15f;

float rms(const float* a, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += double(a[i]) * a[i];
    return to > from ? float(std::sqrt(e / double(to - from))) : 0.0f;
}

float level(const float* a, size_t n) { return rms(a, 0, n); }

// The first 10 ms window at or after `from`, starting before `to`, as loud as `floor`; `from`
// when there is none. Windows step by 2.5 ms.
uint64_t onset(const float* a, uint64_t from, uint64_t to, float floor, int rate) {
    const uint64_t win = uint64_t(rate) / 100, step = uint64_t(rate) / 400;
    for (uint64_t at = from; at < to; at += step)
        if (rms(a, at, at + win) >= floor) return at;
    return from;
}

// Where the sound starts (less `keep` samples) and where it ends (plus `keep`).
size_t quiet_until(const float* a, size_t from, size_t to, float floor, size_t keep) {
    const size_t win = keep ? keep : 1;
    for (size_t at = from; at + win <= to; at += win)
        if (rms(a, at, at + win) >= floor) return at > keep ? at - keep : 0;
    return from;
}
size_t quiet_from(const float* a, size_t from, size_t to, float floor, size_t keep) {
    const size_t win = keep ? keep : 1;
    for (size_t at = to; at >= from + win; at -= win)
        if (rms(a, at - win, at) >= floor) return std::min(to, at + keep);
    return to;
}

class NeuralEngine : public SpeechEngine {
public:
    NeuralEngine(VoiceModel m, const SherpaOnnxOfflineTts* tts, std::unordered_map<int32_t, int> ids, soxr_t soxr)
        : m_(std::move(m)), tts_(tts), ids_(std::move(ids)), soxr_(soxr) {}
    ~NeuralEngine() override {
        tts_api.destroy(tts_);
        soxr_delete(soxr_);
    }
    std::string name() const override { return m_.name; }

    bool speak(const Utterance& u, SpeechSink& sink) override {
        soxr_clear(soxr_);
        joined_ = false;
        uint64_t in_total = 0;  // the network's samples so far
        bool any = false;
        for (const Clause& c : split_clauses(u)) {
            if (sink.stopped()) return true;
            bool stopped = false;
            if (!clause(c, u.voice, sink, in_total, stopped)) continue;
            any = true;
            if (stopped) return true;
        }
        // The resampler's tail.
        std::vector<int16_t> out(512);
        size_t done = 0;
        do {
            done = 0;
            soxr_process(soxr_, nullptr, 0, nullptr, out.data(), out.size(), &done);
            if (done && !sink.audio(out.data(), done)) break;
        } while (done == out.size());
        return any || !u.has_words();
    }

private:
    // The phonemes of each word of the clause: from the whole clause when espeak-ng keeps one
    // phoneme word for each word (its stress then fits the sentence), else word by word.
    std::vector<std::string> phonemes(const Clause& c) {
        std::string text;
        size_t words = 0;
        for (const ClauseWord& w : c.words) {
            if (w.text.empty()) continue;
            if (!text.empty()) text += ' ';
            text += w.text;
            ++words;
        }
        std::vector<std::string> out(c.words.size());
        std::string ipa;
        if (!espeak_phonemes(text, m_.espeak, ipa)) return out;
        std::vector<std::string> split = split_words(drop_language_switches(ipa));
        if (split.size() == words) {
            size_t k = 0;
            for (size_t i = 0; i < c.words.size(); ++i)
                if (!c.words[i].text.empty()) out[i] = split[k++];
            return out;
        }
        for (size_t i = 0; i < c.words.size(); ++i) {
            if (c.words[i].text.empty() || !espeak_phonemes(c.words[i].text, m_.espeak, ipa)) continue;
            out[i] = drop_language_switches(ipa);
        }
        return out;
    }

    bool clause(const Clause& c, const Voice& voice, SpeechSink& sink, uint64_t& in_total, bool& stopped) {
        const std::vector<std::string> ph = phonemes(c);
        std::vector<int32_t> points;
        std::vector<std::vector<int>> word_ids(c.words.size());
        const int space = ids_.count(' ') ? ids_.at(' ') : -1;
        for (size_t i = 0; i < c.words.size(); ++i) {
            bool sound = false;
            for (size_t k = 0; k < ph[i].size();) {
                const int32_t p = next_codepoint(ph[i], k);
                auto it = ids_.find(p);
                // Padding and the sentence's start and end are the runtime's to add.
                if (it == ids_.end() || p == '_' || p == '^' || p == '$') continue;
                if (p == ' ' && !sound) continue;
                points.push_back(p);
                if (p != ' ') word_ids[i].push_back(it->second), sound = true;
            }
            if (sound && space >= 0) points.push_back(' ');
        }
        while (!points.empty() && points.back() == ' ') points.pop_back();
        if (points.empty()) {
            for (const ClauseWord& w : c.words)
                if (w.marked) sink.mark(w.mark, in_total * LINE_RATE / uint64_t(m_.rate));
            return false;
        }
        // The voice learnt to end what it says with punctuation: a clause cut for length ends as
        // at a comma (its pause is then left out).
        const char end = c.end ? c.end : ',';
        if (ids_.count(end)) points.push_back(end);

        SherpaOnnxGenerationConfig g;
        std::memset(&g, 0, sizeof g);
        g.silence_scale = 1.0f;
        g.speed = std::clamp(float(voice.rate_wpm) / NORMAL_RATE_WPM, 0.4f, 3.0f);
        const int32_t len = int32_t(points.size());
        g.phoneme_codepoints = points.data();
        g.phoneme_codepoints_lens = &len;
        g.phoneme_codepoints_num_sentences = 1;
        const SherpaOnnxGeneratedAudio* a = tts_api.generate(tts_, "", &g, nullptr, nullptr);
        if (!a) return false;
        SynthTail tail;
        const size_t n = a->n > 0 ? size_t(a->n) : 0;
        std::vector<uint64_t> starts, ends;
        if (decode_tail(a->samples, n, tail)) {
            starts = word_starts(word_ids, tail, m_.frame, &ends);
        } else {
            tail.audio = n;  // a network without its durations: each mark at the clause's start
            starts.assign(c.words.size(), 0);
        }
        const float* audio = a->samples;
        // Where each word's sound begins: the first loud moment from the space before it on,
        // within its first phoneme's frames.
        const float floor = SPEECH_FLOOR * level(audio, tail.audio);
        for (size_t i = 0; i < starts.size() && i < ends.size(); ++i)
            starts[i] = std::min<uint64_t>(onset(audio, starts[i], ends[i], floor, m_.rate), tail.audio);
        // Between the parts of a clause cut for length the voice takes no breath: the quiet the
        // network puts at the end of the one and the start of the next is left out.
        size_t from = 0, to = tail.audio;
        if (joined_) from = std::min(to, quiet_until(audio, 0, to, floor, size_t(m_.rate) / 100));
        if (!c.end) to = std::max(from, quiet_from(audio, from, to, floor, size_t(m_.rate) / 50));
        joined_ = !c.end;
        for (size_t i = 0; i < c.words.size(); ++i)
            if (c.words[i].marked)
                sink.mark(c.words[i].mark, (in_total + (starts[i] > from ? starts[i] - from : 0)) * LINE_RATE / uint64_t(m_.rate));
        std::vector<int16_t> pcm(to - from);
        for (size_t i = from; i < to; ++i)
            pcm[i - from] = int16_t(std::clamp(audio[i] * 32767.0f, -32768.0f, 32767.0f));
        tts_api.destroy_audio(a);
        in_total += pcm.size();
        std::vector<int16_t> out(pcm.size() * LINE_RATE / size_t(m_.rate) + 256);
        size_t used = 0, done = 0;
        soxr_process(soxr_, pcm.data(), pcm.size(), &used, out.data(), out.size(), &done);
        if (done && !sink.audio(out.data(), done)) stopped = true;
        return true;
    }

    VoiceModel m_;
    const SherpaOnnxOfflineTts* tts_;
    std::unordered_map<int32_t, int> ids_;
    soxr_t soxr_;
    bool joined_ = false;  // the clause before was cut for length: this one follows without a breath
};

}  // namespace

std::unique_ptr<SpeechEngine> make_neural_engine(const std::string& folder, std::string* error) {
    VoiceModel m;
    if (!check_voice_model(folder, m, error)) return nullptr;
    static std::string missing;
    static const bool loaded = tts_api.load(&missing);
    if (!loaded) {
        if (error) *error = missing;
        return nullptr;
    }
    std::string ipa;
    if (!espeak_phonemes("a", m.espeak, ipa)) {
        if (error) *error = "the voice in " + folder + " needs espeak-ng's " + m.espeak + " phonemes, which it lacks";
        return nullptr;
    }
    auto ids = read_phoneme_ids(m.tokens.path);
    if (!ids.count(' ') || !ids.count('_')) {
        if (error) *error = "the voice in " + folder + " has a damaged " + m.tokens.name;
        return nullptr;
    }
    SherpaOnnxOfflineTtsConfig config;
    std::memset(&config, 0, sizeof config);
    config.model.vits.model = m.model.path.c_str();
    config.model.vits.tokens = m.tokens.path.c_str();
    config.model.vits.noise_scale = m.noise_scale;
    config.model.vits.noise_scale_w = m.noise_w;
    config.model.vits.length_scale = m.length_scale;
    config.model.num_threads = thread_count();
    config.model.provider = "cpu";
    config.max_num_sentences = 1;
    config.silence_scale = 1.0f;
    const SherpaOnnxOfflineTts* tts = tts_api.create(&config);
    if (!tts) {
        if (error) *error = "the voice in " + folder + " cannot be loaded by the speech runtime";
        return nullptr;
    }
    if (tts_api.sample_rate(tts) != m.rate) {
        tts_api.destroy(tts);
        if (error) *error = "the voice in " + folder + " is not the voice its stamp describes";
        return nullptr;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t err = nullptr;
    soxr_t soxr = soxr_create(m.rate, LINE_RATE, 1, &err, &io, &q, nullptr);
    if (!soxr) {
        tts_api.destroy(tts);
        if (error) *error = "the resampler did not start";
        return nullptr;
    }
    return std::make_unique<NeuralEngine>(std::move(m), tts, std::move(ids), soxr);
}

}  // namespace sonakern
