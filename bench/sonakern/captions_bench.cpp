// Figures of the captions: word error rate on a fixed set of sentences in voices unlike the
// program's, passed through the telephone line (8 kHz, G.711 u-law), with the same sentences
// before the line as the baseline; how soon a word spoken appears as partial text and a phrase
// as its final text, against the far end's audio; CPU per captioned call against the same call
// without captions; the driver's memory with the model against without; and a long call
// (15 minutes in the full run) with memory sampled as it goes and every phrase accounted for.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../bench_support.h"
#include "sonakern/speech/caption_model.h"
#include "sonakern/speech/captions.h"
#include "sonakern/speech/far_voice.h"
#include "sonakern/protocol.h"
#include "sonakern/media/rtp.h"
#include "sonakern/speech/speech_engine.h"

using namespace sonakern;

namespace {

std::string cache_folder(const std::string& model) {
    const char* x = std::getenv("XDG_CACHE_HOME");
    const std::string base = x && *x ? x : std::string(std::getenv("HOME")) + "/.cache";
    return base + "/zoravox/captions/" + model;
}

std::vector<std::string> sentences() {
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/bench/sonakern/caption_sentences.txt");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

// A number in words, as the sentences write it (the recogniser writes "20", they "twenty").
std::vector<std::string> number_words(int n) {
    static const char* ones[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
                                 "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
                                 "seventeen", "eighteen", "nineteen"};
    static const char* tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
    if (n < 20) return {ones[n]};
    if (n < 100) {
        std::vector<std::string> w{tens[n / 10]};
        if (n % 10) w.push_back(ones[n % 10]);
        return w;
    }
    std::vector<std::string> w{ones[n / 100], "hundred"};
    if (n % 100)
        for (auto& x : number_words(n % 100)) w.push_back(x);
    return w;
}

// The words of a text for scoring: lower case, no punctuation, numbers as words.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> w;
    std::string cur;
    auto end_word = [&] {
        if (cur.empty()) return;
        const bool digits = cur.find_first_not_of("0123456789") == std::string::npos;
        if (digits && cur.size() <= 3) {
            for (auto& x : number_words(std::atoi(cur.c_str()))) w.push_back(x);
        } else {
            w.push_back(cur);
        }
        cur.clear();
    };
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            if (c != '\'') cur.push_back(char(std::tolower(static_cast<unsigned char>(c))));
        } else {
            end_word();
        }
    }
    end_word();
    return w;
}

