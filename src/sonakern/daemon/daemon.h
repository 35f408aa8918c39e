// The voice driver daemon's core: the request table of the driver interface over the socket
// protocol of protocol.h, the simulated telephone line with its far-end phones, and the speech
// device with its synthesiser on a worker thread. It runs one poll loop; everything it does is
// paced by a DriverClock, so that tests can run it in-process in virtual time.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sonakern/sip/sip.h"
#include "sonakern/speech/speech.h"

namespace sonakern {

class DriverClock {
public:
    virtual ~DriverClock() = default;
    virtual int64_t now_ms() const = 0;
    virtual bool is_virtual() const { return false; }
    virtual void set_ms(int64_t) {}
};

class SteadyDriverClock : public DriverClock {
public:
    int64_t now_ms() const override;
};

// Time that moves only when the daemon is told to move it (or finds both sides idle).
class VirtualDriverClock : public DriverClock {
public:
    int64_t now_ms() const override { return now_.load(); }
    bool is_virtual() const override { return true; }
    void set_ms(int64_t t) override { now_.store(t); }

private:
    std::atomic<int64_t> now_{0};
};

using FarEndAudio = std::function<void(const int16_t* samples, size_t count)>;

struct DaemonOptions {
    std::string socket_path;   // the program's socket; empty: none (in-process use)
    std::string farend_path;   // the far-end phones' socket; empty: none
    int inherited_listen_fd = -1;  // the program's socket, already listening (socket activation)
    std::vector<int> functions{1, 3, 10};  // functions the driver offers
    std::shared_ptr<DriverClock> clock;    // default: the steady clock
    // With a virtual clock: move time on by itself when every client waits on the daemon.
    bool auto_advance = true;
    std::unique_ptr<SpeechEngine> engine;  // default: the tone engine
    bool demo_parties = true;              // the built-in parties at their numbers
    uid_t allowed_uid = 0;                 // set by the constructor to getuid()
    // Finds a peer's user id; default SO_PEERCRED. Tests replace it to fake another user.
    std::function<bool(int fd, uid_t& uid)> peer_uid;
    std::function<void(const std::string&)> log;  // default: nothing
    // The line behind the card: "sim" the simulated line, "sip" a SIP account (real time only).
    std::string line = "sim";
    SipConfig sip;
    // Listeners of the far end's audio, 8 kHz samples every 20 ms: on the SIP line's media
    // thread, on the loop for the simulated line's far end. The driver's own (the TTY
    // decoder) come after these.
    std::vector<FarEndAudio> far_end_audio;
    std::string record_folder;  // SIP calls recorded as WAV files here; empty: none
    // Captions of the far end's voice; none: the line has no captions.
    std::unique_ptr<Recognizer> recognizer;
    // The SIP line's speech is handed to its stream this many milliseconds at a time, beyond the
    // 40 ms it is always ahead, and a stop drops what the stream holds (0: 20 ms at a time and
    // 20 ms ahead, as the benchmarks' baseline).
    int audio_block_ms = 160;
};

class Daemon {
public:
    explicit Daemon(DaemonOptions options);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Creates the socket folder (mode 0700) and the listening sockets (0600), and starts the
    // SIP line when it is the line.
    bool listen(std::string* error);
    // Takes one end of a connected socket pair as a program client or a far-end phone. The
    // peer check applies to them as to accepted connections.
    void adopt_client(int fd);
    void adopt_farend(int fd);

    // Runs the loop until stop(); start() runs it on a thread of its own.
    void run();
    void start();
    void stop();  // safe from any thread and from a signal handler's thread
    // The functions the driver offers from now on; a function already loaded stays loaded.
    void set_functions(std::vector<int> functions);
    // Virtual clock only: moves time on by ms, running everything that falls due in order and
    // letting each client handle its events before time moves further. Returns when done.
    void advance(int64_t ms);
    // Tells the loop that the clock was moved from outside.
    void poke();
    // Captions from now on (a model loaded after the driver started); safe from any thread.
    void set_recognizer(std::unique_ptr<Recognizer> recognizer);
    int64_t now_ms() const;
    DriverClock& clock();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
};

// Prepares the folder of a socket: created with mode 0700 when missing; an existing folder must
// be a real directory owned by this user that no one else may enter.
bool prepare_socket_folder(const std::string& socket_path, std::string* error);

}  // namespace sonakern
