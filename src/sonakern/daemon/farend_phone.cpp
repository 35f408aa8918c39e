// The phones on the far-end socket: zorphone, test scripts, anything that speaks the line
// protocol of README.md, one command a line, answered OK or ERR.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sonakern/daemon/daemon_impl.h"

namespace sonakern {

void Daemon::Impl::Phone::say(const std::string& line) {
    if (dead) return;
    if (out.size() + line.size() > MAX_OUTBUF) {
        dead = true;
        return;
    }
    out += line;
    out += '\n';
    flush();
}

void Daemon::Impl::Phone::flush() {
    while (!out.empty() && !dead) {
        ssize_t w = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) dead = true;
            return;
        }
        out.erase(0, static_cast<size_t>(w));
    }
}

void Daemon::Impl::Phone::audio(const int16_t* s, size_t n) {
    hear_tty(s, n);
    if (!audio_on) return;
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t start = 0; start < n; start += 160) {
        size_t count = std::min<size_t>(160, n - start);
        std::vector<uint8_t> bytes(count * 2);
        for (size_t i = 0; i < count; ++i) put16(&bytes[2 * i], static_cast<uint16_t>(s[start + i]));
        std::string line = "AUDIO ";
        for (size_t i = 0; i < bytes.size(); i += 3) {
            uint32_t v = bytes[i] << 16;
            if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
            if (i + 2 < bytes.size()) v |= bytes[i + 2];
            line += b64[(v >> 18) & 63];
            line += b64[(v >> 12) & 63];
            line += i + 1 < bytes.size() ? b64[(v >> 6) & 63] : '=';
            line += i + 2 < bytes.size() ? b64[v & 63] : '=';
        }
        say(line);
    }
}

void Daemon::Impl::Phone::read() {
    char buf[2048];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            dead = true;
            return;
        }
        in.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = in.find('\n')) != std::string::npos) {
            std::string line = in.substr(0, nl);
            in.erase(0, nl + 1);
            command(line);
            if (dead) return;
        }
        if (in.size() > 4096) {
            say("ERR line too long");
            dead = true;
            return;
        }
    }
}

void Daemon::Impl::Phone::command(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t sp = line.find(' ');
    std::string verb = line.substr(0, sp);
    std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    for (char& ch : verb) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    bool mine = d.call.party == this;
    if (verb.empty() || verb[0] == '#') return;
    if (verb == "PING") return say("PONG");
    if (verb == "HELLO") return say("OK sonakern 1");
    if (verb == "STATE") return say("STATE " + d.phase_name(this));
    if (verb == "AUDIO") {
        audio_on = arg == "ON" || arg == "on";
        return say("OK");
    }
    if (verb == "ANSWER") {
        if (!mine || d.call.phase != Phase::ringing_out) return say("ERR nothing to answer");
        say("OK");
        return d.party_answer();
    }
    if (verb == "BUSY" || verb == "REFUSE") {
        if (!mine || d.call.phase != Phase::ringing_out) return say("ERR nothing to refuse");
        say("OK");
        return d.party_busy();
    }
    if (verb == "KEY") {
        if (!mine || d.call.phase != Phase::connected) return say("ERR no call");
        for (char ch : arg)
            if (ch != ' ' && !key_code_of(ch)) return say("ERR keys are 0-9 * #");
        say("OK");
        return d.party_keys(arg);
    }
    if (verb == "TALK") {
        if (!mine || d.call.phase != Phase::connected) return say("ERR no call");
        say("OK");
        // TALK START ... TALK END: a voice that lasts until it ends; TALK [words]: one that
        // lasts about as long as saying the words.
        if (arg == "START" || arg == "start") {
            d.call.talk_end_at = -1;
            return d.party_talk(true);
        }
        if (arg == "END" || arg == "end") return d.party_talk(false);
        int64_t words = 0;
        for (size_t i = 0; i < arg.size(); ++i)
            if (arg[i] != ' ' && (i == 0 || arg[i - 1] == ' ')) ++words;
        return d.party_talk_for(std::max(TALK_MIN_MS, words * TALK_WORD_MS));
    }
    if (verb == "SAY" || verb == "PLAY") {
        // SAY <text>: the phone talks, in a voice of its own; PLAY <file>: a WAV file of 8 or
        // 16 kHz mono. OK at once; SAY START when the voice begins, SAY END when it has been
        // heard, SAY ERR <reason> when it could not be made.
        if (!mine || d.call.phase != Phase::connected) return say("ERR no call");
        if (arg.find_first_not_of(' ') == std::string::npos) return say("ERR nothing to say");
        say("OK");
        return d.far_say(this, arg, verb == "SAY");
    }
    if (verb == "TTY") {
        if (!mine || d.call.phase != Phase::connected) return say("ERR no call");
        say("OK");
        return d.phone_types_tty(arg);
    }
    if (verb == "HANGUP") {
        if (!mine) return say("ERR no call");
        say("OK");
        // "HANGUP POSSIBLE": the phone's line goes quiet as a line that cannot be sure of a
        // hang-up reports it; the call stays until the program hangs up.
        d.party_hang_up(arg != "POSSIBLE");
        if (d.call.party == this && d.call.phase != Phase::connected) d.call.party = nullptr;
        return;
    }
    if (verb == "CALL") {
        // CALL [number [name]]: the number is the first word ("-" for none), the name the rest.
        size_t at = arg.find(' ');
        std::string number = arg.substr(0, at), name = at == std::string::npos ? "" : arg.substr(at + 1);
        if (number == "-") number.clear();
        if (d.call.party && d.call.party != this) return say("BUSY");
        if (!d.party_calls(this, number, name)) return say("BUSY");
        return say("OK");
    }
    say("ERR unknown command " + verb);
}

Party* Daemon::Impl::free_phone_party() {
    for (auto& p : phones)
        if (!p->dead) return p.get();
    return nullptr;
}

void Daemon::Impl::add_phone(int fd) {
    set_nonblock(fd);
    if (!peer_allowed(fd)) {
        const char* msg = "ERR refused: another user\n";
        ssize_t w = ::send(fd, msg, std::strlen(msg), MSG_NOSIGNAL);
        (void)w;
        ::close(fd);
        log("refused a far-end phone of another user");
        return;
    }
    if (phones.size() >= MAX_CLIENTS) {
        ::close(fd);
        return;
    }
    phones.push_back(std::make_unique<Phone>(*this, fd));
    phones.back()->say("HELLO sonakern 1");
}

}  // namespace sonakern