// Edit distance between the reference's words and the hypothesis's.
size_t word_errors(const std::vector<std::string>& ref, const std::vector<std::string>& hyp) {
    std::vector<size_t> prev(hyp.size() + 1), cur(hyp.size() + 1);
    for (size_t j = 0; j <= hyp.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= ref.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= hyp.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[hyp.size()];
}

// What the telephone line does to the far end's voice: 8 kHz and G.711 u-law both ways.
std::vector<int16_t> over_the_line(const std::vector<int16_t>& s) {
    std::vector<uint8_t> coded(s.size());
    std::vector<int16_t> back(s.size());
    g711_encode(0, s.data(), s.size(), coded.data());
    g711_decode(0, coded.data(), coded.size(), back.data());
    return back;
}

std::vector<float> floats(const std::vector<int16_t>& s) {
    std::vector<float> f(s.size());
    for (size_t i = 0; i < s.size(); ++i) f[i] = float(s[i]) / 32768.0f;
    return f;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rss_kb(pid_t pid = 0) {
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// ---------------------------------------------------------------------------- accuracy

bool far_speech(const std::string& text, const std::string& voice, std::vector<int16_t>& out, std::string* error);

struct Accuracy {
    size_t words = 0, errors = 0;
    double rate() const { return words ? 100.0 * double(errors) / double(words) : -1; }
};

Accuracy accuracy(Recognizer& r, const std::vector<std::string>& said, const std::string& voice, bool line,
                  bool show) {
    Accuracy a;
    for (const auto& s : said) {
        std::vector<int16_t> audio;
        std::string error;
        if (!far_speech(s, voice, audio, &error)) {
            std::fprintf(stderr, "captions-bench: %s\n", error.c_str());
            continue;
        }
        if (line) audio = over_the_line(audio);
        const std::vector<float> f = floats(audio);
        const std::string heard = caption_text(r.recognize(f.data(), f.size()), CAPTION_TEXT_MAX);
        const auto ref = words_of(s), hyp = words_of(heard);
        const size_t e = word_errors(ref, hyp);
        if (show && e) std::printf("   %s -> %s\n", s.c_str(), heard.c_str());
        a.words += ref.size();
        a.errors += e;
    }
    return a;
}

// ---------------------------------------------------------------------------- latency

// A sentence as the far end says it, with where each word's sound ends (from the synthesiser's
// marks: a word ends where its sound falls quiet before the next begins).
struct Spoken {
    std::vector<std::string> words;
    std::vector<size_t> word_end;
    std::vector<int16_t> audio;
};

class Collect : public SpeechSink {
public:
    bool audio(const int16_t* s, size_t n) override {
        samples.insert(samples.end(), s, s + n);
        return true;
    }
    void mark(uint16_t index, uint64_t sample) override { marks.push_back({index, sample}); }
    std::vector<int16_t> samples;
    std::vector<std::pair<uint16_t, uint64_t>> marks;
};

Spoken speak_marked(SpeechEngine& engine, const std::string& sentence) {
    Spoken sp;
    sp.words = words_of(sentence);
    std::string text;
    for (size_t i = 0; i < sp.words.size(); ++i) text += "\x1b[" + std::to_string(i + 1) + "i" + sp.words[i] + " ";
    Voice v;
    Utterance u = parse_speech_text(text, v);
    Collect c;
    engine.speak(u, c);
    sp.audio = c.samples;
    auto loud = [&](size_t i) { return std::abs(int(sp.audio[i])) > 300; };
    for (size_t w = 0; w < c.marks.size(); ++w) {
        size_t end = w + 1 < c.marks.size() ? size_t(c.marks[w + 1].second) : sp.audio.size();
        const size_t begin = size_t(c.marks[w].second);
        while (end > begin + 1 && !loud(end - 1)) --end;
        sp.word_end.push_back(end);
    }
    return sp;
}

// The far end's speech of a text in a voice: "piper:NAME" is a neural voice that set-up fetched
// (unlike the program's own), anything else an espeak-ng voice.
bool far_speech(const std::string& text, const std::string& voice, std::vector<int16_t>& out, std::string* error) {
    if (voice.rfind("piper:", 0) != 0) return synthesize_far_voice(text, voice, out, error);
    static std::map<std::string, std::unique_ptr<SpeechEngine>> engines;
    auto& engine = engines[voice];
    if (!engine) {
        const char* x = std::getenv("XDG_CACHE_HOME");
        const std::string base = x && *x ? x : std::string(std::getenv("HOME")) + "/.cache";
        engine = make_neural_engine(base + "/zoravox/voices/" + voice.substr(6), error);
        if (!engine) return false;
    }
    Voice v;
    Collect c;
    if (!engine->speak(parse_speech_text(text, v), c)) return false;
    out = c.samples;
    return true;
}

struct Timing {
    std::vector<double> word_ms;    // a word's end to the first report that holds it
    std::vector<double> phrase_ms;  // the phrase's end to its final text
    size_t reported = 0, words = 0;
};

// Feeds the sentences as a line does, in 20 ms frames at the line's pace, each followed by a
// pause, and times the reports against the audio.
void time_reports(Recognizer* r, const std::vector<Spoken>& said, Timing& t) {
    struct Report {
        bench::Clock::time_point at;
        std::string text;
        bool final;
    };
    std::mutex m;
    std::vector<Report> reports;
    Captioner cap(std::unique_ptr<Recognizer>(r), [&](uint64_t, uint16_t, const std::string& text, bool final) {
        std::lock_guard<std::mutex> l(m);
        reports.push_back({bench::Clock::now(), text, final});
    });
    cap.start_call();
    for (const Spoken& sp : said) {
        {
            std::lock_guard<std::mutex> l(m);
            reports.clear();
        }
        std::vector<int16_t> audio = sp.audio;
        audio.resize(audio.size() + 2 * CAPTION_RATE, 0);
        const auto start = bench::Clock::now();
        for (size_t at = 0; at + CAPTION_FRAME <= audio.size(); at += CAPTION_FRAME) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(at * 1'000'000 / CAPTION_RATE));
            cap.feed(audio.data() + at, nullptr, CAPTION_FRAME);
        }
        cap.drain();
        auto fed_at = [&](size_t sample) { return start + std::chrono::microseconds(sample * 1'000'000 / CAPTION_RATE); };
        std::lock_guard<std::mutex> l(m);
        t.words += sp.words.size();
        // Each word: the first report whose words, in order, reach it.
        for (size_t w = 0; w < sp.words.size(); ++w) {
            for (const Report& rep : reports) {
                const auto hyp = words_of(rep.text);
                if (std::find(hyp.begin(), hyp.end(), sp.words[w]) == hyp.end()) continue;
                t.word_ms.push_back(std::chrono::duration<double, std::milli>(rep.at - fed_at(sp.word_end[w])).count());
                ++t.reported;
                break;
            }
        }
        for (const Report& rep : reports)
            if (rep.final)
                t.phrase_ms.push_back(std::chrono::duration<double, std::milli>(rep.at - fed_at(sp.word_end.back())).count());
    }
    (void)cap.recognizer_name();
}

// ---------------------------------------------------------------------------- a long call

struct CallFigures {
    double audio_s = 0, cpu_s = 0;
    size_t phrases_said = 0, finals = 0;
    long rss_first = 0, rss_last = 0, rss_max = 0;
};

// A call of `minutes`: the far end talks (sentences), pauses, keys, goes quiet, over a line
// with a little noise; fed as fast as the captioner takes it, one frame at a time.
CallFigures long_call(std::unique_ptr<Recognizer> r, const std::vector<std::vector<int16_t>>& voice, int minutes) {
    CallFigures f;
    std::atomic<size_t> finals{0};
    Captioner cap(std::move(r), [&](uint64_t, uint16_t, const std::string&, bool final) {
        if (final) ++finals;
    });
    cap.start_call();
    std::mt19937 g(11);
    std::normal_distribution<double> hiss(0, 40);
    const size_t total = size_t(minutes) * 60 * CAPTION_RATE;
    size_t fed = 0, next_sample_rss = 0;
    const double cpu0 = cpu_seconds();
    size_t n = 0;
    while (fed < total) {
        std::vector<int16_t> part = voice[n++ % voice.size()];
        ++f.phrases_said;
        part.resize(part.size() + size_t(1.5 * CAPTION_RATE), 0);  // a pause after each sentence
        if (n % 7 == 0) part.resize(part.size() + 20 * CAPTION_RATE, 0);  // the user types a reply
        for (auto& s : part) s = int16_t(std::clamp(int(s) + int(hiss(g)), -32768, 32767));
        for (size_t at = 0; at + CAPTION_FRAME <= part.size(); at += CAPTION_FRAME) {
            cap.feed(part.data() + at, nullptr, CAPTION_FRAME);
            cap.drain();
        }
        fed += part.size();
        if (fed >= next_sample_rss) {
            const long rss = rss_kb();
            if (!f.rss_first && fed >= size_t(60) * CAPTION_RATE) f.rss_first = rss;
            f.rss_last = rss;
            f.rss_max = std::max(f.rss_max, rss);
            if (std::getenv("ZOR_BENCH_RSS")) std::printf("    %zu s: %ld kB\n", fed / CAPTION_RATE, rss);
            next_sample_rss += 60 * CAPTION_RATE;
        }
    }
    cap.drain();
    f.cpu_s = cpu_seconds() - cpu0;
    f.audio_s = double(fed) / CAPTION_RATE;
    f.finals = finals;
    return f;
}

// The long call in a process of its own, started before this one has any thread, so that its
// memory is the captioner's and the model's alone (the driver's own part is measured beside it).
CallFigures call_in_child(const std::string& model, const std::vector<std::string>& said,
                          const std::vector<std::string>& voices, int minutes, bool captions) {
    int p[2];
    CallFigures f;
    if (::pipe(p) != 0) return f;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        std::string error;
        std::vector<std::vector<int16_t>> voice;
        for (size_t i = 0; i < std::min<size_t>(said.size(), 10); ++i) {
            std::vector<int16_t> a;
            far_speech(said[i], voices[i % voices.size()], a, &error);
            voice.push_back(over_the_line(a));
        }
        std::unique_ptr<Recognizer> r;
        if (captions) r = load_recognizer(model, &error);
        const CallFigures got = long_call(std::move(r), voice, minutes);
        ssize_t w = ::write(p[1], &got, sizeof got);
        (void)w;
        ::_exit(0);
    }
    ::close(p[1]);
    ssize_t n = ::read(p[0], &f, sizeof f);
    (void)n;
    ::close(p[0]);
    ::waitpid(pid, nullptr, 0);
    return f;
}

