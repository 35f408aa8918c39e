// Speech: what the driver makes of the program's texts, and the real synthesiser behind it.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>

#include "harness.h"
#include "sonakern/speech/speech_engine.h"
#include "sonakern/speech/speech_playback.h"
#include "sonakern/speech/speech_text.h"

namespace sonakern::testing {
namespace {

TEST(SpeechText, MarksModesAndControlCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<int, std::string>> pieces;  // mark (-1 none), text
    };
    std::vector<Case> cases = {
        {"marks in front of words", "\x1b[1i\x1b[2iThank \x1b[3iyou . .  ",
         {{1, ""}, {2, "Thank "}, {3, "you . .  "}}},
        {"text before the first mark", "Hello \x1b[7iworld", {{-1, "Hello "}, {7, "world"}}},
        {"control characters go", "a\x01" "b\x07" "c\x7f" "d\x1b" "e", {{-1, "abcde"}}},
        {"a synthesiser command byte cannot pass", "\x01" "5R hi", {{-1, "5R hi"}}},
        {"tabs and new lines are spaces", "a\tb\r\nc", {{-1, "a b  c"}}},
        {"unknown sequences go", "x\x1b[12Zy\x1b[q", {{-1, "xy"}}},
        {"an unfinished sequence at the end", "x\x1b[12", {{-1, "x"}}},
        {"code page characters become Unicode", "caf\x82", {{-1, "caf\xc3\xa9"}}},
    };
    for (const Case& c : cases) {
        Voice v;
        Utterance u = parse_speech_text(c.text, v);
        std::vector<std::pair<int, std::string>> got;
        for (const Piece& p : u.pieces) got.push_back({p.marked ? p.mark : -1, p.text});
        EXPECT_EQ(got, c.pieces) << c.name;
    }
}

TEST(SpeechText, ModeStringsSetTheVoice) {
    Voice v;
    parse_speech_text("\x1b[6N \x1b[9a \x1b[135r .  ", v);
    EXPECT_EQ(v.intonation, 6);
    EXPECT_FALSE(v.flat);
    EXPECT_EQ(v.attenuation, 9);
    EXPECT_EQ(v.rate_wpm, 135);
    parse_speech_text("\x1b[3F . \x1b[99a\x1b[5r", v);
    EXPECT_TRUE(v.flat);
    EXPECT_EQ(v.attenuation, 9);  // at most 9
    EXPECT_EQ(v.rate_wpm, 80);    // at least 80
    EXPECT_EQ(xml_escape("<mark name=\"1\"/> & 'x'"),
              "&lt;mark name=&quot;1&quot;/&gt; &amp; &apos;x&apos;");
}

// Collects what an engine produces.
struct Collect : SpeechSink {
    std::vector<int16_t> samples;
    std::vector<std::pair<uint16_t, uint64_t>> marks;
    bool audio(const int16_t* s, size_t n) override {
        samples.insert(samples.end(), s, s + n);
        return true;
    }
    void mark(uint16_t i, uint64_t at) override { marks.push_back({i, at}); }
};

// The one test of the real synthesiser: every mark of a sentence arrives, in order, inside the
// audio; the marks survive sentence ends; the audio fits the telephone band at 8 kHz; and the
// daemon reports each word as the line plays it.
// A line that sends packets is handed its speech ahead of play: always the lead, and once it
// needs more, a block beyond it at once, so a second of speech takes a handful of hand-overs
// (20 ms at a time without a block); every sample arrives once and in order.
TEST(SpeechPlaybackTest, TheLineIsHandedItsSpeechInBlocksAhead) {
    struct Line : PlaybackListener {
        std::vector<int16_t> got;
        int handovers = 0;
        void played(const int16_t* s, size_t n) override {
            got.insert(got.end(), s, s + n);
            ++handovers;
        }
        void reached(const SpeechMark&) override {}
        void finished(bool) override {}
    };
    std::vector<int16_t> whole;
    {
        struct Keep : SpeechSink {
            std::vector<int16_t>* out;
            bool audio(const int16_t* s, size_t n) override {
                out->insert(out->end(), s, s + n);
                return true;
            }
            void mark(uint16_t, uint64_t) override {}
        } keep;
        keep.out = &whole;
        Utterance u;
        u.pieces.push_back({false, 0, std::string(100, 'a')});
        ToneEngine().speak(u, keep);
    }
    ASSERT_EQ(whole.size(), 8000u);  // a second; the line gets all but its first sample, a
    const size_t total = whole.size() - 1;  // leading silence dropped
    std::vector<int16_t> first_got;
    struct Case {
        int block_ms, most_handovers, fewest_handovers;
    };
    for (Case c : {Case{160, 8, 5}, Case{0, 55, 45}}) {
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        SpeechPlayback playback(std::make_unique<ToneEngine>(), wake);
        Utterance u;
        u.pieces.push_back({false, 0, std::string(100, 'a')});
        playback.speak(u, 0);
        Line line;
        // The whole text synthesised and taken in before play begins (nothing is handed at 0).
        for (int i = 0; i < 200 && !playback.synth_idle(); ++i) {
            pollfd p{wake, POLLIN, 0};
            uint64_t signals;
            if (::poll(&p, 1, 50) > 0 && ::read(wake, &signals, sizeof signals) < 0) break;
            playback.run(0, line, 0, 0);
        }
        ASSERT_TRUE(line.got.empty());
        int64_t now = 0;
        for (int step = 0; step < 2000 && playback.active(); ++step) {
            playback.run(now, line, 20, c.block_ms);
            // The line holds what plays in the next 20 ms, or the rest of the speech.
            EXPECT_GE(line.got.size(), std::min<size_t>(total, size_t(now + 20) * 8)) << now;
            const int64_t next = playback.deadline(true, 20);
            now = std::max(now + 1, next);
        }
        EXPECT_FALSE(playback.active());
        EXPECT_EQ(line.got.size(), total) << c.block_ms;
        if (first_got.empty()) first_got = line.got;
        EXPECT_EQ(line.got, first_got) << c.block_ms;  // the same audio, however it was handed
        EXPECT_LE(line.handovers, c.most_handovers) << c.block_ms;
        EXPECT_GE(line.handovers, c.fewest_handovers) << c.block_ms;
        ::close(wake);
    }
}

TEST(Espeak, MarksAudioAndTheDaemon) {
    std::string error;
    auto engine = make_espeak_engine(&error);
    ASSERT_NE(engine, nullptr) << error;
    Voice v;
    Utterance u = parse_speech_text(
        "\x1b[1i\x1b[2iThank \x1b[3iyou. \x1b[4ivery \x1b[5imuch <b>&amp; \x01" "5R.  ", v);
    Collect got;
    ASSERT_TRUE(engine->speak(u, got));
    ASSERT_EQ(got.marks.size(), 5u);
    for (size_t i = 0; i < got.marks.size(); ++i) {
        EXPECT_EQ(got.marks[i].first, i + 1);
        if (i) {
            EXPECT_GE(got.marks[i].second, got.marks[i - 1].second);
        }
        EXPECT_LT(got.marks[i].second, got.samples.size());
    }
    EXPECT_GT(got.marks[4].second, got.marks[1].second + LINE_RATE / 4);  // words take time
    // About a second or two of speech, not silence.
    EXPECT_GT(got.samples.size(), static_cast<size_t>(LINE_RATE));
    EXPECT_LT(got.samples.size(), static_cast<size_t>(LINE_RATE * 6));
    double energy = 0;
    for (int16_t s : got.samples) energy += double(s) * s;
    EXPECT_GT(std::sqrt(energy / got.samples.size()), 300.0);

    Harness h(std::move(engine));
    h.open_driver();
    int64_t start = h.daemon->now_ms();
    EXPECT_EQ(h.speak_and_wait("\x1b[1i" + marked({"Thank", "you", "very", "much"}, 2) + ". .  "),
              ST_AGAIN);
    std::lock_guard<std::mutex> l(h.seen.m);
    EXPECT_EQ(h.seen.progress, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(h.seen.finished, 1);
    // Playback follows the line's clock: the speech took its own length in virtual time.
    EXPECT_GT(h.daemon->now_ms() - start, 700);
}

}  // namespace
}  // namespace sonakern::testing
