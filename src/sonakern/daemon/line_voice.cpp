// What the line hears of the far end, beyond keys and text: its voice captioned (the captioner
// is fed on every line: the SIP line's media thread hands it each 20 ms it heard and sent, the
// simulated line what its far end says or types), and on the simulated line a far end that
// talks with a voice (SAY, PLAY), played into what the program hears, for every listener of the
// far end's audio, in 20 ms steps of the driver's time.
#include <algorithm>

#include "sonakern/daemon/daemon_impl.h"

namespace sonakern {

namespace {

constexpr size_t MAX_FINALS_WAITING = 64;
constexpr int QUIET_AFTER_VOICE_FRAMES = 50;  // the line is heard quiet for a second after
constexpr size_t FAR_AUDIO_MAX = 20u * 60 * 8000;  // twenty minutes of the far end's voice queued

}  // namespace

// ---------------------------------------------------------------------------- captions

void Daemon::Impl::set_recognizer(std::unique_ptr<Recognizer> r) {
    if (!r) return;
    log("captions by " + r->name());
    captioner = std::make_unique<Captioner>(std::move(r), [this](uint64_t call, uint16_t phrase,
                                                                 const std::string& text, bool final) {
        post([this, call, phrase, text, final] { caption(call, phrase, text, final); });
    });
    if (phase == Phase::connected) captions_begin();
}

void Daemon::Impl::captions_begin() {
    caption_finals.clear();
    caption_partial.clear();
    caption_partial_new = false;
    caption_phrase = 0;
    caption_call = captioner ? captioner->start_call() : 0;
}

void Daemon::Impl::captions_end() {
    if (captioner && caption_call) captioner->end_call();
    caption_call = 0;
    caption_finals.clear();
    caption_partial.clear();
    caption_partial_new = false;
}

void Daemon::Impl::caption(uint64_t call, uint16_t phrase, std::string text, bool final) {
    if (!call || call != caption_call || phase != Phase::connected) return;
    if (final) {
        if (caption_finals.size() >= MAX_FINALS_WAITING) caption_finals.pop_front();
        caption_finals.emplace_back(phrase, std::move(text));
        if (phrase == caption_phrase) {
            caption_partial.clear();
            caption_partial_new = false;
        }
    } else {
        caption_phrase = phrase;
        caption_partial = std::move(text);
        caption_partial_new = true;
    }
    if (line_function == FN_LINE_EVENTS) raise(LINE_ID, LINE_CAPTION);
}

void Daemon::Impl::read_caption(Conn& c, uint16_t tag) {
    ReplyMsg r;
    r.status = ST_OK;
    r.id = LINE_ID;
    uint16_t flags = caption_call && phase == Phase::connected ? CAPTION_ON : 0;
    uint16_t phrase = 0;
    if (!caption_finals.empty()) {
        flags |= CAPTION_TEXT | CAPTION_FINAL;
        phrase = caption_finals.front().first;
        r.text = std::move(caption_finals.front().second);
        caption_finals.pop_front();
    } else if (caption_partial_new) {
        flags |= CAPTION_TEXT;
        phrase = caption_phrase;
        r.text = caption_partial;
        caption_partial_new = false;
    }
    if (r.text.size() > CAPTION_TEXT_MAX) r.text.resize(CAPTION_TEXT_MAX);
    r.words[r.word_count++] = flags;
    r.words[r.word_count++] = phrase;
    send(c, encode_reply(tag, r));
}

void Daemon::Impl::line_heard(const int16_t* heard, const int16_t* sent, size_t n) {
    if (captioner) captioner->feed(heard, sent, n);
}

// ---------------------------------------------------------------------------- the far end's voice

void Daemon::Impl::far_say(Party* phone, const std::string& what, bool say) {
    if (!far_voice)
        far_voice = std::make_unique<FarVoice>([this](uint64_t job, std::vector<int16_t> audio, std::string error) {
            post([this, job, a = std::move(audio), e = std::move(error)]() mutable { far_voice_ready(job, std::move(a), e); });
        });
    const uint64_t job = say ? far_voice->say(what) : far_voice->play(what);
    far_jobs.push_back({job, call_serial, phone});
}

void Daemon::Impl::far_voice_ready(uint64_t job, std::vector<int16_t> audio, const std::string& error) {
    auto it = std::find_if(far_jobs.begin(), far_jobs.end(), [job](const FarJob& j) { return j.job == job; });
    if (it == far_jobs.end()) return;
    const FarJob j = *it;
    far_jobs.erase(it);
    const bool mine = party == j.phone && phase == Phase::connected && j.call == call_serial;
    if (!error.empty() || !mine || far_audio.size() + audio.size() > FAR_AUDIO_MAX) {
        if (mine) j.phone->notice("SAY ERR " + (error.empty() ? std::string("too much audio") : error));
        return;
    }
    if (audio.empty()) return;
    far_audio.insert(far_audio.end(), audio.begin(), audio.end());
    far_speakers.push_back(j.phone);
    far_lengths.push_back(audio.size());
    far_quiet_frames = 0;
    if (far_audio_at < 0) far_audio_at = now_ms();
    party_talk(true);
    talk_end_at = -1;
    j.phone->notice("SAY START");
}

void Daemon::Impl::play_far_audio(int64_t now) {
    while (far_audio_at >= 0 && now >= far_audio_at) {
        int16_t frame[CAPTION_FRAME] = {};
        const size_t n = std::min(far_audio.size(), CAPTION_FRAME);
        std::copy(far_audio.begin(), far_audio.begin() + long(n), frame);
        far_audio.erase(far_audio.begin(), far_audio.begin() + long(n));
        far_end_heard(frame, CAPTION_FRAME, true);
        far_played += n;
        while (!far_lengths.empty() && far_played >= far_lengths.front()) {
            far_played -= far_lengths.front();
            far_lengths.pop_front();
            Party* who = far_speakers.front();
            far_speakers.pop_front();
            if (who == party) who->notice("SAY END");
        }
        far_audio_at += 20;
        if (n > 0 && far_audio.empty()) {
            party_talk(false);
            far_quiet_frames = QUIET_AFTER_VOICE_FRAMES;
        } else if (n == 0 && --far_quiet_frames <= 0) {
            far_audio_at = -1;
        }
    }
}

void Daemon::Impl::far_voice_stop() {
    far_jobs.clear();
    far_audio.clear();
    far_speakers.clear();
    far_lengths.clear();
    far_played = 0;
    far_audio_at = -1;
    far_quiet_frames = 0;
}

}  // namespace sonakern
