// The speech device's playback. The synthesiser runs on a worker thread, far faster than the
// line; the playback keeps a small queue of texts, as a voice card's synthesiser buffers a few
// chunks, and decides from the clock which sample the line has played: a word is reached when
// playback passes its mark, a text is finished after its last sample, and the speech ends with
// the last queued text.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sonakern/speech/speech_engine.h"

namespace sonakern {

// An index mark: where in a text's 8 kHz audio the word after it begins.
struct SpeechMark {
    uint16_t index = 0;
    uint64_t sample = 0;
    std::string text;
};

// Output of the synthesiser for one job.
struct SynthOutput {
    uint64_t job = 0;
    std::vector<int16_t> audio;
    std::vector<SpeechMark> marks;
    bool done = false;
};

// The synthesiser's thread: the jobs in the order they were given, one at a time; a cancel
// ends the one being synthesised and drops every job queued behind it.
class SpeechWorker {
public:
    // The worker writes to the eventfd `wake_fd` whenever it has output.
    SpeechWorker(std::unique_ptr<SpeechEngine> engine, int wake_fd);
    ~SpeechWorker();
    SpeechWorker(const SpeechWorker&) = delete;
    SpeechWorker& operator=(const SpeechWorker&) = delete;

    uint64_t submit(Utterance u);
    void cancel();
    // Drops every job after `job`; `job` itself goes on.
    void cancel_after(uint64_t job);
    void take(std::deque<SynthOutput>& into);
    // Nothing queued, nothing being synthesised, nothing waiting to be taken.
    bool idle();

private:
    struct Sink;
    void signal();
    void loop();

    std::unique_ptr<SpeechEngine> engine_;
    int wake_fd_;
    std::mutex m_;
    std::condition_variable cv_;
    bool quit_ = false;
    bool running_ = false;
    std::deque<std::pair<uint64_t, Utterance>> pending_;
    uint64_t last_job_ = 0;
    uint64_t cancel_job_ = 0;
    // Jobs from drop_from_ to drop_to_ are dropped too.
    uint64_t drop_from_ = 1, drop_to_ = 0;
    bool cancelled(uint64_t job) const {
        return job <= cancel_job_ || (job >= drop_from_ && job <= drop_to_);
    }
    std::deque<SynthOutput> out_;
    std::thread thread_;
};

// What playback reports as the line plays.
class PlaybackListener {
public:
    virtual ~PlaybackListener() = default;
    virtual void played(const int16_t* samples, size_t count) = 0;  // the line just played these
    virtual void reached(const SpeechMark& mark) = 0;
    // The last sample of a text; `last`: no text is queued behind it.
    virtual void finished(bool last) = 0;
    // A text without index marks starts to play: its words, which no mark will report.
    virtual void unmarked(const std::string& text) { (void)text; }
};

class SpeechPlayback {
public:
    // Texts held at once: the one playing and three waiting, one for each chunk buffer.
    static constexpr size_t QUEUE = 4;

    SpeechPlayback(std::unique_ptr<SpeechEngine> engine, int wake_fd);

    bool active() const { return !texts_.empty(); }
    bool full() const { return texts_.size() >= QUEUE; }
    // Queues a text behind the ones playing; the caller checks full() first.
    void speak(Utterance u, int64_t now);
    // Drops everything queued; false when nothing was playing.
    bool stop();
    // Drops the texts waiting behind the one playing, which plays to its end.
    void drop_waiting();
    // Takes the synthesiser's output and plays everything up to `now`; the listener is handed
    // the audio `lead_ms` before it plays, so that a line sending packets has it in time, and
    // once it needs more, `block_ms` beyond that at once (fewer, larger hand-overs).
    void run(int64_t now, PlaybackListener& listener, int lead_ms = 0, int block_ms = 0);
    // When run() has something to do next; `streaming`: audio is wanted every 20 ms.
    int64_t deadline(bool streaming, int lead_ms = 0) const;
    // The synthesiser has nothing in hand (virtual time may move on).
    bool synth_idle() { return worker_.idle(); }

private:
    struct Text {
        uint64_t job = 0;
        float gain = 1.0f;
        std::vector<int16_t> audio;
        std::vector<SpeechMark> marks;
        size_t next_mark = 0;
        bool synth_done = false;
        // A text that starts on a quiet line loses the synthesiser's leading silence, so that
        // the far end hears it at once; `trimmed` samples were dropped.
        bool trim = false;
        uint64_t trimmed = 0;
        std::string unmarked;  // the words of a text without marks, told when it starts to play
    };
    void take(int64_t now);
    uint64_t played(int64_t now) const;
    int64_t time_of_sample(uint64_t s) const;
    bool front_done(uint64_t pos) const;

    SpeechWorker worker_;
    std::deque<SynthOutput> in_;
    std::deque<Text> texts_;  // the front one plays
    int64_t base_time_ = 0;    // the front text's sample base_sample_ plays at base_time_
    uint64_t base_sample_ = 0;
    uint64_t sent_ = 0;        // samples of the front text handed to the listener
};

}  // namespace sonakern
