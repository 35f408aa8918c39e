// The captioner: phrases found in the far end's audio, recognised on the captioner's thread.
#include "sonakern/speech/captions.h"

#include <algorithm>
#include <cmath>

#include "sonakern/protocol.h"
#include "sonakern/media/media.h"

namespace sonakern {

namespace {

constexpr float LOUD_RMS = 250;     // below this a frame is quiet whatever it holds
constexpr float VOICED_RMS = 400;   // a voiced frame is at least this loud
// Energy of the signal's steps against its own: white noise gives 2, voiced speech, whose
// energy lies low in the band, well under 1.
constexpr float VOICED_STEP_RATIO = 1.0f;
// Heard audio this much quieter than what was sent just before may be the line's own echo.
constexpr float ECHO_SHARE = 0.7f;

float rms_of(const int16_t* s, size_t n) {
    if (!n) return 0;
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += double(s[i]) * s[i];
    return float(std::sqrt(e / double(n)));
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// ---------------------------------------------------------------------------- phrases

PhraseFinder::Frame PhraseFinder::measure(const int16_t* s, size_t n) {
    Frame f;
    if (n < 2) return f;
    double e = 0, d = 0;
    for (size_t i = 0; i < n; ++i) {
        e += double(s[i]) * s[i];
        if (i) {
            const double step = double(s[i]) - s[i - 1];
            d += step * step;
        }
    }
    f.rms = float(std::sqrt(e / double(n)));
    f.loud = f.rms >= LOUD_RMS;
    f.voiced = f.rms >= VOICED_RMS && e > 0 && d / e < VOICED_STEP_RATIO && !VoiceActivity::is_tone(s, n);
    return f;
}

void PhraseFinder::reset() {
    in_phrase_ = false;
    run_ = pause_ = voiced_frames_ = 0;
    lead_.clear();
    phrase_.clear();
}

PhraseFinder::Step PhraseFinder::frame(const int16_t* s, size_t n, bool echo) {
    const Frame f = measure(s, n);
    const bool voiced = f.voiced && !echo;
    if (!in_phrase_) {
        run_ = voiced ? run_ + 1 : 0;
        if (echo) lead_.insert(lead_.end(), n, 0);
        else lead_.insert(lead_.end(), s, s + n);
        while (lead_.size() > LEAD_IN + START_FRAMES * CAPTION_FRAME) lead_.pop_front();
        if (run_ < START_FRAMES) return Step::none;
        in_phrase_ = true;
        run_ = pause_ = 0;
        voiced_frames_ = START_FRAMES;
        phrase_.assign(lead_.begin(), lead_.end());
        lead_.clear();
        return Step::started;
    }
    // The line's own speech coming back is not the far end's: it stands as silence.
    if (echo) phrase_.insert(phrase_.end(), n, 0);
    else phrase_.insert(phrase_.end(), s, s + n);
    if (voiced) {
        ++voiced_frames_;
        pause_ = 0;
    } else {
        ++pause_;
    }
    if (pause_ >= END_FRAMES || phrase_.size() >= MAX_PHRASE) {
        in_phrase_ = false;
        run_ = pause_ = 0;
        return Step::ended;
    }
    return Step::none;
}

// ---------------------------------------------------------------------------- text

std::string caption_text(const std::string& raw, size_t max) {
    std::string out;
    int depth = 0;  // inside [...] or (...): a recogniser's note on sounds, not words
    for (char c : raw) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '[' || c == '(' || c == '<') {
            ++depth;
            continue;
        }
        if ((c == ']' || c == ')' || c == '>') && depth > 0) {
            --depth;
            continue;
        }
        if (depth > 0) continue;
        if (u < 0x20 || u == 0x7F) c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Music notes and dots alone are no words.
    bool words = false;
    for (char c : out)
        if (std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) >= 0xC0 && c != '\xE2')) words = true;
    if (!words) return {};
    if (out.size() > max) {
        size_t cut = out.rfind(' ', max);
        if (cut == std::string::npos || cut == 0) {
            cut = max;
            while (cut > 0 && is_utf8_continuation(out[cut])) --cut;
        }
        out.erase(cut);
    }
    return out;
}

// ---------------------------------------------------------------------------- the captioner

Captioner::Captioner(std::unique_ptr<Recognizer> recognizer, Report report)
    : recognizer_(std::move(recognizer)), report_(std::move(report)) {
    name_ = recognizer_ ? recognizer_->name() : std::string();
    thread_ = std::thread([this] { loop(); });
}

