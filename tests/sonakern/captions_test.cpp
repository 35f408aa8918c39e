// Captions of the far end's voice: where phrases are found in what the line hears (speech, and
// what must never be captioned: silence, line noise, keypad tones, the line's own echo), the text
// made fit to show, the model folder checked before the runtime sees it, the WAV files a far end
// plays, and the whole path on the simulated line with the real model: the far end says a
// sentence and the program reads its words, partial while it talks and final after.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "harness.h"
#include "sonakern/caption_model.h"
#include "sonakern/captions.h"
#include "sonakern/far_voice.h"

namespace sonakern::testing {
namespace {

// A recogniser that says how long each phrase it was given is, so that tests see where the
// captioner cut the audio and how often it asked.
class MeasuringRecognizer : public Recognizer {
public:
    explicit MeasuringRecognizer(std::atomic<int>& calls) : calls_(calls) {}
    std::string recognize(const float*, size_t n) override {
        ++calls_;
        return "heard " + std::to_string(n * 1000 / CAPTION_RATE / 100) + " tenths";
    }
    std::string name() const override { return "measuring"; }

private:
    std::atomic<int>& calls_;
};

struct Report {
    uint16_t phrase;
    std::string text;
    bool final;
};

// Feeds audio through a captioner in 20 ms frames, then a second of silence, and returns what it
// reported. Each frame waits until the one before has been taken, as on a line, where frames come
// no faster than they are heard.
std::vector<Report> caption(const std::vector<int16_t>& heard, const std::vector<int16_t>& sent, int* calls = nullptr) {
    std::atomic<int> n{0};
    std::mutex m;
    std::vector<Report> reports;
    Captioner c(std::make_unique<MeasuringRecognizer>(n), [&](uint64_t, uint16_t p, const std::string& t, bool f) {
        std::lock_guard<std::mutex> l(m);
        reports.push_back({p, t, f});
    });
    c.start_call();
    std::vector<int16_t> all = heard;
    all.resize(all.size() + CAPTION_RATE, 0);
    for (size_t at = 0; at + CAPTION_FRAME <= all.size(); at += CAPTION_FRAME) {
        c.feed(all.data() + at, at + CAPTION_FRAME <= sent.size() ? sent.data() + at : nullptr, CAPTION_FRAME);
        c.drain();
    }
    if (calls) *calls = n;
    std::lock_guard<std::mutex> l(m);
    return reports;
}

std::vector<int16_t> speech(const std::string& text) {
    std::vector<int16_t> audio;
    std::string error;
    EXPECT_TRUE(synthesize_far_voice(text, FAR_VOICE_DEFAULT, audio, &error)) << error;
    return audio;
}

std::vector<int16_t> tone(double f1, double f2, int ms, double level = 8000) {
    std::vector<int16_t> s(size_t(ms) * 8);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(level * 0.5 * (std::sin(2 * M_PI * f1 * i / 8000) + std::sin(2 * M_PI * f2 * i / 8000)));
    return s;
}

std::vector<int16_t> noise(int ms, double rms, unsigned seed = 7) {
    std::mt19937 g(seed);
    std::normal_distribution<double> d(0, rms);
    std::vector<int16_t> s(size_t(ms) * 8);
    for (auto& x : s) x = int16_t(std::clamp(d(g), -32768.0, 32767.0));
    return s;
}

std::vector<int16_t> operator+(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Captions, ASpokenSentenceIsOnePhraseWithPartialTextWhileItLastsAndOneFinal) {
    const std::vector<int16_t> said = speech("the quick brown fox jumps over the lazy dog near the river bank");
    ASSERT_GT(said.size(), size_t(2 * CAPTION_RATE));
    int calls = 0;
    const auto reports = caption(said, {}, &calls);
    ASSERT_GE(reports.size(), 2u);
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_FALSE(reports[i].final) << i;
        EXPECT_EQ(reports[i].phrase, 1) << i;
    }
    EXPECT_TRUE(reports.back().final);
    EXPECT_EQ(reports.back().phrase, 1);
    // The final phrase holds the whole sentence, without the pause that ended it.
    const double seconds = double(said.size()) / CAPTION_RATE;
    const int tenths = std::atoi(reports.back().text.c_str() + 6);
    EXPECT_NEAR(tenths / 10.0, seconds, 0.8) << reports.back().text;
    EXPECT_EQ(calls, int(reports.size()));
}

TEST(Captions, TwoSentencesWithAPauseAreTwoPhrases) {
    const auto reports = caption(speech("good morning to you") + std::vector<int16_t>(CAPTION_RATE, 0) +
                                 speech("how are you today"), {});
    std::vector<uint16_t> finals;
    for (const auto& r : reports)
        if (r.final) finals.push_back(r.phrase);
    EXPECT_EQ(finals, (std::vector<uint16_t>{1, 2}));
}

// What is not a voice starts no phrase, so the recogniser never hears it (a recogniser may
// write text into silence).
TEST(Captions, SilenceNoiseKeysAndTonesAreNeverCaptioned) {
    const struct {
        const char* name;
        std::vector<int16_t> heard;
    } cases[] = {
        {"silence", std::vector<int16_t>(5 * CAPTION_RATE, 0)},
        {"quiet line noise", noise(5000, 120)},
        {"loud hiss", noise(5000, 3000)},
        {"keypad keys", tone(697, 1209, 100) + std::vector<int16_t>(800, 0) + tone(852, 1477, 100) +
                            std::vector<int16_t>(800, 0) + tone(941, 1336, 300)},
        {"dial tone", tone(350, 440, 3000)},
        {"busy tone", tone(480, 620, 500) + std::vector<int16_t>(4000, 0) + tone(480, 620, 500)},
        {"a click", noise(40, 8000)},
    };
    for (const auto& c : cases) {
        int calls = 0;
        EXPECT_TRUE(caption(c.heard, {}, &calls).empty()) << c.name;
        EXPECT_EQ(calls, 0) << c.name;
    }
}

// The line's own speech coming back (a far end or a network that echoes) is not the far end:
// quieter than what was sent, while it was sent, it is no phrase. The far end talking over it,
// louder than any echo, still is.
TEST(Captions, TheLinesOwnEchoIsNotCaptionedButAVoiceOverItIs) {
    const std::vector<int16_t> mine = speech("this is what the program said to the other person");
    std::vector<int16_t> echo(mine.size() + 320, 0);
    for (size_t i = 0; i < mine.size(); ++i) echo[i + 320] = int16_t(mine[i] / 3);
    int calls = 0;
    EXPECT_TRUE(caption(echo, mine, &calls).empty());
    EXPECT_EQ(calls, 0);

    std::vector<int16_t> theirs = speech("i can hear you very well thank you");
    std::vector<int16_t> over = echo;
    for (size_t i = 0; i < theirs.size() && i < over.size(); ++i)
        over[i] = int16_t(std::clamp(int(over[i]) + int(theirs[i]) * 2, -32768, 32767));
    const auto reports = caption(over, mine);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().final);
}