// The real driver's memory, started with captions on or off, once it has loaded what it loads.
long driver_rss(bool captions, const std::string& model) {
    char dir[] = "/tmp/zoravox-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 0;
    const std::string socket = std::string(dir) + "/s.sock", log = std::string(dir) + "/log";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("ZOR_CAPTIONS", captions ? "on" : "off", 1);
        ::setenv("ZOR_CAPTIONS_MODEL", model.c_str(), 1);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        const std::string program = std::string(ZOR_BINARY_DIR) + "/bin/sonakern";
        ::execl(program.c_str(), "sonakern", "--foreground", "--engine", "espeak", "--no-demo", "--socket",
                socket.c_str(), "--verbose", nullptr);
        ::_exit(127);
    }
    // Up when it listens; with captions, once the model is in ("captions by ...").
    long rss = 0;
    for (int i = 0; i < 600; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(log);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (said.find("listening on") != std::string::npos && (!captions || said.find("captions by") != std::string::npos)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            rss = rss_kb(pid);
            break;
        }
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(dir);
    return rss;
}

// ZOR_BENCH_PARTS names the parts to run (accuracy, latency, call, memory); all by default.
bool part(const char* name) {
    const char* parts = std::getenv("ZOR_BENCH_PARTS");
    return !parts || !*parts || std::strstr(parts, name) != nullptr;
}

