// The far end's voice on the simulated line: WAV files read, espeak-ng's speech made in a
// process of its own, both brought to the line's rate.
#include "sonakern/speech/far_voice.h"

#include <fcntl.h>
#include <soxr.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Turns queued requests, text or the path of a WAV, into 8 kHz samples on a worker thread. say and
// play queue jobs under m_, and loop takes them in order and hands each result to the callback.
// Both kinds meet in parse_wav, since what espeak-ng writes to its standard output is itself a
// WAV, and then in to_line_rate. Failures travel as false with a reason, which loop passes on
// beside empty audio.
extern char** environ;

namespace sonakern {

namespace {

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int. The bytes 40 1F 00 00 give 8000.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Always false, so a caller can set the reason and return in one statement; error may be null.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

// Walks the chunks until the first data chunk, skipping those it does not know. out.rate may
// already be set when it returns false.
bool parse_wav(const uint8_t* d, size_t n, Wav& out, std::string* error) {
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return fail(error, "not a WAV file");
    size_t at = 12;
    int channels = 0, bits = 0, format = 0;
    bool have_format = false;
    while (at + 8 <= n) {
        const uint8_t* chunk = d + at;
        const uint32_t size = le32(chunk + 4);
        at += 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The last field read below is two bytes at offset 14, so 16 bytes must be present.
            if (size < 16 || size > n - at) return fail(error, "a damaged WAV header");
            format = le16(d + at);
            channels = le16(d + at + 2);
            out.rate = int(le32(d + at + 4));
            bits = le16(d + at + 14);
            // WAVE_FORMAT_EXTENSIBLE names its format in the first two bytes of its GUID.
            if (format == 0xFFFE && size >= 26) format = le16(d + at + 24);
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) return fail(error, "a WAV file without its format before the data");
            if (format != 1 || bits != 16 || channels != 1)
                return fail(error, "not 16-bit PCM mono");
            // A rate too big for an int turns negative and is refused here too. The lower bound
            // also keeps to_line_rate from dividing by zero.
            if (out.rate < 8000 || out.rate > 48000) return fail(error, "a sample rate outside 8 to 48 kHz");
            // Cut to the bytes present and to whole samples: with 1001 bytes left, 1000 are used,
            // giving 500 samples.
            const size_t bytes = std::min<size_t>(size, n - at) & ~size_t(1);
            out.samples.resize(bytes / 2);
            for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = int16_t(le16(d + at + 2 * i));
            return true;
        }
        if (size > n - at) break;
        // Chunks are padded to an even length, and the padding is not in the size: a chunk of 5
        // bytes moves on by 6.
        at += size + (size & 1);
    }
    return fail(error, "a WAV file without audio");
}

bool read_wav(const std::string& path, Wav& out, std::string* error) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type is checked on
    // the open descriptor just after.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(error, "cannot open " + path + ": " + std::strerror(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > WAV_FILE_MAX) {
        ::close(fd);
        return fail(error, path + " is not a WAV file of at most 64 MB");
    }
    std::vector<uint8_t> bytes(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    ::close(fd);
    return parse_wav(bytes.data(), got, out, error);
}

std::vector<int16_t> to_line_rate(const std::vector<int16_t>& in, int rate) {
    if (rate == 8000 || in.empty()) return in;
    // Room for the scaled length plus a little for rounding: 22050 samples at 22050 Hz get 8016
    // places. The vector is cut to the count really made afterwards.
    std::vector<int16_t> out(in.size() * 8000 / size_t(rate) + 16);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    // soxr returns null for success; a failure becomes an empty vector, which loop reports as no
    // audio.
    if (soxr_oneshot(rate, 8000, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, &q,
                     nullptr) != nullptr)
        return {};
    out.resize(done);
    return out;
}

bool synthesize_far_voice(const std::string& raw, const std::string& voice, std::vector<int16_t>& out,
                          std::string* error) {
    // Only the words reach espeak-ng: no control characters, and no way to an option.
    std::string text;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and turn
    // into spaces.
    for (char c : raw) text.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c);
    int in[2], from[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held the write
    // end of its own input, it would never see that input end. The dup2 copies on 0 and 1 stay
    // open.
    if (::pipe2(in, O_CLOEXEC) != 0) return fail(error, "no pipe");
    if (::pipe2(from, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return fail(error, "no pipe");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string v = voice;
    char* argv[] = {const_cast<char*>("espeak-ng"), const_cast<char*>("-v"), v.data(),
                    const_cast<char*>("--stdout"), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "espeak-ng", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(from[1]);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        ::close(in[1]);
        ::close(from[0]);
        return fail(error, "espeak-ng cannot be run: " + std::string(std::strerror(spawned)));
    }
    // The text is small: it fits the pipe before espeak-ng starts writing.
    for (size_t at = 0; at < text.size();) {
        const ssize_t w = ::write(in[1], text.data() + at, text.size() - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        at += size_t(w);
    }
    ::close(in[1]);
    std::vector<uint8_t> wav;
    uint8_t buf[65536];
    for (;;) {
        // The end of the output shows only once every write end is closed, which is why the parent
        // closed its copy of from[1] after the spawn.
        const ssize_t r = ::read(from[0], buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        // A block that would pass the limit is dropped but still read, so that the child does not
        // block on a full pipe.
        if (wav.size() + size_t(r) <= WAV_FILE_MAX) wav.insert(wav.end(), buf, buf + r);
    }
    ::close(from[0]);
    int status = 0;
    // Reaps the child so that no zombie stays behind, trying again when a signal interrupts the
    // wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(error, "espeak-ng failed");
    Wav w;
    if (!parse_wav(wav.data(), wav.size(), w, error)) return false;
    out = to_line_rate(w.samples, w.rate);
    return true;
}

FarVoice::FarVoice(Done done) : done_(std::move(done)) {
    // Started in the body, when every member has been constructed, because loop uses them at once.
    thread_ = std::thread([this] { loop(); });
}

// Waits for the job in hand, its callback included; jobs still queued are dropped without one. It
// must not run on the worker thread, which cannot join itself.
FarVoice::~FarVoice() {
    {
        // Set under the mutex, so the change cannot fall between loop's test of the flag and its
        // sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> l(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

uint64_t FarVoice::say(const std::string& text) {
    std::lock_guard<std::mutex> l(m_);
    jobs_.push_back({next_, true, text});
    cv_.notify_one();
    // Ids count from 1 across say and play. The callback may run with this id before the caller
    // has stored it.
    return next_++;
}

uint64_t FarVoice::play(const std::string& path) {
    std::lock_guard<std::mutex> l(m_);
    jobs_.push_back({next_, false, path});
    cv_.notify_one();
    return next_++;
}

void FarVoice::loop() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        cv_.wait(l, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = jobs_.front();
        jobs_.pop_front();
        // Released while the audio is made and handed over, so say and play do not wait for a
        // synthesis and the callback may itself queue a job.
        l.unlock();
        std::vector<int16_t> audio;
        std::string error;
        if (job.say) {
            // Read anew for each job; an empty value counts as unset.
            const char* v = std::getenv("ZOR_FAREND_VOICE");
            synthesize_far_voice(job.what, v && *v ? v : FAR_VOICE_DEFAULT, audio, &error);
        } else {
            Wav w;
            if (read_wav(job.what, w, &error)) audio = to_line_rate(w.samples, w.rate);
        }
        // Covers the cases that leave no reason, such as a WAV with an empty data chunk or a
        // failed resampling.
        if (audio.empty() && error.empty()) error = "no audio";
        done_(job.id, std::move(audio), std::move(error));
        l.lock();
    }
}

}  // namespace sonakern
