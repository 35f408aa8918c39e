// The captions model as a folder of the user's machine: what set-up writes there, and the
// checks made before the speech runtime parses any of it.
//
// The folder holds the recogniser's files and, written last by set-up, `zoravox-model.txt`,
// one `key value` a line:
//
//   format whisper                    the kind of model (only whisper is known)
//   name openai/whisper-base.en       the model it was made from, shown in the log
//   encoder encoder.int8.onnx 30573105
//   decoder decoder.int8.onnx 52336182
//   tokens tokens.txt 798156          each file: its name in the folder and its size in bytes
//
// A file named there must be a regular file of the folder (no path, no link) of exactly that
// size; an ONNX file must hold a well-formed model at its top level; the tokens file lines of
// a token and its number.
#pragma once

#include <cstdint>
#include <string>

namespace sonakern {

struct CaptionModel {
    struct File {
        std::string name;  // in the folder
        uint64_t size = 0;
        std::string path;  // the folder and the name, once checked
    };
    std::string folder;
    std::string format;  // "whisper"
    std::string name;
    File encoder, decoder, tokens;
};

constexpr const char* CAPTION_MODEL_STAMP = "zoravox-model.txt";
constexpr uint64_t CAPTION_MODEL_FILE_MAX = 2'000'000'000;

// Reads the stamp and checks every file it names; false with one line saying what is wrong.
bool check_caption_model(const std::string& folder, CaptionModel& out, std::string* error);
// The stamp's text as read from the folder (split out so that it can be fuzzed).
bool parse_caption_stamp(const std::string& text, CaptionModel& out, std::string* error);
// Shared with the voice's folder: a stamp's file line ("NAME SIZE ..."), one file's checks
// (`why` says what is wrong, after the folder's name), the stamp's text.
bool parse_model_file(const std::string& rest, CaptionModel::File& f);
bool check_model_file(const std::string& folder, CaptionModel::File& f, bool tokens, std::string* why);
bool read_model_stamp(const std::string& folder, std::string& text, std::string* why);
// Whether the bytes are a protocol-buffer message whose top-level fields all fit (what an
// ONNX model is); a truncated or foreign file fails.
bool well_formed_onnx(const uint8_t* data, size_t size);
// Whether the text is lines of a token and its number.
bool well_formed_tokens(const std::string& text);

// The folder the captions model is read from: ZOR_CAPTIONS_MODEL, else the default model in
// the user's cache (${XDG_CACHE_HOME:-~/.cache}/zoravox/captions/DEFAULT).
std::string caption_model_folder();
constexpr const char* DEFAULT_CAPTION_MODEL = "whisper-base.en";

}  // namespace sonakern