// ZOR_BENCH_VOICES: the far end's voices, comma-separated espeak-ng voice names.
std::vector<std::string> far_voices() {
    const char* set = std::getenv("ZOR_BENCH_VOICES");
    std::vector<std::string> v;
    std::stringstream in(set && *set ? set : "piper:en_US-john-medium,piper:en_GB-cori-high,en-us+m3,en-gb-x-rp+f3");
    std::string one;
    while (std::getline(in, one, ',')) if (!one.empty()) v.push_back(one);
    return v;
}

}  // namespace

int main() {
    const std::string default_model = cache_folder(DEFAULT_CAPTION_MODEL);
    std::vector<std::string> said = sentences();
    if (bench::short_mode()) said.resize(std::min<size_t>(said.size(), 3));
    std::string error;
    {
        CaptionModel m;
        if (!check_caption_model(default_model, m, &error)) {
            std::printf("captions: no model: %s\n", error.c_str());
            return 1;
        }
    }
    bool met = true;
    const std::vector<std::string> voices = far_voices();

    long captioner_peak = 0;
    if (part("call")) {
        const char* m = std::getenv("ZOR_BENCH_MINUTES");
        const int minutes = m && std::atoi(m) > 0 ? std::atoi(m) : bench::short_mode() ? 1 : 15;
        const CallFigures none = call_in_child(default_model, said, voices, minutes, false);
        const CallFigures with = call_in_child(default_model, said, voices, minutes, true);
        const double cpu_with = 100 * with.cpu_s / std::max(1.0, with.audio_s);
        const double cpu_none = 100 * none.cpu_s / std::max(1.0, none.audio_s);
        std::printf("a %d-minute call (%.0f s of audio, the far end talking about a third of it):\n", minutes,
                    with.audio_s);
        std::printf("  CPU per captioned call %.1f %% of a core (goal under 30 %%); the call without captions %.2f %%\n",
                    cpu_with, cpu_none);
        std::printf("  phrases said %zu, final captions %zu\n", with.phrases_said, with.finals);
        // Both calls make the far end's voices in the same process; what captions add is the difference.
        std::printf("  memory of the call with captions: %ld kB after the first minute, %ld kB at the end, "
                    "%ld kB at most; the same call without captions %ld kB at most\n", with.rss_first, with.rss_last,
                    with.rss_max, none.rss_max);
        met &= cpu_with < 30 && with.finals == with.phrases_said;
        met &= with.rss_last <= std::max(with.rss_first, 1L) + 20 * 1024;
        captioner_peak = std::max(0L, with.rss_max - none.rss_max);
        std::printf("  the captioner with its model: %ld kB at most\n", captioner_peak);
    }

    auto base = load_recognizer(default_model, &error);
    if (!base) {
        std::printf("captions: no model: %s\n", error.c_str());
        return 1;
    }

    // Accuracy: each voice through the line; the baseline is the same voice before the line.
    if (part("accuracy")) {
    std::printf("word error rate, %zu sentences (%s):\n", said.size(), DEFAULT_CAPTION_MODEL);
    // The goal is judged on the natural voices; espeak-ng's, much harder to understand than a
    // person, are shown beside them.
    Accuracy natural, synthetic;
    for (const std::string& v : voices) {
        const Accuracy line = accuracy(*base, said, v, true, !bench::short_mode());
        const Accuracy clean = accuracy(*base, said, v, false, false);
        std::printf("  voice %-26s over the line %5.1f %%   before the line (baseline) %5.1f %%   (%zu words)\n",
                    v.c_str(), line.rate(), clean.rate(), line.words);
        Accuracy& into = v.rfind("piper:", 0) == 0 ? natural : synthetic;
        into.words += line.words;
        into.errors += line.errors;
    }
    if (natural.words) std::printf("  the neural voices over the line: %.1f %% (goal under 10 %%)\n", natural.rate());
    if (synthetic.words) std::printf("  espeak-ng's voices over the line: %.1f %%\n", synthetic.rate());
    for (const char* other : {"whisper-tiny.en", "whisper-small.en"}) {
        auto r = load_recognizer(cache_folder(other), &error);
        if (!r) continue;
        Accuracy n, e;
        for (const std::string& v : voices) {
            const Accuracy one = accuracy(*r, said, v, true, false);
            Accuracy& into = v.rfind("piper:", 0) == 0 ? n : e;
            into.words += one.words;
            into.errors += one.errors;
        }
        std::printf("  %s for comparison over the line: neural voices %.1f %%, espeak-ng's %.1f %%\n", other, n.rate(),
                    e.rate());
    }
    std::printf("  real recorded speech: no recorded clips with their texts are served with the models here\n");
    met &= natural.words > 0 && natural.rate() < 10;
    }

    // Latency, at the line's pace.
    if (part("latency")) {
    auto engine = make_espeak_engine(&error);
    std::vector<Spoken> spoken;
    for (size_t i = 0; i < std::min<size_t>(said.size(), bench::short_mode() ? 2 : 12); ++i)
        spoken.push_back(speak_marked(*engine, said[i]));
    Timing t;
    time_reports(base.release(), spoken, t);
    base = load_recognizer(default_model, &error);
    const double word_med = bench::median(t.word_ms), phrase_med = bench::median(t.phrase_ms);
    std::printf("latency over %zu sentences, at the line's pace:\n", spoken.size());
    std::printf("  a word's end to its first caption: median %.0f ms, p90 %.0f ms (goal median under 1000 ms); "
                "%zu of %zu words shown\n", word_med, bench::percentile(t.word_ms, 0.9), t.reported, t.words);
    std::printf("  a phrase's end to its final caption: median %.0f ms, p90 %.0f ms (goal median under 1500 ms)\n",
                phrase_med, bench::percentile(t.phrase_ms, 0.9));
    std::printf("  baseline: the pause that ends a phrase is %d ms of that\n", PhraseFinder::END_FRAMES * 20);
    met &= word_med < 1000 && phrase_med < 1500;
    }

    // CPU per call and the long call, against the same call without captions (the phrase finder alone).
    if (part("memory")) {
    const long rss_on = driver_rss(true, default_model), rss_off = driver_rss(false, default_model);
    std::printf("the driver's resident memory: %ld kB with the model loaded, %ld kB without captions\n", rss_on,
                rss_off);
    if (captioner_peak) {
        const long in_call = std::max(rss_on, rss_off + captioner_peak);
        std::printf("  in a captioned call at most about %ld kB (the driver without captions and the captioner's "
                    "peak; goal under 400 MB)\n", in_call);
        met &= in_call < 400 * 1024;
    }
    met &= rss_on > 0 && rss_on < 400 * 1024;
    }
    return bench::result(met);
}
