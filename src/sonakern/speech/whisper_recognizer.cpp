// The recogniser of a whisper model, through the speech runtime's C interface (opened when
// first needed: speech_runtime.h). The model is checked before the runtime sees it; the driver
// also has it loaded once by a process of its own first (main.cpp), so that a model the runtime
// cannot take never takes the driver down.
#include <malloc.h>
#include <soxr.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sherpa-onnx/c-api/c-api.h"
#include "sonakern/speech/caption_model.h"
#include "sonakern/speech/captions.h"
#include "sonakern/speech/speech_runtime.h"

namespace sonakern {

namespace {

// Padding the runtime adds after a phrase, in 10 ms feature frames: with less than about five
// seconds the model may repeat itself; the full 30 s window is slower and no better.
constexpr int TAIL_PADDING_FRAMES = 1000;
constexpr int MODEL_RATE = 16000;
constexpr const char* MAX_TOKENS_PER_SECOND = "12";

// The runtime's functions the recogniser uses.
struct Api {
    decltype(&SherpaOnnxCreateOfflineRecognizer) create_recognizer;
    decltype(&SherpaOnnxDestroyOfflineRecognizer) destroy_recognizer;
    decltype(&SherpaOnnxCreateOfflineStream) create_stream;
    decltype(&SherpaOnnxDestroyOfflineStream) destroy_stream;
    decltype(&SherpaOnnxOfflineStreamSetOption) set_option;
    decltype(&SherpaOnnxAcceptWaveformOffline) accept;
    decltype(&SherpaOnnxDecodeOfflineStream) decode;
    decltype(&SherpaOnnxGetOfflineStreamResult) result;
    decltype(&SherpaOnnxDestroyOfflineRecognizerResult) destroy_result;

    bool load(std::string* error) {
        return (create_recognizer = SPEECH_RUNTIME_FUNCTION(SherpaOnnxCreateOfflineRecognizer, error)) &&
               (destroy_recognizer = SPEECH_RUNTIME_FUNCTION(SherpaOnnxDestroyOfflineRecognizer, error)) &&
               (create_stream = SPEECH_RUNTIME_FUNCTION(SherpaOnnxCreateOfflineStream, error)) &&
               (destroy_stream = SPEECH_RUNTIME_FUNCTION(SherpaOnnxDestroyOfflineStream, error)) &&
               (set_option = SPEECH_RUNTIME_FUNCTION(SherpaOnnxOfflineStreamSetOption, error)) &&
               (accept = SPEECH_RUNTIME_FUNCTION(SherpaOnnxAcceptWaveformOffline, error)) &&
               (decode = SPEECH_RUNTIME_FUNCTION(SherpaOnnxDecodeOfflineStream, error)) &&
               (result = SPEECH_RUNTIME_FUNCTION(SherpaOnnxGetOfflineStreamResult, error)) &&
               (destroy_result = SPEECH_RUNTIME_FUNCTION(SherpaOnnxDestroyOfflineRecognizerResult, error));
    }
};
Api api;

int thread_count() {
    if (const char* s = std::getenv("ZOR_CAPTIONS_THREADS")) {
        const int n = std::atoi(s);
        if (n >= 1 && n <= 16) return n;
    }
    // More threads cost more CPU than they save time: the runtime's workers wait busily.
    return 1;
}

const SherpaOnnxOfflineRecognizer* create(const CaptionModel& m) {
    SherpaOnnxOfflineRecognizerConfig config;
    std::memset(&config, 0, sizeof config);
    config.feat_config.sample_rate = MODEL_RATE;
    config.feat_config.feature_dim = 80;
    config.model_config.whisper.encoder = m.encoder.path.c_str();
    config.model_config.whisper.decoder = m.decoder.path.c_str();
    config.model_config.whisper.language = "en";
    config.model_config.whisper.task = "transcribe";
    config.model_config.whisper.tail_paddings = TAIL_PADDING_FRAMES;
    config.model_config.tokens = m.tokens.path.c_str();
    config.model_config.num_threads = thread_count();
    config.model_config.provider = "cpu";
    config.model_config.model_type = "whisper";
    config.decoding_method = "greedy_search";
    return api.create_recognizer(&config);
}

// The model hears 16 kHz: the line's audio is brought there here (libsoxr), not by the runtime,
// which would say so on standard error for every phrase.
std::vector<float> to_model_rate(const float* samples, size_t n) {
    std::vector<float> out(2 * n + 16);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    if (soxr_oneshot(CAPTION_RATE, MODEL_RATE, 1, samples, n, nullptr, out.data(), out.size(), &done, &io, &q,
                     nullptr) != nullptr)
        done = 0;
    out.resize(done);
    return out;
}

std::string run(const SherpaOnnxOfflineRecognizer* r, const float* samples, size_t n) {
    const std::vector<float> wide = to_model_rate(samples, n);
    if (wide.empty()) return {};
    const SherpaOnnxOfflineStream* s = api.create_stream(r);
    if (!s) return {};
    // A bound on tokens a second of audio keeps a model that repeats itself from going on; the
    // runtime's own (6) cuts quick talkers short.
    api.set_option(s, "max_tokens_per_second", MAX_TOKENS_PER_SECOND);
    api.accept(s, MODEL_RATE, wide.data(), int32_t(wide.size()));
    api.decode(r, s);
    std::string text;
    if (const SherpaOnnxOfflineRecognizerResult* res = api.result(s)) {
        if (res->text) text = res->text;
        api.destroy_result(res);
    }
    api.destroy_stream(s);
    // What the decode took beyond the runtime's own pool goes back to the system, so the driver
    // stays at the size of its longest phrase instead of growing with each one.
    malloc_trim(0);
    return text;
}

class WhisperRecognizer : public Recognizer {
public:
    WhisperRecognizer(const SherpaOnnxOfflineRecognizer* r, std::string name) : r_(r), name_(std::move(name)) {}
    ~WhisperRecognizer() override { api.destroy_recognizer(r_); }
    std::string recognize(const float* samples, size_t count) override { return run(r_, samples, count); }
    std::string name() const override { return name_; }

private:
    const SherpaOnnxOfflineRecognizer* r_;
    std::string name_;
};

}  // namespace

std::unique_ptr<Recognizer> load_recognizer(const std::string& folder, std::string* error) {
    CaptionModel m;
    if (!check_caption_model(folder, m, error)) return nullptr;
    static std::string missing;
    static const bool loaded = api.load(&missing);
    if (!loaded) {
        if (error) *error = missing;
        return nullptr;
    }
    const SherpaOnnxOfflineRecognizer* r = create(m);
    if (!r) {
        if (error) *error = "the captions model in " + folder + " cannot be loaded by the speech runtime";
        return nullptr;
    }
    return std::make_unique<WhisperRecognizer>(r, m.name.empty() ? folder : m.name);
}

}  // namespace sonakern
