// The real synthesiser: espeak-ng in synchronous mode, its 22,050 Hz audio resampled to the
// line's 8 kHz by libsoxr at high quality (the cheap settings cut the top of the telephone
// band). The index marks become SSML marks; the text between them is escaped, so the text of a
// call can only ever be spoken. Works around espeak-ng 1.51: a mark right after ". " is lost
// (words are separated by a new line instead), mark names are quoted, espeak_Cancel does nothing
// in synchronous mode (the callback returns 1 instead), and espeak_ng_Initialize changes
// LC_CTYPE (restored at once).
#include <espeak-ng/espeak_ng.h>
#include <soxr.h>

#include <clocale>
#include <cstring>
#include <mutex>
#include <string>

#include "sonakern/speech/speech_engine.h"

namespace sonakern {

namespace {

std::mutex espeak_mutex;  // espeak-ng is one per process
int espeak_rate = 0;
std::string espeak_error;
std::string espeak_voice = "en";  // the voice set last (the phonemiser may set another)

// Under espeak_mutex.
bool use_voice(const std::string& name) {
    if (espeak_voice == name) return true;
    if (espeak_ng_SetVoiceByName(name.c_str()) != ENS_OK) return false;
    espeak_voice = name;
    return true;
}

bool start_espeak() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string saved = std::setlocale(LC_CTYPE, nullptr) ? std::setlocale(LC_CTYPE, nullptr) : "C";
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS st = espeak_ng_Initialize(&context);
        std::setlocale(LC_CTYPE, saved.c_str());
        if (st != ENS_OK) {
            char buf[256];
            espeak_ng_GetStatusCodeMessage(st, buf, sizeof buf);
            espeak_error = buf;
            espeak_ng_ClearErrorContext(&context);
            return;
        }
        st = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (st == ENS_OK) st = espeak_ng_SetVoiceByName("en");
        if (st != ENS_OK) {
            char buf[256];
            espeak_ng_GetStatusCodeMessage(st, buf, sizeof buf);
            espeak_error = buf;
            return;
        }
        espeak_rate = espeak_ng_GetSampleRate();
    });
    return espeak_rate > 0;
}

struct Job {
    SpeechSink* sink;
    soxr_t soxr;
    std::vector<int16_t> out;
    bool stopped = false;
};

int on_synth(short* wav, int count, espeak_EVENT* events) {
    if (!events) return 0;
    Job* job = static_cast<Job*>(events->user_data);
    if (!job || job->stopped) return 1;
    for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type == espeakEVENT_MARK && e->id.name) {
            long index = std::strtol(e->id.name, nullptr, 10);
            job->sink->mark(static_cast<uint16_t>(index),
                            static_cast<uint64_t>(e->audio_position) * (LINE_RATE / 1000));
        }
    }
    if (wav && count > 0) {
        job->out.resize(static_cast<size_t>(count) + 64);
        size_t done_in = 0, done_out = 0;
        soxr_process(job->soxr, wav, static_cast<size_t>(count), &done_in, job->out.data(),
                     job->out.size(), &done_out);
        if (done_out && !job->sink->audio(job->out.data(), done_out)) {
            job->stopped = true;
            return 1;
        }
    }
    return 0;
}

class EspeakEngine : public SpeechEngine {
public:
    EspeakEngine() {
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t err = nullptr;
        soxr_ = soxr_create(espeak_rate, LINE_RATE, 1, &err, &io, &q, nullptr);
    }
    ~EspeakEngine() override {
        if (soxr_) soxr_delete(soxr_);
    }
    bool ok() const { return soxr_ != nullptr; }
    std::string name() const override { return "espeak-ng"; }

    bool speak(const Utterance& u, SpeechSink& sink) override {
        std::string ssml = "<speak>";
        for (const Piece& p : u.pieces) {
            if (p.marked) ssml += "<mark name=\"" + std::to_string(p.mark) + "\"/>";
            std::string t = p.text;
            while (!t.empty() && t.back() == ' ') t.pop_back();
            ssml += xml_escape(t);
            ssml += '\n';
        }
        ssml += "</speak>";
        std::lock_guard<std::mutex> lock(espeak_mutex);
        if (!use_voice("en")) return false;
        soxr_clear(soxr_);
        espeak_SetSynthCallback(on_synth);
        espeak_SetParameter(espeakRATE, u.voice.rate_wpm, 0);
        espeak_SetParameter(espeakRANGE, u.voice.flat ? 0 : u.voice.intonation * 11, 0);
        Job job{&sink, soxr_, {}, false};
        espeak_ERROR e = espeak_Synth(ssml.c_str(), ssml.size() + 1, 0, POS_CHARACTER, 0,
                                      espeakCHARS_UTF8 | espeakSSML, nullptr, &job);
        if (e != EE_OK) return false;
        if (!job.stopped) {
            // The resampler's tail.
            job.out.resize(256);
            size_t done_out = 0;
            do {
                done_out = 0;
                soxr_process(soxr_, nullptr, 0, nullptr, job.out.data(), job.out.size(), &done_out);
                if (done_out && !sink.audio(job.out.data(), done_out)) break;
            } while (done_out == job.out.size());
        }
        return true;
    }

private:
    soxr_t soxr_ = nullptr;
};

}  // namespace

bool espeak_phonemes(const std::string& text, const std::string& voice, std::string& ipa) {
    ipa.clear();
    if (!start_espeak()) return false;
    std::lock_guard<std::mutex> lock(espeak_mutex);
    if (!use_voice(voice)) return false;
    const void* at = text.c_str();
    // One clause a call; the pointer is set to null at the end of the text.
    while (at && *static_cast<const char*>(at)) {
        const char* part = espeak_TextToPhonemes(&at, espeakCHARS_UTF8, 0x02 /* IPA */);
        if (!part) break;
        if (!ipa.empty() && *part) ipa += ' ';
        ipa += part;
    }
    return true;
}

std::unique_ptr<SpeechEngine> make_espeak_engine(std::string* error) {
    if (!start_espeak()) {
        if (error) *error = espeak_error.empty() ? "espeak-ng did not start" : espeak_error;
        return nullptr;
    }
    auto e = std::make_unique<EspeakEngine>();
    if (!e->ok()) {
        if (error) *error = "the resampler did not start";
        return nullptr;
    }
    return e;
}

}  // namespace sonakern
