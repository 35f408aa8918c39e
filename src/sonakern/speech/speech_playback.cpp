// The speech device's playback: the synthesiser's worker thread and the queue of texts the line
// plays one after the other, with no gap between them.
#include "sonakern/speech/speech_playback.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace sonakern {

namespace {

// Turns utterances into audio timed against a clock. speak() hands an utterance to the worker,
// whose thread runs the engine and queues audio, marks and the end in order; run() collects that
// output into the queued texts, works out how far the line has got, and reports audio, marks and
// ends to the listener. The front text alone is timed, by a base sample and the time it plays. The
// mutex guards just the worker's queues and flags, so calls to the playback itself must not
// overlap.
int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }
constexpr int64_t SAMPLES_PER_MS = LINE_RATE / 1000;
constexpr int LEADING_SILENCE = 64;                // below this a leading sample is silence
constexpr uint64_t MAX_TRIM = LINE_RATE / 10;     // at most 100 ms of it is dropped

}  // namespace

// ---------------------------------------------------------------------------- the worker

struct SpeechWorker::Sink : SpeechSink {
    SpeechWorker* w;
    uint64_t job;
    const Utterance* u;
    // First piece not yet matched to a mark. The search starts here, so when two pieces carry
    // index 5, the first report of 5 gets the first piece's text and the second report the
    // second's.
    size_t mark_no = 0;
    bool audio(const int16_t* s, size_t n) override {
        std::lock_guard<std::mutex> l(w->m_);
        // Checked under the lock that cancel() holds while it empties out_, so a dropped job
        // cannot slip a late block in behind it.
        if (w->cancelled(job)) return false;
        SynthOutput o;
        o.job = job;
        o.audio.assign(s, s + n);
        w->out_.push_back(std::move(o));
        w->signal();
        return true;
    }
    bool stopped() override {
        std::lock_guard<std::mutex> l(w->m_);
        return w->cancelled(job);
    }
    void mark(uint16_t index, uint64_t sample) override {
        std::string text;
        for (size_t k = mark_no; k < u->pieces.size(); ++k) {
            if (u->pieces[k].marked && u->pieces[k].mark == index) {
                text = u->pieces[k].text;
                mark_no = k + 1;
                break;
            }
        }
        // There is no signal for a mark: it is collected along with the next audio block or the
        // job's end, both of which signal.
        std::lock_guard<std::mutex> l(w->m_);
        if (w->cancelled(job)) return;
        SynthOutput o;
        o.job = job;
        o.marks.push_back({index, sample, text});
        w->out_.push_back(std::move(o));
    }
};

// thread_ is the last member declared, so the mutex, queues and flags exist before loop() starts
// to use them. Keep it last.
SpeechWorker::SpeechWorker(std::unique_ptr<SpeechEngine> engine, int wake_fd)
    : engine_(std::move(engine)), wake_fd_(wake_fd), thread_([this] { loop(); }) {}

SpeechWorker::~SpeechWorker() {
    {
        std::lock_guard<std::mutex> l(m_);
        quit_ = true;
        // The highest number there is makes every job count as cancelled, so an engine still
        // speaking is told to end at its next audio() or stopped() call and the join below need
        // not wait for the whole text.
        cancel_job_ = ~0ull;
    }
    cv_.notify_all();
    thread_.join();
}

uint64_t SpeechWorker::submit(Utterance u) {
    std::lock_guard<std::mutex> l(m_);
    uint64_t id = ++last_job_;
    pending_.push_back({id, std::move(u)});
    cv_.notify_all();
    return id;
}

void SpeechWorker::cancel() {
    std::lock_guard<std::mutex> l(m_);
    // Job numbers only rise, so one threshold covers everything submitted so far, while the next
    // job, numbered higher, is unaffected. The call does not wait for the running job to end.
    cancel_job_ = last_job_;
    pending_.clear();
    out_.clear();
}

void SpeechWorker::cancel_after(uint64_t job) {
    std::lock_guard<std::mutex> l(m_);
    if (job >= last_job_) return;
    // A range, not a threshold, because later jobs must pass: with job 3 kept and 5 the last
    // submitted, 4 and 5 are dropped and 6 is spoken.
    drop_from_ = job + 1;
    drop_to_ = last_job_;
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [&](const auto& p) { return p.first > job; }),
                   pending_.end());
    out_.erase(std::remove_if(out_.begin(), out_.end(),
                              [&](const SynthOutput& o) { return o.job > job; }),
               out_.end());
}

