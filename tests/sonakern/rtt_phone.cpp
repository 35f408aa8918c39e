// A test phone with real-time text, on liblinphone: the other person of the text call tests.
// It answers every call by itself (with text unless --no-text) and takes commands, one a line,
// from a FIFO:
//   call <sip uri>      places a call with text
//   type <text>         types the text, a character every 100 ms ("\b" erases, "\n" breaks the line)
//   keys <digits>       presses the keypad keys (0-9 * #)
//   lose <percent>      loses that share of the packets it sends on the next call
//   deaf                drops every packet that comes to it from now on, as a phone the line's
//                       audio cannot reach
//   ipv6                offers its media on IPv6 where the network has an IPv6 route
//   nortp <seconds>     ends a call whose audio has not come for that long (media timeout)
//   audio               reports the audio packets received in this call ("audio packets <n> over IPv6")
//   hangup
// What happens goes to standard output: "state <call state>", "text on|off" once a call is
// running, "ended <reason>" when a call ends, "got U+XXXX" for each character of real-time text received, and "typed" when all
// it was given to type is typed. With RTT_PHONE_TRACE set, the library's own messages go there
// as well, for a failing test's log.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>

#include <linphone/core.h>

namespace {

LinphoneCore* core = nullptr;
LinphoneCall* current = nullptr;
LinphoneChatMessage* typing = nullptr;
bool with_text = true;
std::deque<uint32_t> to_type;
std::string pending;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void call_state(LinphoneCore*, LinphoneCall* call, LinphoneCallState state, const char*) {
    say(std::string("state ") + linphone_call_state_to_string(state));
    if (state == LinphoneCallStateIncomingReceived) {
        current = call;
        LinphoneCallParams* p = linphone_core_create_call_params(core, call);
        linphone_call_params_enable_realtime_text(p, with_text);
        linphone_call_accept_with_params(call, p);
        linphone_call_params_unref(p);
    } else if (state == LinphoneCallStateStreamsRunning) {
        const LinphoneCallParams* p = linphone_call_get_current_params(call);
        say(std::string("text ") + (linphone_call_params_realtime_text_enabled(p) ? "on" : "off"));
    } else if (state == LinphoneCallStateEnd || state == LinphoneCallStateError || state == LinphoneCallStateReleased) {
        if (state != LinphoneCallStateReleased)
            say(std::string("ended ") + linphone_reason_to_string(linphone_call_get_reason(call)));
        if (call == current) {
            current = nullptr;
            if (typing) linphone_chat_message_unref(typing);
            typing = nullptr;
        }
    }
}

void composing(LinphoneCore*, LinphoneChatRoom* room) {
    uint32_t c = linphone_chat_room_get_char(room);
    if (c == 0) return;
    char line[32];
    std::snprintf(line, sizeof line, "got U+%04X", c);
    say(line);
}

void type_one() {
    if (to_type.empty() || !current) return;
    if (!typing) {
        LinphoneChatRoom* room = linphone_call_get_chat_room(current);
        if (!room) return;
        typing = linphone_chat_room_create_message_from_utf8(room, "");
    }
    const uint32_t c = to_type.front();
    to_type.pop_front();
    linphone_chat_message_put_char(typing, c);
    if (to_type.empty()) say("typed");
    if (c == 0x2028) {
        linphone_chat_message_unref(typing);
        typing = nullptr;
    }
}

std::deque<uint32_t> code_points(const std::string& s) {
    std::deque<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'b' || s[i + 1] == 'n')) {
            out.push_back(s[i + 1] == 'b' ? 0x08 : 0x2028);
            i += 2;
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(s[i]);
        int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        uint32_t c = more == 0 ? b : b & (0x3F >> more);
        for (int k = 1; k <= more && i + k < s.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
        out.push_back(c);
        i += static_cast<size_t>(more) + 1;
    }
    return out;
}

