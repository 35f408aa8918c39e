// What the line hears of the far end, beyond keys and text: its voice captioned (the captioner
// is fed on every line: the SIP line's media thread hands it each 20 ms it heard and sent, the
// simulated line what its far end says or types), and on the simulated line a far end that
// talks with a voice (SAY, PLAY), played into what the program hears, for every listener of the
// far end's audio, in 20 ms steps of the driver's time.
#include <algorithm>

#include "sonakern/daemon/daemon_impl.h"

namespace sonakern {

namespace {

// Past this many unread finals, caption() drops the oldest to make room for the newest.
constexpr size_t MAX_FINALS_WAITING = 64;
constexpr int QUIET_AFTER_VOICE_FRAMES = 50;  // the line is heard quiet for a second after
constexpr size_t FAR_AUDIO_MAX = 20u * 60 * 8000;  // twenty minutes of the far end's voice queued

}  // namespace

// ---------------------------------------------------------------------------- captions

void Daemon::Impl::set_recognizer(std::unique_ptr<Recognizer> r) {
    if (!r) return;
    log("captions by " + r->name());
    captions.captioner = std::make_unique<Captioner>(std::move(r), [this](uint64_t call, uint16_t phrase,
                                                                 const std::string& text, bool final) {
        post([this, call, phrase, text, final] { caption(call, phrase, text, final); });
    });
    // A model may finish loading in the middle of a call; that call is captioned from here on.
    if (call.phase == Phase::connected) captions_begin();
}

void Daemon::Impl::captions_begin() {
    captions.finals.clear();
    captions.partial.clear();
    captions.partial_new = false;
    captions.phrase = 0;
    // 0 stands for no captioned call: caption() drops whatever comes while it is 0, and
    // captions_end() then has nothing to end.
    captions.call = captions.captioner ? captions.captioner->start_call() : 0;
}

void Daemon::Impl::captions_end() {
    if (captions.captioner && captions.call) captions.captioner->end_call();
    captions.call = 0;
    captions.finals.clear();
    captions.partial.clear();
    captions.partial_new = false;
}

void Daemon::Impl::caption(uint64_t captioned, uint16_t phrase, std::string text, bool final) {
    // Results are posted, so one can arrive after its call is over. If call 7 has ended and 8 has
    // begun, a late phrase of 7 is dropped here and doesn't show up in 8.
    if (!captioned || captioned != captions.call || call.phase != Phase::connected) return;
    if (final) {
        if (captions.finals.size() >= MAX_FINALS_WAITING) captions.finals.pop_front();
        captions.finals.emplace_back(phrase, std::move(text));
        // A final retires only the partial of its own phrase: when phrase 3 becomes final while a
        // partial of phrase 4 waits, that partial stays.
        if (phrase == captions.phrase) {
            captions.partial.clear();
            captions.partial_new = false;
        }
    } else {
        captions.phrase = phrase;
        captions.partial = std::move(text);
        captions.partial_new = true;
    }
    if (card.line_function == FN_LINE_EVENTS) raise(LINE_ID, LINE_CAPTION);
}

// Each reply carries at most one caption, finals first in the order they came, then the newest
// partial. A partial is given once and not again until caption() brings new wording; with nothing
// waiting, CAPTION_TEXT stays unset and the phrase is 0.
void Daemon::Impl::read_caption(Conn& c, uint16_t tag) {
    ReplyMsg r;
    r.status = ST_OK;
    r.id = LINE_ID;
    uint16_t flags = captions.call && call.phase == Phase::connected ? CAPTION_ON : 0;
    uint16_t phrase = 0;
    if (!captions.finals.empty()) {
        flags |= CAPTION_TEXT | CAPTION_FINAL;
        phrase = captions.finals.front().first;
        r.text = std::move(captions.finals.front().second);
        captions.finals.pop_front();
    } else if (captions.partial_new) {
        flags |= CAPTION_TEXT;
        phrase = captions.phrase;
        r.text = captions.partial;
        captions.partial_new = false;
    }
    if (r.text.size() > CAPTION_TEXT_MAX) r.text.resize(CAPTION_TEXT_MAX);
    r.words[r.word_count++] = flags;
    r.words[r.word_count++] = phrase;
    send(c, encode_reply(tag, r));
}

void Daemon::Impl::line_heard(const int16_t* heard, const int16_t* sent, size_t n) {
    if (captions.captioner) captions.captioner->feed(heard, sent, n);
}

// ---------------------------------------------------------------------------- the far end's voice

void Daemon::Impl::far_say(Party* phone, const std::string& what, bool say) {
    if (!far.voice)
        far.voice = std::make_unique<FarVoice>([this](uint64_t job, std::vector<int16_t> audio, std::string error) {
            post([this, job, a = std::move(audio), e = std::move(error)]() mutable { far_voice_ready(job, std::move(a), e); });
        });
    const uint64_t job = say ? far.voice->say(what) : far.voice->play(what);
    // The call's serial is kept with the job, so that audio made ready after a hang-up isn't
    // played into a later call of the same phone.
    far.jobs.push_back({job, call.serial, phone});
}

void Daemon::Impl::far_voice_ready(uint64_t job, std::vector<int16_t> audio, const std::string& error) {
    auto it = std::find_if(far.jobs.begin(), far.jobs.end(), [job](const FarJob& j) { return j.job == job; });
    if (it == far.jobs.end()) return;
    const FarJob j = *it;
    far.jobs.erase(it);
    // The phone's pointer is followed only when it is still the connected party; otherwise it is
    // just compared, as the phone may be gone.
    const bool mine = call.party == j.phone && call.phase == Phase::connected && j.call == call.serial;
    if (!error.empty() || !mine || far.audio.size() + audio.size() > FAR_AUDIO_MAX) {
        if (mine) j.phone->notice("SAY ERR " + (error.empty() ? std::string("too much audio") : error));
        return;
    }
    if (audio.empty()) return;
    far.audio.insert(far.audio.end(), audio.begin(), audio.end());
    far.speakers.push_back(j.phone);
    far.lengths.push_back(audio.size());
    far.quiet_frames = 0;
    // A clock already running keeps its beat, and the new audio joins the end of the queue.
    if (far.audio_at < 0) far.audio_at = now_ms();
    party_talk(true);
    call.talk_end_at = -1;
    j.phone->notice("SAY START");
}

void Daemon::Impl::play_far_audio(int64_t now) {
    // A late turn catches up: with audio_at 1000 and now 1045, the frames of 1000, 1020 and 1040
    // go out and audio_at becomes 1060.
    while (far.audio_at >= 0 && now >= far.audio_at) {
        int16_t frame[CAPTION_FRAME] = {};
        const size_t n = std::min(far.audio.size(), CAPTION_FRAME);
        std::copy(far.audio.begin(), far.audio.begin() + long(n), frame);
        far.audio.erase(far.audio.begin(), far.audio.begin() + long(n));
        far_end_heard(frame, CAPTION_FRAME, true);
        far.played += n;
        // lengths and speakers run in step, one entry for each piece queued. With pieces of 200
        // and 300 samples and frames of 160, played reaches 320 after two frames: the first piece
        // ends and 120 count towards the second.
        while (!far.lengths.empty() && far.played >= far.lengths.front()) {
            far.played -= far.lengths.front();
            far.lengths.pop_front();
            Party* who = far.speakers.front();
            far.speakers.pop_front();
            if (who == call.party) who->notice("SAY END");
        }
        far.audio_at += 20;
        // The frame that empties the queue ends the talk and starts the tail: 50 frames of zeros
        // still go to the listeners, then the clock stops. Audio arriving meanwhile sets
        // quiet_frames to 0 and plays on.
        if (n > 0 && far.audio.empty()) {
            party_talk(false);
            far.quiet_frames = QUIET_AFTER_VOICE_FRAMES;
        } else if (n == 0 && --far.quiet_frames <= 0) {
            far.audio_at = -1;
        }
    }
}

void Daemon::Impl::far_voice_stop() {
    // With its job forgotten, a voice still being made is dropped by far_voice_ready() when it
    // arrives.
    far.jobs.clear();
    far.audio.clear();
    far.speakers.clear();
    far.lengths.clear();
    far.played = 0;
    far.audio_at = -1;
    far.quiet_frames = 0;
}

}  // namespace sonakern