TEST(Captions, TheRecognisersTextIsMadeFitToShow) {
    const struct {
        const char* raw;
        const char* shown;
    } cases[] = {
        {" Hello there.", "Hello there."},
        {"  Hello,   how are you?  ", "Hello, how are you?"},
        {" [BLANK_AUDIO]", ""},
        {" (upbeat music)", ""},
        {" [Music] Well hello.", "Well hello."},
        {" ...", ""},
        {" \xe2\x99\xaa", ""},
        {"line\x1b[2Jbreak\x07", "line"},
        {"tab\tand\nnew line", "tab and new line"},
        {"caf\xc3\xa9 au lait", "caf\xc3\xa9 au lait"},
    };
    for (const auto& c : cases) EXPECT_EQ(caption_text(c.raw, 600), c.shown) << c.raw;
    // Cut at a word, never inside a character.
    EXPECT_EQ(caption_text("one two three", 9), "one two");
    EXPECT_EQ(caption_text("\xc3\xa9\xc3\xa9\xc3\xa9", 3), "\xc3\xa9");
}

// ---------------------------------------------------------------------------- the model folder

class ModelFolder : public ::testing::Test {
public:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("zoravox-model-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string& name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }
    // A small model of the right shape: ir_version, a graph field, a tokens file, the stamp.
    void write_model(const std::string& encoder = std::string("\x08\x07\x3a\x03\x0a\x01\x78", 7)) {
        write("e.onnx", encoder);
        write("d.onnx", std::string("\x08\x07\x3a\x02\x0a\x00", 6));
        write("t.txt", "ISE= 0\nIiM= 1\n");
        stamp("format whisper\nname test\nencoder e.onnx " + std::to_string(encoder.size()) +
              "\ndecoder d.onnx 6\ntokens t.txt 14\n");
    }
    void stamp(const std::string& text) { write(CAPTION_MODEL_STAMP, text); }
    std::filesystem::path dir;
};

TEST_F(ModelFolder, AWellFormedFolderPasses) {
    write_model();
    CaptionModel m;
    std::string error;
    ASSERT_TRUE(check_caption_model(dir.string(), m, &error)) << error;
    EXPECT_EQ(m.name, "test");
    EXPECT_EQ(m.encoder.path, (dir / "e.onnx").string());
}

TEST_F(ModelFolder, WhatIsMissingOrDamagedIsFoundBeforeTheRuntimeSeesIt) {
    const struct {
        const char* name;
        std::function<void(ModelFolder&)> spoil;
        const char* says;
    } cases[] = {
        {"no stamp: set-up did not finish", [](ModelFolder& f) { std::filesystem::remove(f.dir / CAPTION_MODEL_STAMP); }, "not complete"},
        {"a truncated encoder", [](ModelFolder& f) { f.write("e.onnx", std::string("\x08\x07\x3a\x03", 4)); }, "damaged e.onnx"},
        {"a foreign encoder of the right size", [](ModelFolder& f) { f.write("e.onnx", "GIF89a!"); }, "damaged e.onnx"},
        {"an encoder that is a folder", [](ModelFolder& f) {
             std::filesystem::remove(f.dir / "e.onnx");
             std::filesystem::create_directory(f.dir / "e.onnx");
         }, "damaged e.onnx"},
        {"a link in place of a file", [](ModelFolder& f) {
             std::filesystem::remove(f.dir / "t.txt");
             std::filesystem::create_symlink("/etc/passwd", f.dir / "t.txt");
         }, "no t.txt"},
        {"garbage tokens", [](ModelFolder& f) { f.write("t.txt", "\x01\x02\x03\x04 x\nzzzzzzzz\n"); }, "damaged t.txt"},
        {"a file outside the folder", [](ModelFolder& f) {
             f.stamp("format whisper\nencoder ../e.onnx 7\ndecoder d.onnx 6\ntokens t.txt 14\n");
         }, "encoder line is damaged"},
        {"another kind of model", [](ModelFolder& f) {
             f.stamp("format transducer\nencoder e.onnx 7\ndecoder d.onnx 6\ntokens t.txt 14\n");
         }, "not a model"},
        {"a file not named", [](ModelFolder& f) { f.stamp("format whisper\nencoder e.onnx 7\ntokens t.txt 14\n"); }, "does not name"},
    };
    for (const auto& c : cases) {
        write_model();
        c.spoil(*this);
        CaptionModel m;
        std::string error;
        EXPECT_FALSE(check_caption_model(dir.string(), m, &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    CaptionModel m;
    std::string error;
    EXPECT_FALSE(check_caption_model((dir / "nowhere").string(), m, &error));
    EXPECT_NE(error.find("is not there"), std::string::npos) << error;
}

#ifdef ZOR_HAVE_SPEECH_RUNTIME
// The driver never loads a model that the runtime cannot take: it is tried by a process of its
// own first, and a damaged one leaves captions off with a line that says so.
TEST_F(ModelFolder, TheDriverStartsWithCaptionsOffWhenTheModelIsDamaged) {
    write_model();  // well formed at the top, and nothing the runtime can load
    const std::string log = (dir / "log").string();
    const std::string cmd = "ZOR_CAPTIONS=on ZOR_CAPTIONS_MODEL=" + dir.string() + " timeout -s INT 3 " +
                            ZOR_BINARY_DIR + "/bin/sonakern --foreground --engine tone --no-demo --socket " +
                            (dir / "run" / "s.sock").string() + " 2>" + log;
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    const int ended = std::system(cmd.c_str());  // by the timeout's interrupt
    (void)ended;
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("captions off: the captions model in " + dir.string() + " cannot be loaded"), std::string::npos) << said;
    EXPECT_NE(said.find("listening on"), std::string::npos) << said;
}
#endif

// ---------------------------------------------------------------------------- WAV files

std::string wav(int rate, int channels, int bits, const std::vector<int16_t>& samples, uint32_t data_size = 0) {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
        return s;
    };
    std::string data;
    for (int16_t s : samples) data += le(uint16_t(s), 2);
    return "RIFF" + le(uint32_t(36 + data.size()), 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(channels, 2) +
           le(rate, 4) + le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2) +
           "LIST" + le(4, 4) + "INFO" + "data" + le(data_size ? data_size : uint32_t(data.size()), 4) + data;
}

TEST(FarVoice, WavFilesOfTheLinesRatesAreRead) {
    const std::vector<int16_t> s{1, -2, 3, -4, 5, -6};
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        size_t samples;
    } cases[] = {
        {"8 kHz", wav(8000, 1, 16, s), true, 6},
        {"16 kHz", wav(16000, 1, 16, s), true, 6},
        {"a stream's data size", wav(8000, 1, 16, s, 0xFFFFFFFF), true, 6},
        {"stereo", wav(8000, 2, 16, s), false, 0},
        {"8-bit", wav(8000, 1, 8, s), false, 0},
        {"4 kHz", wav(4000, 1, 16, s), false, 0},
        {"not a WAV", "hello, this is text", false, 0},
        {"cut in its header", wav(8000, 1, 16, s).substr(0, 30), false, 0},
        {"empty", "", false, 0},
    };
    for (const auto& c : cases) {
        Wav w;
        std::string error;
        EXPECT_EQ(parse_wav(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), w, &error), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(w.samples.size(), c.samples) << c.name;
        }
    }
    // 16 kHz made the line's 8 kHz: half as many samples.
    EXPECT_NEAR(double(to_line_rate(std::vector<int16_t>(16000, 100), 16000).size()), 8000, 10);
}

