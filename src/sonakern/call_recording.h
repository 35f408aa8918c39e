// Recordings of SIP calls: one stereo WAV file per answered call (left what the line sent,
// right what it heard) in a folder of the user's own. A file is always new (never an existing
// name, never through a symbolic link) and readable by the user alone; a folder that someone
// else may write is refused, since they could plant or swap names in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sonakern {

// Whether calls may be recorded in `folder`; `why` says what is wrong.
bool recording_folder_ok(const std::string& folder, std::string* why);

class CallRecording {
public:
    // A new file <folder>/call-<date>-<time>-<random>.wav, mode 0600; nullptr with the reason.
    static std::unique_ptr<CallRecording> create(const std::string& folder, std::string* why);
    ~CallRecording();  // completes the header
    CallRecording(const CallRecording&) = delete;
    CallRecording& operator=(const CallRecording&) = delete;

    void write(const int16_t* sent, const int16_t* heard, size_t n);
    const std::string& path() const { return path_; }

private:
    CallRecording(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
    uint64_t data_bytes_ = 0;
};

}  // namespace sonakern
