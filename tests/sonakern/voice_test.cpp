// The neural voice: the text cut into clauses with its marks, the network's tail of durations
// read back, the words' starts found in it, the voice folder checked before the runtime sees it,
// and, with the real voice, marks in order inside the audio at the words' sounds, an interruption
// that ends synthesis, the daemon reporting each word as the line plays it, and the driver's
// choice of voice with its one line.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "harness.h"
#include "sonakern/speech/speech_engine.h"
#include "sonakern/speech/voice_model.h"

namespace sonakern::testing {
namespace {

std::string words_of(const Clause& c) {
    std::string s;
    for (const ClauseWord& w : c.words) {
        if (!s.empty()) s += ' ';
        s += w.marked ? "[" + std::to_string(w.mark) + "]" + w.text : w.text;
    }
    return s + (c.end ? std::string(" |") + c.end : " |");
}

TEST(VoiceClauses, CutAtPunctuationWithTheMarksKept) {
    const struct {
        const char* text;
        std::vector<std::string> clauses;
    } cases[] = {
        {"\x1b[1iHello, \x1b[2ihow \x1b[3iare \x1b[4iyou?",
         {"[1]Hello, |,", "[2]how [3]are [4]you? |?"}},
        {"No marks here. Two sentences (\"quoted.\") end", {"No marks here. |.", "Two sentences (\"quoted.\") |.", "end |"}},
        // A long first clause is cut where a phrase begins, within its first seven words.
        {"The pharmacy on Brook Street closes at six. The bus is late and cold today, at last.",
         {"The pharmacy on Brook Street closes |", "at six. |.", "The bus is late and cold today, |,", "at last. |."}},
        {"Seven eight nine ten eleven twelve thirteen fourteen.", {"Seven eight nine ten eleven twelve |", "thirteen fourteen. |."}},
        {"\x1b[1i\x1b[2iword", {"[1] [2]word |"}},                // a mark before no word
        {"\x1b[7i", {"[7] |"}},                                   // nothing to say but a mark
        {"Go. b c d e f g h i j k l m n o",                       // cut for length
         {"Go. |.", "b c d e f g h i j k l m |", "n o |"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        Voice v;
        std::vector<std::string> got;
        for (const Clause& cl : split_clauses(parse_speech_text(c.text, v))) got.push_back(words_of(cl));
        EXPECT_EQ(got, c.clauses) << c.text;
    }
}

std::vector<float> tail_of(size_t audio, const std::vector<int>& ids, const std::vector<int>& frames) {
    std::vector<float> s(audio, 0.25f);
    for (int i : ids) s.push_back(float(i));
    for (int f : frames) s.push_back(float(f));
    s.push_back(float(ids.size()));
    s.push_back(1e9f);
    return s;
}

TEST(VoiceTail, DurationsAreReadBackAndPlaceEachWord) {
    // ^ _ h _ i _ ␠ _ y _ o _ u _ $ with their frames.
    const std::vector<int> ids{1, 0, 20, 0, 21, 0, 3, 0, 30, 0, 31, 0, 32, 0, 2};
    const std::vector<int> frames{2, 1, 5, 1, 6, 1, 3, 1, 4, 1, 4, 1, 4, 1, 5};
    const std::vector<float> s = tail_of(40 * 4, ids, frames);
    SynthTail t;
    ASSERT_TRUE(decode_tail(s.data(), s.size(), t));
    EXPECT_EQ(t.audio, 160u);
    EXPECT_EQ(t.ids, ids);
    EXPECT_EQ(t.frames, frames);
    // "hi" starts with its clause, "you" where the space before it does, at frame
    // 2+1+5+1+6+1 = 16; a word of no phonemes where the word before it started, one the
    // network never saw after the last it did.
    // Their first phonemes end (with their padding) at frames 9 and 25.
    std::vector<uint64_t> ends;
    EXPECT_EQ(word_starts({{20, 21}, {30, 31, 32}, {}, {99}}, t, 4, &ends), (std::vector<uint64_t>{0, 64, 64, 64}));
    EXPECT_EQ(ends, (std::vector<uint64_t>{36, 100, 64, 64}));

    const struct {
        const char* name;
        std::vector<float> s;
    } bad[] = {
        {"no marker", std::vector<float>(s.begin(), s.end() - 1)},
        {"more ids than samples", tail_of(0, {1, 2, 3}, {1, 2})},
        {"a fractional count", [] { auto v = tail_of(10, {1}, {1}); v[v.size() - 2] = 1.5f; return v; }()},
        {"a negative duration", tail_of(10, {1}, {-3})},
        {"nothing", {}},
    };
    for (const auto& b : bad) EXPECT_FALSE(decode_tail(b.s.data(), b.s.size(), t)) << b.name;
}

// ---------------------------------------------------------------------------- the folder

class VoiceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("zor-voice-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void put(const std::string& name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }
    // A folder whose files pass the checks: a protocol-buffer message with a graph field.
    std::string write_voice(const std::string& extra = "") {
        const std::string model = std::string("\x3a\x02\x08\x01", 4), tokens = "_ 0\n^ 1\n$ 2\n  3\n";
        put("model.onnx", model);
        put("tokens.txt", tokens);
        const std::string stamp = "format piper\nname rhasspy/piper-voices/en_US-test-medium\nespeak en-us\n"
                                  "rate 22050\nframe 256\nscales 0.667 1 0.8\nmodel model.onnx " +
                                  std::to_string(model.size()) + " x\ntokens tokens.txt " +
                                  std::to_string(tokens.size()) + " y\n" + extra;
        put(CAPTION_MODEL_STAMP, stamp);
        return stamp;
    }
    std::filesystem::path dir;
};

TEST_F(VoiceFolder, TheStampAndFilesAreCheckedBeforeTheRuntimeSeesThem) {
    write_voice();
    VoiceModel m;
    std::string error;
    ASSERT_TRUE(check_voice_model(dir.string(), m, &error)) << error;
    EXPECT_EQ(m.name, "en_US-test-medium");
    EXPECT_EQ(m.espeak, "en-us");
    EXPECT_EQ(m.frame, 256);

    const std::string good = write_voice();
    const struct {
        const char* name;
        std::string stamp;
        const char* says;
    } stamps[] = {
        {"another kind", "format whisper\n" + good.substr(good.find('\n') + 1), "not a voice"},
        {"no frame", [&] { auto s = good; s.erase(s.find("frame"), 10); return s; }(), "does not name all"},
        {"a path for a file", [&] { auto s = good; s.replace(s.find("model model.onnx"), 16, "model ../model.onnx"); return s; }(), "model line"},
        {"an odd phonemiser voice", [&] { auto s = good; s.replace(s.find("en-us"), 5, "en;rm"); return s; }(), "espeak line"},
        {"no length scale", [&] { auto s = good; s.replace(s.find("0.667 1 0.8"), 11, "0.667 0 0.8"); return s; }(), "scales line"},
        {"a path for a name", [&] { auto s = good; s.replace(s.find("en_US-test-medium"), 17, "x/.."); return s; }(), "name line"},
    };
    for (const auto& c : stamps) {
        VoiceModel v;
        EXPECT_FALSE(parse_voice_stamp(c.stamp, v, &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    put("model.onnx", "short");
    EXPECT_FALSE(check_voice_model(dir.string(), m, &error));
    EXPECT_NE(error.find("damaged model.onnx"), std::string::npos) << error;
    std::filesystem::remove(dir / CAPTION_MODEL_STAMP);
    EXPECT_FALSE(check_voice_model(dir.string(), m, &error));
    EXPECT_NE(error.find("not complete"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------- the real voice

#ifdef ZOR_HAVE_SPEECH_RUNTIME
std::string test_voice() {
    if (const char* v = std::getenv("ZOR_VOICE_TEST_MODEL")) return v;
    return voice_folder(DEFAULT_VOICE);
}

std::unique_ptr<SpeechEngine> load_test_voice() {
    std::string error;
    auto e = make_neural_engine(test_voice(), &error);
    EXPECT_TRUE(e) << error << " (scripts/setup.sh fetches the voice)";
    return e;
}

struct Collect : SpeechSink {
    std::vector<int16_t> samples;
    std::vector<std::pair<uint16_t, uint64_t>> marks;
    size_t stop_after = 0;  // samples, 0: never
    int calls_after_stop = 0;
    bool stopped() override { return stop_after && samples.size() >= stop_after; }
    bool audio(const int16_t* s, size_t n) override {
        if (stop_after && samples.size() >= stop_after) {
            ++calls_after_stop;
            return false;
        }
        samples.insert(samples.end(), s, s + n);
        return !(stop_after && samples.size() >= stop_after);
    }
    void mark(uint16_t i, uint64_t at) override { marks.push_back({i, at}); }
};

double rms(const std::vector<int16_t>& s, uint64_t from, uint64_t to) {
    double e = 0;
    to = std::min<uint64_t>(to, s.size());
    for (uint64_t i = from; i < to; ++i) e += double(s[i]) * s[i];
    return to > from ? std::sqrt(e / double(to - from)) : 0;
}

// Every mark arrives in order inside the audio, each where its word's sound begins (quiet just
// before a word after a pause, speech just after every mark); the rate request changes the
// length; a stop ends synthesis at the next clause.
TEST(NeuralVoice, MarksFallOnTheWordsAndAStopEndsIt) {
    auto engine = load_test_voice();
    if (!engine) return;
    Voice v;
    const std::string text = "\x1b[1iHello, \x1b[2ithis \x1b[3iis \x1b[4ia \x1b[5itest. \x1b[6iThank \x1b[7iyou.";
    Utterance u = parse_speech_text(text, v);
    Collect got;
    ASSERT_TRUE(engine->speak(u, got));
    ASSERT_EQ(got.marks.size(), 7u);
    const double loud = rms(got.samples, 0, got.samples.size());
    for (size_t i = 0; i < got.marks.size(); ++i) {
        EXPECT_EQ(got.marks[i].first, i + 1);
        if (i) {
            EXPECT_GT(got.marks[i].second, got.marks[i - 1].second + LINE_RATE / 20) << i;
        }
        EXPECT_LT(got.marks[i].second, got.samples.size());
        // Speech within the word's first 150 ms (a weak "a" and the closure of a "t" included).
        EXPECT_GT(rms(got.samples, got.marks[i].second, got.marks[i].second + LINE_RATE * 15 / 100), loud / 4) << i << " of " << loud;
    }
    // After "Hello," and "test." the voice pauses: quiet just before the next word.
    for (size_t i : {1u, 5u}) {
        const uint64_t at = got.marks[i].second;
        EXPECT_LT(rms(got.samples, at - LINE_RATE / 25, at), 0.5 * rms(got.samples, at, at + LINE_RATE / 10)) << i;
    }
    EXPECT_GT(got.samples.size(), size_t(LINE_RATE * 3 / 2));
    EXPECT_LT(got.samples.size(), size_t(LINE_RATE * 6));

    Voice fast;
    fast.rate_wpm = 320;
    Utterance quick = parse_speech_text(text, fast);
    quick.voice = fast;
    Collect faster;
    ASSERT_TRUE(engine->speak(quick, faster));
    EXPECT_LT(faster.samples.size(), got.samples.size() * 3 / 4);

    Collect stopped;
    stopped.stop_after = 1;  // stop at the first clause's audio
    ASSERT_TRUE(engine->speak(u, stopped));
    EXPECT_EQ(stopped.calls_after_stop, 0);
    EXPECT_LT(stopped.samples.size(), got.samples.size() / 2);
    EXPECT_LE(stopped.marks.size(), 2u);
}

// The daemon reports each word as the line plays it, with the neural voice as with espeak-ng.
TEST(NeuralVoice, TheDaemonReportsEachWordAsItIsPlayed) {
    auto engine = load_test_voice();
    if (!engine) return;
    Harness h(std::move(engine));
    h.open_driver();
    const int64_t start = h.daemon->now_ms();
    EXPECT_EQ(h.speak_and_wait("\x1b[1i" + marked({"Thank", "you", "very", "much"}, 2) + ".  "), ST_AGAIN);
    std::lock_guard<std::mutex> l(h.seen.m);
    EXPECT_EQ(h.seen.progress, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(h.seen.finished, 1);
    EXPECT_GT(h.daemon->now_ms() - start, 700);
}

// What the driver says on standard error until it listens (it is then interrupted).
std::string driver_start_lines(const std::string& voice, const std::string& cache, const std::string& socket) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("ZOR_CAPTIONS", "off", 1);
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        ::setenv("ZOR_VOICE", voice.c_str(), 1);
        const std::string program = std::string(ZOR_BINARY_DIR) + "/bin/sonakern";
        ::execl(program.c_str(), "sonakern", "--foreground", "--no-demo", "--socket", socket.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    pollfd p{out[0], POLLIN, 0};
    while (said.find("listening on") == std::string::npos && ::poll(&p, 1, 60'000) > 0) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        said.append(buf, size_t(n));
    }
    ::kill(pid, SIGINT);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    return said;
}

// The driver's voice: the neural one when it is there, espeak-ng with one line saying why when
// the named voice is missing or damaged, and a damaged voice never takes the driver down.
TEST_F(VoiceFolder, TheDriverSaysWhichVoiceAndFallsBackToEspeak) {
    write_voice();
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    std::filesystem::create_directories(dir / "cache" / "zoravox" / "voices");
    const std::string real = test_voice();
    std::filesystem::create_directory_symlink(real, dir / "cache" / "zoravox" / "voices" / "real");
    // A voice whose files pass every check and that the runtime cannot load.
    const auto broken = dir / "cache" / "zoravox" / "voices" / "broken";
    std::filesystem::create_directories(broken);
    for (const char* f : {"model.onnx", "tokens.txt", CAPTION_MODEL_STAMP})
        std::filesystem::rename(dir / f, broken / f);
    const struct {
        const char* voice;
        std::string says;
    } cases[] = {
        {"real", "voice: " + std::filesystem::path(real).filename().string() + " (neural)"},
        {"espeak", "voice: espeak-ng\n"},
        {"missing", "voice: espeak-ng (the voice in " + (dir / "cache/zoravox/voices/missing").string() + " is not there"},
        {"broken", "voice: espeak-ng (the voice in " + broken.string() + " cannot be used by the speech runtime)"},
        {"../real", "voice: espeak-ng (ZOR_VOICE names no voice"},
    };
    for (const auto& c : cases) {
        const std::string said = driver_start_lines(c.voice, (dir / "cache").string(), (dir / "run" / "s.sock").string());
        EXPECT_NE(said.find(c.says), std::string::npos) << c.voice << ":\n" << said;
        EXPECT_NE(said.find("listening on"), std::string::npos) << c.voice << ":\n" << said;
    }
}
#endif

}  // namespace
}  // namespace sonakern::testing