void command(const std::string& line) {
    say("command " + line);
    if (line.rfind("call ", 0) == 0) {
        LinphoneCallParams* p = linphone_core_create_call_params(core, nullptr);
        linphone_call_params_enable_realtime_text(p, with_text);
        LinphoneAddress* to = linphone_core_interpret_url(core, line.substr(5).c_str());
        current = to ? linphone_core_invite_address_with_params(core, to, p) : nullptr;
        if (to) linphone_address_unref(to);
        linphone_call_params_unref(p);
        if (!current) say("cannot call");
    } else if (line.rfind("type ", 0) == 0) {
        for (uint32_t c : code_points(line.substr(5))) to_type.push_back(c);
    } else if (line.rfind("lose ", 0) == 0) {
        OrtpNetworkSimulatorParams sim{};
        sim.enabled = TRUE;
        sim.loss_rate = static_cast<float>(std::atof(line.c_str() + 5));
        sim.rtp_only = TRUE;
        sim.mode = OrtpNetworkSimulatorOutbound;
        linphone_core_set_network_simulator_params(core, &sim);
    } else if (line.rfind("keys ", 0) == 0) {
        if (current) linphone_call_send_dtmfs(current, line.substr(5).c_str());
    } else if (line == "deaf") {
        OrtpNetworkSimulatorParams sim{};
        sim.enabled = TRUE;
        sim.loss_rate = 100;
        sim.mode = OrtpNetworkSimulatorInbound;
        linphone_core_set_network_simulator_params(core, &sim);
    } else if (line == "ipv6") {
        linphone_core_enable_ipv6(core, TRUE);
    } else if (line.rfind("nortp ", 0) == 0) {
        linphone_core_set_nortp_timeout(core, std::atoi(line.c_str() + 6));
    } else if (line == "audio") {
        LinphoneCallStats* stats = current ? linphone_call_get_audio_stats(current) : nullptr;
        const rtp_stats_t* rtp = stats ? linphone_call_stats_get_rtp_stats(stats) : nullptr;
        const bool v6 = stats && linphone_call_stats_get_ip_family_of_remote(stats) == LinphoneAddressFamilyInet6;
        say("audio packets " + std::to_string(rtp ? rtp->packet_recv : 0) + (v6 ? " over IPv6" : " over IPv4"));
        if (stats) linphone_call_stats_unref(stats);
    } else if (line == "hangup") {
        if (current) linphone_call_terminate(current);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zor-rtt-phone <sip port> <command fifo> [--no-text]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    for (int i = 3; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-text") == 0) with_text = false;
    const int fifo = ::open(argv[2], O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) {
        std::perror(argv[2]);
        return 2;
    }
    // Its settings and message store in a home of its own, next to the FIFO.
    std::string home = argv[2];
    home = home.substr(0, home.rfind('/') == std::string::npos ? 0 : home.rfind('/'));
    if (home.empty()) home = ".";
    ::setenv("HOME", home.c_str(), 1);
    std::error_code made;
    std::filesystem::create_directories(home + "/.local/share/linphone", made);
    linphone_core_set_log_level(std::getenv("RTT_PHONE_TRACE") ? ORTP_MESSAGE : ORTP_FATAL);
    LinphoneFactory* factory = linphone_factory_get();
    LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_call_state_changed(cbs, call_state);
    linphone_core_cbs_set_is_composing_received(cbs, composing);
    core = linphone_factory_create_core_3(factory, nullptr, nullptr, nullptr);
    if (!core) return 1;
    linphone_core_add_callbacks(core, cbs);
    linphone_core_cbs_unref(cbs);
    LinphoneTransports* t = linphone_factory_create_transports(factory);
    linphone_transports_set_udp_port(t, port);
    linphone_transports_set_tcp_port(t, 0);
    linphone_transports_set_tls_port(t, 0);
    linphone_core_set_transports(core, t);
    linphone_transports_unref(t);
    linphone_core_set_use_files(core, TRUE);
    linphone_core_enable_video_capture(core, FALSE);
    linphone_core_enable_video_display(core, FALSE);
    linphone_core_set_audio_port(core, -1);
    linphone_core_set_text_port(core, -1);
    linphone_core_enable_realtime_text(core, with_text);
    if (linphone_core_start(core) != 0) return 1;
    say("ready");

    int64_t next_char = 0;
    for (int64_t now = 0;; now += 20) {
        linphone_core_iterate(core);
        pollfd pf{fifo, POLLIN, 0};
        if (::poll(&pf, 1, 20) > 0) {
            char buf[512];
            ssize_t n = ::read(fifo, buf, sizeof buf);
            if (n > 0) pending.append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (line == "quit") {
                    linphone_core_stop(core);
                    linphone_core_unref(core);
                    return 0;
                }
                command(line);
            }
        }
        if (now >= next_char && !to_type.empty()) {
            type_one();
            next_char = now + 100;
        }
    }
}