// ---------------------------------------------------------------------------- with the model

#ifdef ZOR_HAVE_SPEECH_RUNTIME
std::string test_model() {
    if (const char* m = std::getenv("ZOR_CAPTIONS_TEST_MODEL")) return m;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::string base = cache && *cache ? cache : std::string(std::getenv("HOME")) + "/.cache";
    return base + "/zoravox/captions/whisper-tiny.en";
}

std::unique_ptr<Recognizer> load_test_model() {
    std::string error;
    auto r = load_recognizer(test_model(), &error);
    EXPECT_TRUE(r) << error << " (scripts/setup.sh fetches the test model)";
    return r;
}

std::string lower_words(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isalpha(static_cast<unsigned char>(c)) || c == ' ') out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// The whole driver: the far end says a sentence on the simulated line; the program reads the
// final phrase after it (and partial text while it talks, as the recogniser keeps up), and the far end's voice was reported as
// talking meanwhile. After the call nothing more is read.
TEST(CaptionsOnTheLine, WhatTheFarEndSaysIsReadAsCaptions) {
    auto model = load_test_model();
    ASSERT_TRUE(model);
    Harness h;
    h.daemon->set_recognizer(std::move(model));
    ScriptPhone& phone = h.connect_phone();
    h.open_driver();
    h.dial_out("5551234");
    phone.expect("RING");
    phone.send("ANSWER");
    ASSERT_EQ(h.detect(75, 70, 1, 1), RESULT_ANSWERED);
    h.init_line_events();
    ASSERT_EQ(h.call(REQ_HANDLER, LINE_ID, {LINE_VOICE, 2, 6, 0}), ST_OK);
    ASSERT_EQ(h.call(REQ_READ_CAPTION, LINE_ID), ST_OK);
    EXPECT_EQ(h.last.words[0], CAPTION_ON);

    phone.send("SAY the weather is lovely today and the garden looks beautiful");
    EXPECT_EQ(phone.line(), "OK");
    EXPECT_EQ(phone.expect("SAY START", 10000), "SAY START");
    std::vector<std::string> partials;
    std::string final_text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (final_text.empty() && std::chrono::steady_clock::now() < until) {
        h.idle_for(100);
        for (;;) {
            ASSERT_EQ(h.call(REQ_READ_CAPTION, LINE_ID), ST_OK);
            if (!(h.last.words[0] & CAPTION_TEXT)) break;
            EXPECT_EQ(h.last.words[1], 1);
            if (h.last.words[0] & CAPTION_FINAL) final_text = h.last.text;
            else partials.push_back(h.last.text);
        }
    }
    // Partial text depends on how fast the recogniser keeps up (virtual time runs ahead of it
    // here); the captioner's own test holds it to it.
    // The smallest model may miss a word of a synthetic voice; most of them come through.
    const std::string words = lower_words(final_text);
    int found = 0;
    for (const char* w : {"weather", "lovely", "today", "garden", "beautiful"}) found += words.find(w) != std::string::npos;
    EXPECT_GE(found, 4) << final_text;
    EXPECT_EQ(h.heard().voice, (std::vector<bool>{true, false}));

    phone.send("SAY this is said as the call ends");
    phone.expect("SAY START", 10000);
    phone.send("HANGUP");
    h.idle_for(3000);
    ASSERT_EQ(h.call(REQ_READ_CAPTION, LINE_ID), ST_OK);
    EXPECT_EQ(h.last.words[0], 0);
}
#endif

}  // namespace
}  // namespace sonakern::testing
