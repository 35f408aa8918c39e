// A far end that talks with a voice, on the simulated line: a phone's `SAY <text>` is spoken
// by espeak-ng in a voice other than the program's (a process of its own, so that it never
// shares the speech device's synthesiser), a phone's `PLAY <file>` is a WAV file of the user's;
// either becomes 8 kHz audio that the line plays into what the program hears.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sonakern {

struct Wav {
    int rate = 0;
    std::vector<int16_t> samples;  // mono
};

constexpr size_t WAV_FILE_MAX = 64u << 20;  // a little over half an hour at 16 kHz

// A RIFF WAVE file of 16-bit PCM, mono, 8 to 48 kHz; false with the reason otherwise. A data
// chunk whose size runs past the end (as a stream writes it) is taken to the end.
bool parse_wav(const uint8_t* data, size_t size, Wav& out, std::string* error);
// Reads and parses a WAV file (a regular file of at most WAV_FILE_MAX bytes).
bool read_wav(const std::string& path, Wav& out, std::string* error);
// Audio at `rate` made the line's 8 kHz (libsoxr, high quality).
std::vector<int16_t> to_line_rate(const std::vector<int16_t>& samples, int rate);

// The voice of the far end's SAY: ZOR_FAREND_VOICE, else this one of espeak-ng's.
constexpr const char* FAR_VOICE_DEFAULT = "en-us+m3";

// Makes the far end's audio on a thread of its own, one job at a time in order; each job's
// audio (empty, with a reason, on failure) is handed to `done` on that thread.
class FarVoice {
public:
    using Done = std::function<void(uint64_t job, std::vector<int16_t> audio, std::string error)>;
    explicit FarVoice(Done done);
    ~FarVoice();
    FarVoice(const FarVoice&) = delete;
    FarVoice& operator=(const FarVoice&) = delete;

    uint64_t say(const std::string& text);
    uint64_t play(const std::string& path);

private:
    struct Job {
        uint64_t id;
        bool say;
        std::string what;
    };
    void loop();

    Done done_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    uint64_t next_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

// espeak-ng's speech of the text in the voice, as 8 kHz audio; false with the reason.
bool synthesize_far_voice(const std::string& text, const std::string& voice, std::vector<int16_t>& out,
                          std::string* error);

}  // namespace sonakern