void SpeechWorker::take(std::deque<SynthOutput>& into) {
    std::lock_guard<std::mutex> l(m_);
    for (auto& o : out_) into.push_back(std::move(o));
    out_.clear();
}

bool SpeechWorker::idle() {
    std::lock_guard<std::mutex> l(m_);
    return pending_.empty() && !running_ && out_.empty();
}

void SpeechWorker::signal() {
    // An eventfd takes a write of eight bytes and adds the value to its counter, so several
    // signals may be read as one.
    uint64_t one = 1;
    ssize_t r = ::write(wake_fd_, &one, sizeof one);
    (void)r;
}

void SpeechWorker::loop() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        cv_.wait(l, [&] { return quit_ || !pending_.empty(); });
        if (quit_) return;
        auto [job, u] = std::move(pending_.front());
        pending_.pop_front();
        running_ = true;
        // The sink's calls lock the same mutex from this thread, so holding it during speak()
        // would deadlock; submit() and cancel() also get through meanwhile.
        l.unlock();
        Sink sink;
        sink.w = this;
        sink.job = job;
        sink.u = &u;
        // The result is not used: a failed utterance still gets its done entry below, so playback
        // ends it with whatever audio came.
        engine_->speak(u, sink);
        l.lock();
        running_ = false;
        if (!cancelled(job)) {
            SynthOutput o;
            o.job = job;
            o.done = true;
            out_.push_back(std::move(o));
        }
        signal();
    }
}

// ---------------------------------------------------------------------------- playback

SpeechPlayback::SpeechPlayback(std::unique_ptr<SpeechEngine> engine, int wake_fd)
    : worker_(std::move(engine), wake_fd) {}

void SpeechPlayback::speak(Utterance u, int64_t now) {
    if (texts_.empty()) {
        // The clock restarts only on a quiet line; behind another text, the base is set by run()
        // when that text ends.
        base_time_ = now;
        base_sample_ = 0;
        sent_ = 0;
    }
    Text t;
    t.trim = texts_.empty();
    // 3 dB a step as an amplitude factor: attenuation 0 gives 1.0, and 3 gives 10^(-9/20), about
    // 0.35.
    t.gain = static_cast<float>(std::pow(10.0, -3.0 * u.voice.attenuation / 20.0));
    bool marked = false;
    for (const Piece& p : u.pieces) marked = marked || p.marked;
    if (!marked && u.has_words())
        for (const Piece& p : u.pieces) t.unmarked += p.text;
    t.job = worker_.submit(std::move(u));
    texts_.push_back(std::move(t));
}

bool SpeechPlayback::stop() {
    // The listener hears nothing of a stop, neither the remaining marks nor an end; the return
    // value is the only word of it.
    if (texts_.empty()) return false;
    worker_.cancel();
    in_.clear();
    texts_.clear();
    return true;
}

void SpeechPlayback::drop_waiting() {
    if (texts_.size() <= 1) return;
    const uint64_t playing = texts_.front().job;
    worker_.cancel_after(playing);
    in_.erase(std::remove_if(in_.begin(), in_.end(),
                             [&](const SynthOutput& o) { return o.job > playing; }),
              in_.end());
    texts_.erase(texts_.begin() + 1, texts_.end());
}

void SpeechPlayback::take(int64_t now) {
    worker_.take(in_);
    while (!in_.empty()) {
        SynthOutput o = std::move(in_.front());
        in_.pop_front();
        auto t = std::find_if(texts_.begin(), texts_.end(), [&](const Text& x) { return x.job == o.job; });
        // Output of a text dropped since it was made has no place to go.
        if (t == texts_.end()) continue;
        if (t == texts_.begin()) {
            uint64_t have = t->audio.size();
            // Compared before the new audio is added. With 800 samples held from base 0 and 150 ms
            // gone, 1200 were wanted, so sample 800 is set to play now; otherwise the new audio
            // would count as partly played already. The wait for a first text's audio is absorbed
            // the same way.
            uint64_t want = base_sample_ + static_cast<uint64_t>(std::max<int64_t>(0, now - base_time_)) *
                                               SAMPLES_PER_MS;
            if (want > have) {  // the line ran dry: playback resumes now
                base_sample_ = have;
                base_time_ = now;
            }
        }
        size_t from = 0;
        while (t->trim && from < o.audio.size()) {
            // Trimming may run across several blocks; it ends at the first sample of 64 or more
            // either way, or after 800 samples in all.
            if (std::abs(o.audio[from]) >= LEADING_SILENCE || t->trimmed >= MAX_TRIM) {
                t->trim = false;
                break;
            }
            ++from;
            ++t->trimmed;
        }
        for (size_t i = from; i < o.audio.size(); ++i) {
            float v = o.audio[i] * t->gain;
            t->audio.push_back(static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f)));
        }
        for (auto& m : o.marks) {
            // The engine counts from before the trim: with 300 samples dropped, a mark at 1000
            // moves to 700, and one inside the silence to 0.
            m.sample = m.sample > t->trimmed ? m.sample - t->trimmed : 0;
            t->marks.push_back(std::move(m));
        }
        if (o.done) t->synth_done = true;
    }
}