Captioner::~Captioner() {
    {
        std::lock_guard<std::mutex> l(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

uint64_t Captioner::start_call() {
    std::lock_guard<std::mutex> l(m_);
    call_ = ++calls_;
    heard_.clear();
    echo_.clear();
    echo_left_ms_ = 0;
    recent_sent_ = 0;
    cv_.notify_all();
    return call_;
}

void Captioner::end_call() {
    std::lock_guard<std::mutex> l(m_);
    call_ = 0;
    heard_.clear();
    echo_.clear();
    cv_.notify_all();
}

void Captioner::feed(const int16_t* heard, const int16_t* sent, size_t n) {
    const float heard_rms = rms_of(heard, n);
    const float sent_rms = sent ? rms_of(sent, n) : 0;
    std::lock_guard<std::mutex> l(m_);
    if (!call_) return;
    if (sent_rms >= LOUD_RMS) {
        echo_left_ms_ = ECHO_TAIL_MS;
        recent_sent_ = std::max(recent_sent_, sent_rms);
    } else if (echo_left_ms_ > 0) {
        echo_left_ms_ -= int(n * 1000 / CAPTION_RATE);
        if (echo_left_ms_ <= 0) recent_sent_ = 0;
    }
    // While the line speaks, only what is clearly louder than its echo could be is the far end.
    echo_.push_back(echo_left_ms_ > 0 && heard_rms < ECHO_SHARE * recent_sent_);
    heard_.insert(heard_.end(), heard, heard + n);
    while (heard_.size() > MAX_WAITING) {
        heard_.erase(heard_.begin(), heard_.begin() + CAPTION_FRAME);
        echo_.pop_front();
    }
    cv_.notify_one();
}

void Captioner::drain() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return stopping_ || (heard_.empty() && !busy_); });
}

void Captioner::loop() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        cv_.wait(l, [this] { return stopping_ || heard_.size() >= CAPTION_FRAME || worker_call_ != call_; });
        if (stopping_) return;
        if (worker_call_ != call_) {
            worker_call_ = call_;
            finder_.reset();
            phrase_no_ = 0;
            decoded_at_ = 0;
            last_partial_.clear();
        }
        const size_t frames = heard_.size() / CAPTION_FRAME;
        std::vector<int16_t> heard(heard_.begin(), heard_.begin() + long(frames * CAPTION_FRAME));
        std::vector<bool> echo(echo_.begin(), echo_.begin() + long(frames));
        heard_.erase(heard_.begin(), heard_.begin() + long(frames * CAPTION_FRAME));
        echo_.erase(echo_.begin(), echo_.begin() + long(frames));
        busy_ = true;
        l.unlock();
        process(heard, echo);
        l.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

void Captioner::process(const std::vector<int16_t>& heard, const std::vector<bool>& echo) {
    for (size_t f = 0; f < echo.size(); ++f) {
        const PhraseFinder::Step step = finder_.frame(heard.data() + f * CAPTION_FRAME, CAPTION_FRAME, echo[f]);
        if (step == PhraseFinder::Step::started) {
            decoded_at_ = 0;
            last_partial_.clear();
        } else if (step == PhraseFinder::Step::ended) {
            decode(true);
        }
    }
    // Partial text while the phrase goes on, unless the worker is behind (then the phrase's
    // end, which comes soon enough, brings it all at once).
    bool behind;
    {
        std::lock_guard<std::mutex> l(m_);
        behind = heard_.size() > size_t(CAPTION_RATE) || worker_call_ != call_;
    }
    const size_t due = size_t(PARTIAL_EVERY_MS) * CAPTION_RATE / 1000;
    if (!behind && finder_.in_phrase() && finder_.voiced_ms() >= PhraseFinder::MIN_VOICED_MS &&
        finder_.phrase().size() >= decoded_at_ + due)
        decode(false);
}

void Captioner::decode(bool final) {
    const std::vector<int16_t>& phrase = finder_.phrase();
    std::string text;
    if (recognizer_ && finder_.voiced_ms() >= PhraseFinder::MIN_VOICED_MS) {
        // The pause that ended the phrase is not part of it.
        size_t n = phrase.size();
        if (final) n -= std::min(n, size_t(PhraseFinder::END_FRAMES - 5) * CAPTION_FRAME);
        std::vector<float> samples(n);
        for (size_t i = 0; i < n; ++i) samples[i] = float(phrase[i]) / 32768.0f;
        text = caption_text(recognizer_->recognize(samples.data(), samples.size()), CAPTION_TEXT_MAX);
    }
    decoded_at_ = phrase.size();
    const bool shown = !last_partial_.empty();
    if (final) {
        // A phrase whose partial text was shown always ends, with nothing when it came to nothing.
        if (!text.empty() || shown) {
            if (!shown) ++phrase_no_;
            report_(worker_call_, phrase_no_, text, true);
        }
        last_partial_.clear();
        return;
    }
    if (text.empty() || text == last_partial_) return;
    if (!shown) ++phrase_no_;
    last_partial_ = text;
    report_(worker_call_, phrase_no_, text, false);
}

}  // namespace sonakern
