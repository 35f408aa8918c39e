// Recordings of SIP calls: one stereo WAV file per answered call (left what the line sent,
// right what it heard) in a folder of the user's own. A file is always new (never an existing
// name, never through a symbolic link) and readable by the user alone; a folder that someone
// else may write is refused, since they could plant or swap names in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sonakern {

// Opens the folder calls are recorded in, once, at start: it must be yours (or root's) and
// closed to writing by others, and so must every folder above it be (or be sticky, as /tmp is),
// or someone else could swap it for a link to another folder. Recordings are then made in the
// folder opened, whatever its name leads to later. -1 with the reason when it is refused.
int open_recording_folder(const std::string& folder, std::string* why);

class CallRecording {
public:
    // A new file call-<date>-<time>-<random>.wav, mode 0600, in the folder open as `folder_fd`
    // (named `folder` in messages); nullptr with the reason.
    static std::unique_ptr<CallRecording> create(int folder_fd, const std::string& folder, std::string* why);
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
