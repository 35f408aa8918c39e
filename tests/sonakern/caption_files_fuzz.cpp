// Fuzz target: the outside files of the captions, the far end's voice and the user's neural voice.
// The input is read as a WAV file, as the model folder's stamp, as a voice folder's stamp, as an
// ONNX model's top level, as a tokens file, as a voice network's output and as a recogniser's
// text; none may crash, and what is taken must be what its reader promises.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sonakern/speech/caption_model.h"
#include "sonakern/speech/captions.h"
#include "sonakern/speech/far_voice.h"
#include "sonakern/speech/voice_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonakern;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Wav w;
    if (parse_wav(data, size, w, nullptr)) {
        if (w.rate < 8000 || w.rate > 48000 || w.samples.size() * 2 > size) __builtin_trap();
    }
    CaptionModel m;
    if (parse_caption_stamp(text, m, nullptr)) {
        for (const auto* f : {&m.encoder, &m.decoder, &m.tokens})
            if (f->name.empty() || f->name.find('/') != std::string::npos || f->name[0] == '.' || f->size == 0)
                __builtin_trap();
    }
    VoiceModel v;
    if (parse_voice_stamp(text, v, nullptr)) {
        for (const auto* f : {&v.model, &v.tokens})
            if (f->name.empty() || f->name.find('/') != std::string::npos || f->name[0] == '.' || f->size == 0)
                __builtin_trap();
        if (!plain_voice_name(v.name) || v.frame < 1 || v.rate < 8000 || !(v.length_scale > 0)) __builtin_trap();
    }
    // The network's output: its tail must describe what is there, and the words it places fall
    // inside the audio in order.
    std::vector<float> samples(size / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), data, samples.size() * sizeof(float));
    SynthTail tail;
    if (decode_tail(samples.data(), samples.size(), tail)) {
        if (tail.audio + 2 * tail.ids.size() + 2 != samples.size() || tail.frames.size() != tail.ids.size())
            __builtin_trap();
        std::vector<std::vector<int>> words;
        for (size_t i = 0; i + 1 < tail.ids.size() && words.size() < 8; i += 3) words.push_back({tail.ids[i + 1]});
        std::vector<uint64_t> ends;
        const std::vector<uint64_t> starts = word_starts(words, tail, 256, &ends);
        for (size_t i = 0; i < starts.size(); ++i)
            if (starts[i] > tail.audio || ends[i] > tail.audio || ends[i] < starts[i] || (i && starts[i] < starts[i - 1]))
                __builtin_trap();
    }
    well_formed_onnx(data, size);
    well_formed_tokens(text);
    const std::string shown = caption_text(text, 64);
    if (shown.size() > 64) __builtin_trap();
    for (char c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    return 0;
}