uint64_t SpeechPlayback::played(int64_t now) const {
    // Needs a queued text. The result stops at the audio held, so waiting for the synthesiser does
    // not count as playing.
    uint64_t p = base_sample_ + static_cast<uint64_t>(std::max<int64_t>(0, now - base_time_)) * SAMPLES_PER_MS;
    return std::min<uint64_t>(p, texts_.front().audio.size());
}

int64_t SpeechPlayback::time_of_sample(uint64_t s) const {
    if (s <= base_sample_) return base_time_;
    // Rounded up so that played() has reached the sample at that time: sample 9 from base 0 gives
    // 2 ms, as only 8 have played after 1 ms.
    return base_time_ + ceil_div(static_cast<int64_t>(s - base_sample_), SAMPLES_PER_MS);
}

bool SpeechPlayback::front_done(uint64_t pos) const {
    const Text& t = texts_.front();
    return t.synth_done && pos >= t.audio.size() && t.next_mark >= t.marks.size();
}

void SpeechPlayback::run(int64_t now, PlaybackListener& listener, int lead_ms, int block_ms) {
    take(now);
    while (!texts_.empty()) {
        Text& t = texts_.front();
        uint64_t pos = played(now);
        uint64_t ahead = std::min<uint64_t>(played(now + lead_ms), t.audio.size());
        // With a lead of 40 and a block of 20, the first call at time 0 hands over 480 samples (60
        // ms); nothing more is due until 20 ms have passed.
        if (ahead > sent_) ahead = std::min<uint64_t>(played(now + lead_ms + block_ms), t.audio.size());
        if (!t.unmarked.empty() && pos > 0) {
            listener.unmarked(t.unmarked);
            t.unmarked.clear();
        }
        if (ahead > sent_) listener.played(t.audio.data() + sent_, ahead - sent_);
        sent_ = std::max(sent_, ahead);
        // A mark is passed once a sample after it has been played (or the audio has ended).
        bool at_end = t.synth_done && pos >= t.audio.size();
        while (t.next_mark < t.marks.size() && (t.marks[t.next_mark].sample < pos || at_end))
            listener.reached(t.marks[t.next_mark++]);
        if (!front_done(pos)) return;
        if (texts_.size() == 1) {
            // Emptied before the call, so active() is already false when the listener hears of the
            // end.
            texts_.clear();
            listener.finished(true);
            return;
        }
        listener.finished(false);
        // The next text follows at the sample after the last one of this text.
        int64_t end = time_of_sample(t.audio.size());
        // `t` refers to the text removed here, so its end time is taken first. That time is not
        // after `now`, and the loop goes on to play what is already due of the next text.
        texts_.pop_front();
        base_time_ = end;
        base_sample_ = 0;
        sent_ = 0;
    }
}

int64_t SpeechPlayback::deadline(bool streaming, int lead_ms) const {
    if (texts_.empty()) return -1;
    const Text& t = texts_.front();
    int64_t d = -1;
    auto pick = [&](int64_t v) {
        if (v >= 0 && (d < 0 || v < d)) d = v;
    };
    // One sample past the mark, since run() reports it only once the position is beyond it: a mark
    // at 800 is due at 101 ms. A mark at or past the audio held waits for more output or the end.
    if (t.next_mark < t.marks.size() && t.marks[t.next_mark].sample < t.audio.size())
        pick(time_of_sample(t.marks[t.next_mark].sample + 1));
    if (t.synth_done) pick(time_of_sample(t.audio.size()));
    // With 480 samples sent and a lead of 40, the next hand-over is due at 60 + 20 - 40 = 40 ms,
    // or sooner if the audio held runs out first.
    if (streaming && sent_ < t.audio.size())
        pick(std::max<int64_t>(base_time_, std::min(time_of_sample(t.audio.size()) - lead_ms,
                                                    time_of_sample(sent_) + 20 - lead_ms)));
    return d;
}

}  // namespace sonakern
