// Captions of the far end's voice. The line hands the captioner what it heard (and what it
// sent) in 20 ms frames at 8 kHz; on its own thread the captioner finds where the far end's
// phrases begin and end, has a recogniser turn each phrase into text while it is spoken
// (partial text, again every half second or so) and once more when it has ended (the final
// text), and reports each result with the phrase's number. Nothing of the audio is kept
// beyond the phrase being recognised, and nothing leaves the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sonakern {

constexpr int CAPTION_RATE = 8000;
constexpr size_t CAPTION_FRAME = 160;  // 20 ms

// Turns one phrase of 8 kHz audio into text; empty when nothing was understood.
class Recognizer {
public:
    virtual ~Recognizer() = default;
    virtual std::string recognize(const float* samples, size_t count) = 0;
    virtual std::string name() const = 0;
};

// Loads the recogniser of a model folder, once; nullptr with one line saying why when the
// folder holds no usable model (checked before the runtime parses anything) or when this
// driver was built without the speech runtime.
std::unique_ptr<Recognizer> load_recognizer(const std::string& folder, std::string* error);

// Where a phrase begins and ends in the far end's audio: voiced frames (loud, not a telephone
// tone, not noise-like) start a phrase, kept with what came just before it; a pause ends it.
class PhraseFinder {
public:
    enum class Step { none, started, ended };
    struct Frame {
        float rms = 0;
        bool voiced = false;  // speech-like: energy in the voice band, not a tone or noise
        bool loud = false;    // above the speech floor at all (voiced or unvoiced sounds)
    };
    static Frame measure(const int16_t* samples, size_t n);

    // One frame; `echo` when it may hold the line's own speech coming back.
    Step frame(const int16_t* samples, size_t n, bool echo);
    bool in_phrase() const { return in_phrase_; }
    // The phrase's audio so far (from its lead-in), at 8 kHz.
    const std::vector<int16_t>& phrase() const { return phrase_; }
    // Voiced time in the phrase, ms.
    int voiced_ms() const { return voiced_frames_ * 20; }
    void reset();

    static constexpr int START_FRAMES = 3;    // voiced frames in a row that start a phrase
    static constexpr int END_FRAMES = 30;     // 600 ms of pause end it
    static constexpr size_t LEAD_IN = 15 * CAPTION_FRAME;     // 300 ms kept before the start
    static constexpr size_t MAX_PHRASE = 20 * CAPTION_RATE;   // a phrase is cut after 20 s
    static constexpr int MIN_VOICED_MS = 200;  // shorter phrases are clicks, coughs, bumps

private:
    bool in_phrase_ = false;
    int run_ = 0;     // voiced frames in a row (outside a phrase)
    int pause_ = 0;   // frames without voice (inside)
    int voiced_frames_ = 0;
    std::deque<int16_t> lead_;
    std::vector<int16_t> phrase_;
};

// A recogniser's text made fit for the screen and the protocol: control characters and
// markup dropped, what is no words at all ("[BLANK_AUDIO]", "(music)", "...") taken as
// nothing, runs of blanks made one, at most `max` bytes cut at a word.
std::string caption_text(const std::string& raw, size_t max);

class Captioner {
public:
    // (call, phrase, text, final): on the captioner's thread; `call` is the number start_call
    // returned, so that a result of a call already over can be told apart.
    using Report = std::function<void(uint64_t call, uint16_t phrase, const std::string& text, bool final)>;

    Captioner(std::unique_ptr<Recognizer> recognizer, Report report);
    ~Captioner();
    Captioner(const Captioner&) = delete;
    Captioner& operator=(const Captioner&) = delete;

    // A call begins: phrases count from 1. Returns the call's number.
    uint64_t start_call();
    // The call ended: what waits is dropped and nothing more is reported for it.
    void end_call();
    // What the line heard in 20 ms, and what it sent meanwhile (nullptr: nothing); any thread.
    void feed(const int16_t* heard, const int16_t* sent, size_t n);
    // Waits until everything fed has been recognised (tests and benchmarks).
    void drain();
    const std::string& recognizer_name() const { return name_; }

    static constexpr int PARTIAL_EVERY_MS = 500;  // a partial decode after this much new audio
    static constexpr int ECHO_TAIL_MS = 300;      // the line's own speech may come back this long
    static constexpr size_t MAX_WAITING = 30 * CAPTION_RATE;  // a worker behind by more drops

private:
    void loop();
    void process(const std::vector<int16_t>& heard, const std::vector<bool>& echo);
    void decode(bool final);

    std::unique_ptr<Recognizer> recognizer_;
    Report report_;
    std::string name_;

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<int16_t> heard_;
    std::deque<bool> echo_;  // one a frame
    bool stopping_ = false;
    bool busy_ = false;
    uint64_t call_ = 0;      // the call being captioned, 0 between calls
    uint64_t calls_ = 0;
    int echo_left_ms_ = 0;   // fed frames: how long the line's own speech may still echo
    float recent_sent_ = 0;  // the loudest the line spoke within that time

    // The worker's own.
    uint64_t worker_call_ = 0;
    PhraseFinder finder_;
    uint16_t phrase_no_ = 0;
    size_t decoded_at_ = 0;  // phrase samples at the last partial
    std::string last_partial_;
    std::thread thread_;
};

}  // namespace sonakern
