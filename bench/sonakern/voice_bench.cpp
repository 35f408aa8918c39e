// Figures of the user's neural voice against espeak-ng, both measured in this run on the same
// sentences: how well it is understood over the line (the captions recogniser's word error rate
// on the speech passed through G.711 u-law), how close the word marks are to where the recogniser
// hears the words, CPU per second of speech and the resident memory the voice takes.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sonakern/speech/captions.h"
#include "sonakern/speech/caption_model.h"
#include "sonakern/media/rtp.h"
#include "sonakern/media/sdp.h"
#include "sonakern/speech/speech_engine.h"
#include "sonakern/speech/voice_model.h"
#include "../bench_support.h"

using namespace sonakern;

namespace {

// Sentences of everyday calls, with words a synthesiser may blur.
const char* const SENTENCES[] = {
    "The pharmacy on Brook Street closes early tonight.",
    "Please send the blue folder to my daughter before Thursday.",
    "Could you check whether the plumber is coming this afternoon?",
    "My appointment with the dentist was moved to next March.",
    "The bus driver said the bridge is closed because of the storm.",
    "I would like to order large pizzas with mushrooms and olives.",
    "Tell the doctor that the new tablets make me feel dizzy.",
    "We found a small brown puppy hiding under the garden fence.",
};

std::vector<std::string> norm_words(const std::string& s) {
    std::vector<std::string> out;
    std::string w;
    for (char c : s + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            w += char(std::tolower(static_cast<unsigned char>(c)));
        } else if (!w.empty()) {
            out.push_back(w);
            w.clear();
        }
    }
    return out;
}

size_t edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

struct Spoken : SpeechSink {
    std::vector<int16_t> samples;
    std::vector<uint64_t> marks;
    bool audio(const int16_t* s, size_t n) override {
        samples.insert(samples.end(), s, s + n);
        return true;
    }
    void mark(uint16_t, uint64_t at) override { marks.push_back(at); }
};

Spoken speak(SpeechEngine& e, const std::string& sentence) {
    std::string text;
    uint16_t n = 1;
    std::istringstream in(sentence);
    for (std::string w; in >> w;) text += "\x1b[" + std::to_string(n++) + "i" + w + " ";
    Voice v;
    Spoken s;
    e.speak(parse_speech_text(text, v), s);
    return s;
}

// The audio as the far end hears it: u-law on the line, as floats for the recogniser.
std::vector<float> over_the_line(const std::vector<int16_t>& s) {
    std::vector<uint8_t> law(s.size());
    std::vector<int16_t> back(s.size());
    g711_encode(PT_PCMU, s.data(), s.size(), law.data());
    g711_decode(PT_PCMU, law.data(), law.size(), back.data());
    std::vector<float> f(back.size());
    for (size_t i = 0; i < back.size(); ++i) f[i] = float(back[i]) / 32768.0f;
    return f;
}

// Where the recogniser hears the boundary before word k (k >= 1): between the shortest start of
// the audio in which it hears the first k words and the latest point from which on it still
// hears word k and the one after (with the rest of the sentence), each found to 10 ms with half a second of quiet around the cut
// audio, as a phrase on the line would have. -1 when it never hears them.
double heard_boundary_ms(Recognizer& r, const std::vector<float>& a, const std::vector<std::string>& want, size_t k) {
    const size_t quiet = LINE_RATE / 2;
    // The first `count` words heard are want[from...]; with `from` > 0 counted from the end, as
    // the words after them are all heard too.
    auto matches = [&](const std::string& text, size_t from, size_t count) {
        const std::vector<std::string> got = norm_words(text);
        const size_t tail = want.size() - from;
        if (got.size() < (from ? tail : count)) return false;
        const size_t at = from ? got.size() - tail : 0;
        for (size_t i = 0; i < count; ++i)
            if (got[at + i] != want[from + i]) return false;
        return true;
    };
    auto prefix = [&](size_t n) {
        std::vector<float> cut(a.begin(), a.begin() + long(n));
        cut.resize(n + quiet, 0.0f);
        return matches(r.recognize(cut.data(), cut.size()), 0, k);
    };
    const size_t after = std::min<size_t>(2, want.size() - k);
    auto suffix = [&](size_t from) {
        std::vector<float> cut(quiet, 0.0f);
        cut.insert(cut.end(), a.begin() + long(from), a.end());
        return matches(r.recognize(cut.data(), cut.size()), k, after);
    };
    if (!prefix(a.size()) || !suffix(0)) return -1;
    size_t lo = 0, hi = a.size();  // prefix(hi) holds
    while (hi - lo > size_t(LINE_RATE / 100)) {
        const size_t mid = (lo + hi) / 2;
        (prefix(mid) ? hi : lo) = mid;
    }
    const size_t end = hi;
    lo = 0, hi = a.size();  // suffix(lo) holds
    while (hi - lo > size_t(LINE_RATE / 100)) {
        const size_t mid = (lo + hi) / 2;
        (suffix(mid) ? lo : hi) = mid;
    }
    if (std::getenv("ZOR_BENCH_DEBUG")) std::fprintf(stderr, "k=%zu end %zu start %zu ms\n", k, end / 8, lo / 8);
    return 1000.0 * double(end + lo) / 2 / LINE_RATE;
}

double cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The resident memory an engine takes, loaded and having spoken, in a process of its own (so that
// nothing else loaded here is counted); -1 when it does not load.
long engine_kb(bool neural) {
    int p[2];
    if (::pipe(p) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const long before = rss_kb();
        std::string error;
        auto e = neural ? make_neural_engine(voice_folder(DEFAULT_VOICE), &error) : make_espeak_engine(&error);
        long kb = -1;
        if (e) {
            speak(*e, SENTENCES[0]);
            kb = rss_kb() - before;
        }
        ssize_t w = ::write(p[1], &kb, sizeof kb);
        (void)w;
        ::_exit(0);
    }
    ::close(p[1]);
    long kb = -1;
    if (::read(p[0], &kb, sizeof kb) != ssize_t(sizeof kb)) kb = -1;
    ::close(p[0]);
    ::waitpid(pid, nullptr, 0);
    return kb;
}

struct Figures {
    double wer = 0, cpu_per_speech_s = 0, boundary_median_ms = -1;
};

Figures measure(const char* name, SpeechEngine& e, Recognizer& listener, Recognizer& timer, size_t sentences) {
    Figures f;
    size_t errors = 0, words = 0;
    double cpu = 0, speech_s = 0;
    std::vector<double> boundary_errors;
    for (size_t i = 0; i < sentences; ++i) {
        const double c0 = cpu_s();
        const Spoken s = speak(e, SENTENCES[i]);
        cpu += cpu_s() - c0;
        speech_s += double(s.samples.size()) / LINE_RATE;
        const std::vector<float> line = over_the_line(s.samples);
        const std::vector<std::string> want = norm_words(SENTENCES[i]);
        const std::string heard = listener.recognize(line.data(), line.size());
        errors += edit_distance(want, norm_words(heard));
        words += want.size();
        std::printf("  %-10s heard: %s\n", name, heard.c_str());
        // A word's mark against where the recogniser hears it begin.
        for (size_t k = 1; k < want.size() && k < s.marks.size(); ++k) {
            const double at = heard_boundary_ms(timer, line, want, k);
            if (at < 0) continue;
            if (std::getenv("ZOR_BENCH_DEBUG")) std::fprintf(stderr, "  mark %.0f heard %.0f\n", 1000.0 * double(s.marks[k]) / LINE_RATE, at);
            boundary_errors.push_back(std::abs(1000.0 * double(s.marks[k]) / LINE_RATE - at));
        }
    }
    f.wer = words ? double(errors) / double(words) : 1;
    f.cpu_per_speech_s = speech_s > 0 ? cpu / speech_s : 0;
    f.boundary_median_ms = bench::median(boundary_errors);
    return f;
}

}  // namespace

int main() {
    const long espeak_kb = engine_kb(false), neural_kb = engine_kb(true);
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::string base = cache && *cache ? cache : std::string(std::getenv("HOME")) + "/.cache";
    std::string error;
    // The recogniser of calls (the smallest in a short run), for the words and their timing.
    auto listener = load_recognizer(base + "/zoravox/captions/" + (bench::short_mode() ? "whisper-tiny.en" : DEFAULT_CAPTION_MODEL), &error);
    Recognizer* timer = listener.get();
    if (!listener) {
        std::printf("the captions models are not there: %s (scripts/setup.sh fetches them)\n", error.c_str());
        return 1;
    }
    const size_t sentences = bench::short_mode() ? 1 : sizeof SENTENCES / sizeof *SENTENCES;

    auto espeak = make_espeak_engine(&error);
    if (!espeak) {
        std::printf("espeak-ng does not start: %s\n", error.c_str());
        return 1;
    }
    const Figures base_f = measure("espeak-ng", *espeak, *listener, *timer, sentences);
    espeak.reset();

    auto neural = make_neural_engine(voice_folder(DEFAULT_VOICE), &error);
    if (!neural) {
        std::printf("the neural voice is not there: %s (scripts/setup.sh fetches it)\n", error.c_str());
        return 1;
    }
    const Figures f = measure("neural", *neural, *listener, *timer, sentences);

    std::printf("over G.711 u-law, %zu sentences, recognised by %s:\n", sentences, listener->name().c_str());
    std::printf("  word error rate: neural voice %.1f %%, baseline espeak-ng %.1f %%   (goal: at most half)\n",
                100 * f.wer, 100 * base_f.wer);
    std::printf("word marks against where %s hears each word begin, median error:\n", timer->name().c_str());
    std::printf("  neural voice %.0f ms, baseline espeak-ng %.0f ms   (goal < 80 ms)\n", f.boundary_median_ms,
                base_f.boundary_median_ms);
    std::printf("CPU per second of speech: neural voice %.3f s, baseline espeak-ng %.3f s (ratio %.1f)\n",
                f.cpu_per_speech_s, base_f.cpu_per_speech_s, f.cpu_per_speech_s / std::max(1e-9, base_f.cpu_per_speech_s));
    std::printf("resident memory the voice takes (loaded, having spoken): neural voice %ld kB, baseline espeak-ng %ld kB\n",
                neural_kb, espeak_kb);
    const bool met = f.wer <= base_f.wer / 2 + 1e-9 && f.boundary_median_ms >= 0 && f.boundary_median_ms < 80;
    return bench::result(met);
}
