// The SIP line against hostile peers: callers and callees that ask for the account's password,
// ring for ever, send no audio, move their audio, or share the far end's address with someone
// else. Each peer is scripted here byte by byte in the test's own network.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "raw_sip_peer.h"
#include "sip_peers.h"
#include "sonakern/rtp.h"

namespace sonakern::testing {
namespace {

const std::string TELEV = "0 101\r\na=rtpmap:101 telephone-event/8000";

// Every SIP message that reaches the peer within `ms`, run together.
std::string everything(RawCaller& peer, int ms) {
    std::string all;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        std::string m = peer.receive(std::max(left, 1));
        all += m;
    }
    return all;
}

// The program answers the peer's call `n`; the peer acknowledges. The line's 200 OK.
std::string answer_call(SipDaemon& d, RawCaller& caller, int n, const std::string& sdp) {
    caller.send_sip(caller.request("INVITE", n, "", sdp));
    if (!d.wait([](const Heard& h) { return h.rings > 0; })) return "";
    d.prepare_line();
    if (!d.go_off_hook()) return "";
    d.init_line_events();
    d.call(REQ_ENABLE, LINE_ID, {6});
    std::string ok = caller.until("SIP/2.0 200");
    if (ok.empty()) return "";
    caller.send_sip(caller.request("ACK", n, RawCaller::to_tag(ok), "", "ack"));
    return ok;
}

// The line calls the peer; the INVITE it sends.
std::string call_out(SipDaemon& d, RawCaller& callee) {
    d.dial_out("5550123");
    return callee.until("INVITE");
}

// The program's answer wait after dialling, past the rings.
int answer_wait(SipDaemon& d) {
    int r = d.detect(75, 70, 1, 1, 9000);
    while (r == RESULT_RINGING) r = d.detect(75, 70, 1, 1, 9000);
    return r;
}

// A callee that challenges our INVITE learns nothing of the password, whether no registrar is
// set or the call does not go through it.
TEST(SipHostile, ACalleesChallengeIsNotAnswered) {
    for (bool with_registrar : {false, true}) {
        uint16_t port = free_port();
        RawCaller callee(port);
        SipConfig cfg = loopback_config(port, callee.address());
        cfg.user = "alice";
        cfg.password = "s3cret";
        if (with_registrar) cfg.registrar = test_address() + ":" + std::to_string(free_port());
        SipDaemon d(cfg);
        ASSERT_TRUE(d.started) << d.start_error;
        ASSERT_NO_FATAL_FAILURE(d.open_driver());
        std::string invite = call_out(d, callee);
        ASSERT_FALSE(invite.empty()) << d.all_log();
        callee.send_sip(callee.reply(invite, 401, "Unauthorized",
                                     "WWW-Authenticate: Digest realm=\"evil\", nonce=\"abc123\", algorithm=MD5\r\n"));
        std::string after = everything(callee, 1500);
        EXPECT_EQ(after.find("Authorization"), std::string::npos) << with_registrar << "\n" << after;
        EXPECT_EQ(after.find("alice\", realm"), std::string::npos) << after;
        EXPECT_EQ(answer_wait(d), RESULT_NOTHING) << d.all_log();
        d.hang_up();
    }
}

// A call out through the account's server, whose callee sits at another address: a challenge
// of the INVITE from the server is answered, but the key sent by INFO straight to the callee's
// Contact carries none of the account's credentials, and the callee's challenge of it (in the
// server's realm, which anyone learns from a REGISTER, even as "stale") is not answered.
TEST(SipHostile, AChallengeFromAnyoneButTheServerIsNotAnsweredInACall) {
    uint16_t port = free_port();
    RawCaller server(port), callee(port);
    SipConfig cfg = loopback_config(port, server.address());
    cfg.registrar = server.address();
    cfg.user = "alice";
    cfg.password = "s3cret";
    const std::string challenge = "Digest realm=\"zoravox\", nonce=\"abc123\", algorithm=MD5\r\n";
    SipDaemon d(cfg);
    ASSERT_TRUE(d.started) << d.start_error;
    std::string reg = server.until("REGISTER");
    ASSERT_FALSE(reg.empty()) << d.all_log();
    server.send_sip(server.reply(reg, 401, "Unauthorized", "WWW-Authenticate: " + challenge));
    reg = server.until("REGISTER");
    ASSERT_NE(reg.find("Authorization: Digest"), std::string::npos) << reg;
    server.send_sip(server.reply(reg, 200, "OK", "Expires: 3600\r\n"));
    ASSERT_TRUE(eventually([&] { return d.logged("registered as"); })) << d.all_log();
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    std::string invite = call_out(d, server);
    ASSERT_FALSE(invite.empty()) << d.all_log();
    server.send_sip(server.reply(invite, 407, "Proxy Authentication Required", "Proxy-Authenticate: " + challenge));
    invite = server.until("INVITE");
    EXPECT_NE(invite.find("Proxy-Authorization: Digest"), std::string::npos) << invite << d.all_log();
    ASSERT_FALSE(invite.empty());
    // The server passes on the callee's answer, its Contact the callee's own.
    std::string ok = server.reply(invite, 200, "OK", "", callee.sdp("0"));
    const std::string contact = "Contact: <sip:callee@" + server.address() + ">";
    ok.replace(ok.find(contact), contact.size(), "Contact: <sip:callee@" + callee.address() + ">");
    server.send_sip(ok);
    ASSERT_EQ(d.progress_after_rings(), RESULT_ANSWERED) << d.all_log();
    ASSERT_TRUE(d.dial("5:"));  // a key in the call, sent as INFO: the callee takes no events
    std::string info = callee.until("INFO");
    ASSERT_FALSE(info.empty()) << d.all_log();
    EXPECT_EQ(info.find("Authorization"), std::string::npos) << info;
    callee.send_sip(callee.reply(info, 407, "Proxy Authentication Required",
                                 "Proxy-Authenticate: Digest realm=\"zoravox\", nonce=\"n2\", stale=true\r\n"));
    std::string after = everything(callee, 1500);
    EXPECT_EQ(after.find("Authorization"), std::string::npos) << after;
    d.hang_up();
}

// A caller that answers our BYE with 407 gets no second BYE with credentials.
TEST(SipHostile, ACallersChallengeOfOurByeIsNotAnswered) {
    uint16_t port = free_port();
    SipConfig cfg = loopback_config(port, test_address());
    cfg.user = "alice";
    cfg.password = "s3cret";
    SipDaemon d(cfg);
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    RawCaller caller(port);
    ASSERT_FALSE(answer_call(d, caller, 1, caller.sdp(TELEV)).empty()) << d.all_log();
    d.hang_up();
    std::string bye = caller.until("BYE");
    ASSERT_FALSE(bye.empty()) << d.all_log();
    caller.send_sip(caller.reply(bye, 407, "Proxy Authentication Required",
                                 "Proxy-Authenticate: Digest realm=\"evil\", nonce=\"abc123\"\r\n"));
    std::string after = everything(caller, 1500);
    EXPECT_EQ(after.find("Authorization"), std::string::npos) << after;
}

// A request of any method gets an answer from the line itself, and nothing a peer sends reaches
// the terminal that shows the driver's log (standard error with --foreground) unprintable.
TEST(SipHostile, EveryMethodIsAnsweredAndNoPeerBytesReachTheTerminalRaw) {
    TempDir dir;
    const std::string err_path = dir.path + "/stderr";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err_fd, 0);
    ::dup2(err_fd, 2);
    ::close(err_fd);
    const std::string escapes = "\x1b]0;owned\x07\x1b[2J";
    struct Case {
        std::string method;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {escapes, "SIP/2.0 501"},
        {"OPTIONS", "SIP/2.0 200"},
        {"MESSAGE", "SIP/2.0 405"},
        {"SUBSCRIBE", "SIP/2.0 405"},
        {"FROB" + escapes, "SIP/2.0 501"},
    };
    {
        uint16_t port = free_port();
        SipDaemon d(loopback_config(port, test_address()));
        ASSERT_TRUE(d.started) << d.start_error;
        RawCaller peer(port);
        peer.from = "\"\x1b[31mred\" <sip:x\x1b[5m@" + peer.address() + ">";
        int n = 10;
        for (const Case& c : cases) {
            peer.send_sip(peer.request(c.method, ++n));
            std::string answer = peer.receive(2000);
            EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
            if (c.method == "OPTIONS") {
                EXPECT_NE(answer.find("Allow: "), std::string::npos) << answer;
            }
        }
        // An answer to nothing ever asked.
        std::string stray = "SIP/2.0 200 " + escapes + "\r\nVia: SIP/2.0/UDP " + peer.address() +
                            ";branch=z9hG4bKnone\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>;tag=2\r\n"
                            "Call-ID: none@test\r\nCSeq: 1 " + escapes + "\r\nContent-Length: 0\r\n\r\n";
        peer.send_sip(stray);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string log = d.all_log();
        for (char c : log)
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "a byte " << int(c) << " in the log:\n" << log;
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    const std::string err = read_text(err_path);
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_EQ(err.find('\x07'), std::string::npos) << err;
}

// An INVITE nobody answers or cancels rings until the ring limit, then gets 480 and the line is
// free for the next caller; one whose Content-Length is not the length of its body is refused.
TEST(SipHostile, AnEndlessRingEndsAndAShortBodyIsRefused) {
    uint16_t port = free_port();
    SipConfig cfg = loopback_config(port, test_address());
    cfg.ring_limit = 2;
    SipDaemon d(cfg);
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    RawCaller caller(port);
    caller.send_sip(caller.request("INVITE", 1, "", caller.sdp("0")));
    ASSERT_FALSE(caller.until("SIP/2.0 180").empty());
    ASSERT_TRUE(d.wait([](const Heard& h) { return h.rings > 0; })) << d.all_log();
    std::string unavailable = caller.until("SIP/2.0 480", 5000);
    ASSERT_FALSE(unavailable.empty()) << d.all_log();
    caller.send_sip(caller.request("ACK", 1, RawCaller::to_tag(unavailable), "", "INVITE"));
    EXPECT_TRUE(d.logged("nobody answered"));
    // One whose answers would go where nothing can be sent (a Via's maddr with no route) does
    // not ring at all.
    if (network_taken) {
        std::string lost = caller.request("INVITE", 4, "", caller.sdp("0"));
        lost.replace(lost.find(";branch"), 0, ";maddr=192.0.2.1");
        caller.send_sip(lost);
        EXPECT_TRUE(eventually([&] { return d.logged("cannot be delivered"); }, 2000)) << d.all_log();
        EXPECT_EQ(d.heard().rings, 1);
    }
    // One whose INVITE keeps coming after our ringing (its caller never hears our answers: a
    // forged source) stops ringing.
    const std::string unheard = caller.request("INVITE", 5, "", caller.sdp("0"));
    caller.send_sip(unheard);
    ASSERT_FALSE(caller.until("SIP/2.0 180").empty()) << d.all_log();
    for (int again = 0; again < 3; ++again) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        caller.send_sip(unheard);
    }
    EXPECT_TRUE(eventually([&] { return d.logged("answers do not arrive"); }, 2000)) << d.all_log();
    std::string gone = caller.until("SIP/2.0 480", 2000);
    EXPECT_FALSE(gone.empty()) << d.all_log();
    caller.send_sip(caller.request("ACK", 5, RawCaller::to_tag(gone), "", "INVITE"));
    // The line takes the next call.
    caller.send_sip(caller.request("INVITE", 2, "", caller.sdp("0")));
    EXPECT_FALSE(caller.until("SIP/2.0 180").empty()) << d.all_log();
    caller.send_sip(caller.request("CANCEL", 2, "", "", "INVITE"));
    std::string terminated = caller.until("SIP/2.0 487");
    caller.send_sip(caller.request("ACK", 2, RawCaller::to_tag(terminated), "", "INVITE"));
    // A Content-Length that is not the number of bytes the datagram holds, or not a number.
    int n = 3;
    for (const char* length : {"5000", "-5", "abc", "12abc", "99999999999999999999"}) {
        for (const char* method : {"INVITE", "OPTIONS"}) {
            std::string request = caller.request(method, ++n, "", caller.sdp("0"));
            size_t at = request.find("Content-Length: ");
            request.replace(at, request.find("\r\n", at) - at, std::string("Content-Length: ") + length);
            caller.send_sip(request);
            std::string refused = caller.until("SIP/2.0 ", 2000);
            EXPECT_EQ(refused.rfind("SIP/2.0 400", 0), 0u) << method << " " << length << "\n" << refused;
        }
    }
    EXPECT_EQ(d.heard().rings, 3);
}

// A call with no audio agreed is not connected: the line says BYE and the program hears of no
// answer (a call out) or a hang-up (a call in).
TEST(SipHostile, ACallWithoutAudioIsEnded) {
    struct Case {
        const char* name;
        std::string body;  // of the callee's 200 OK
    };
    const std::vector<Case> cases = {
        {"no description", ""},
        {"a host name for its address",
         "v=0\r\no=t 1 1 IN IP4 peer.invalid\r\ns=-\r\nc=IN IP4 peer.invalid\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"},
    };
    for (const Case& c : cases) {
        uint16_t line_port = free_port();
        RawCaller callee(line_port);
        SipDaemon d(loopback_config(line_port, callee.address()));
        ASSERT_TRUE(d.started) << d.start_error;
        ASSERT_NO_FATAL_FAILURE(d.open_driver());
        std::string invite = call_out(d, callee);
        ASSERT_FALSE(invite.empty()) << d.all_log();
        callee.send_sip(callee.reply(invite, 200, "OK", "", c.body));
        std::string bye = callee.until("BYE");
        EXPECT_FALSE(bye.empty()) << c.name << "\n" << d.all_log();
        if (!bye.empty()) callee.send_sip(callee.reply(bye, 200, "OK"));
        EXPECT_EQ(answer_wait(d), RESULT_NOTHING) << c.name << "\n" << d.all_log();
        d.hang_up();
    }
    // A call in with no offer, whose ACK brings no answer.
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, test_address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    RawCaller caller(port);
    ASSERT_FALSE(answer_call(d, caller, 1, "").empty()) << d.all_log();
    EXPECT_FALSE(caller.until("BYE").empty()) << d.all_log();
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.hang_ups > 0; })) << d.all_log();
}

// A phone that offers IPv6 media is answered with IPv6 media and hears the line; a line that has
// no IPv6 address to send from refuses the offer with the reason, in place of an answer whose
// audio would never arrive.
TEST(SipHostile, AnOfferOfIpv6MediaIsAnsweredInKindOrRefusedWithTheReason) {
    TestIpv6 ipv6;
    const bool served[] = {false, true};
    for (bool with_ipv6 : served) {
        SCOPED_TRACE(with_ipv6 ? "the host has IPv6" : "the host has no IPv6");
        // The private network of the tests gets an IPv6 address and route only for the second
        // case; on the loopback, ::1 serves.
        if (network_taken && with_ipv6) {
            ASSERT_TRUE(ipv6.add());
        }
        if (!network_taken && !with_ipv6) continue;
        uint16_t port = free_port();
        SipDaemon d(loopback_config(port, test_address()));
        ASSERT_TRUE(d.started) << d.start_error;
        ASSERT_NO_FATAL_FAILURE(d.open_driver());
        ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
        RawCaller caller(port);
        if (!caller.has_ipv6()) GTEST_SKIP() << "no IPv6 loopback here";
        if (with_ipv6) {
            std::string ok = answer_call(d, caller, 1, caller.sdp6("0"));
            ASSERT_FALSE(ok.empty()) << d.all_log();
            EXPECT_NE(ok.find("c=IN IP6 "), std::string::npos) << ok;
            EXPECT_EQ(ok.find("IP4"), std::string::npos) << ok;
            EXPECT_TRUE(caller.rtp6_arrives()) << d.all_log();
            d.hang_up();
        } else {
            caller.send_sip(caller.request("INVITE", 1, "", caller.sdp6("0")));
            const std::string refused = caller.until("SIP/2.0 488");
            ASSERT_FALSE(refused.empty()) << d.all_log();
            EXPECT_NE(refused.find("Warning: 301 "), std::string::npos) << refused;
            EXPECT_EQ(d.heard().rings, 0);
        }
    }
}

// A BYE whose Reason says the far end's media was lost tells the program, with the hang-up, that
// no sound reached the far end; any other BYE ends the call with no reason given.
TEST(SipHostile, AByeForLostMediaSaysSoWithTheHangUp) {
    struct Case {
        const char* reason_header;
        uint16_t reason;
    };
    const Case cases[] = {
        {"Reason: SIP ;cause=503 ;text=\"Media lost\"\r\n", END_FAR_HEARD_NOTHING},
        {"Reason: Q.850;cause=16;text=\"Normal call clearing\"\r\n", END_NO_REASON},
        {"", END_NO_REASON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason_header);
        uint16_t port = free_port();
        SipDaemon d(loopback_config(port, test_address()));
        ASSERT_TRUE(d.started) << d.start_error;
        ASSERT_NO_FATAL_FAILURE(d.open_driver());
        ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
        RawCaller caller(port);
        std::string ok = answer_call(d, caller, 1, caller.sdp("0"));
        ASSERT_FALSE(ok.empty()) << d.all_log();
        std::string bye = caller.request("BYE", 1, RawCaller::to_tag(ok), "", "bye", 2);
        bye.insert(bye.find("Content-Length: "), c.reason_header);
        caller.send_sip(bye);
        ASSERT_TRUE(d.wait([](const Heard& h) { return h.hang_ups > 0; })) << d.all_log();
        ASSERT_EQ(d.call(REQ_ON_HOOK, BASE_ID, {1}), ST_OK);
        ASSERT_EQ(d.last.word_count, 2);
        EXPECT_EQ(d.last.words[1], c.reason) << d.all_log();
    }
}

// A re-INVITE moves the audio to the new port; a hold is not taken for a far end gone silent,
// and the silence time-out runs again once the call is taken off hold.
TEST(SipHostile, AReInviteMovesTheAudioAndAHoldIsNoSilence) {
    uint16_t port = free_port();
    SipConfig cfg = loopback_config(port, test_address());
    cfg.rtp_timeout = 2;
    SipDaemon d(cfg);
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    RawCaller caller(port), moved(port);
    std::string ok = answer_call(d, caller, 1, caller.sdp("0"));
    ASSERT_FALSE(ok.empty()) << d.all_log();
    const std::string tag = RawCaller::to_tag(ok);
    auto reinvite = [&](int cseq, const std::string& sdp) {
        caller.send_sip(caller.request("INVITE", 1, tag, sdp, "re" + std::to_string(cseq), cseq));
        std::string answer = caller.until("SIP/2.0 200");
        caller.send_sip(caller.request("ACK", 1, tag, "", "reack" + std::to_string(cseq), cseq));
        return answer;
    };
    // On hold at once, at a new port: no packet is owed, and none ends the call.
    std::string held = moved.sdp("0") + "a=inactive\r\n";
    std::string held_answer = reinvite(2, held);
    EXPECT_NE(held_answer.find("a=inactive"), std::string::npos) << held_answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // past the 2 s silence time-out
    EXPECT_EQ(d.heard().hang_ups, 0) << d.all_log();
    // Back from hold: the audio comes to the new port.
    ASSERT_FALSE(reinvite(3, moved.sdp("0")).empty()) << d.all_log();
    while (caller.rtp_arrives(50)) {
    }
    EXPECT_TRUE(moved.rtp_arrives()) << d.all_log();
    EXPECT_FALSE(caller.rtp_arrives(300));
    // Silence now is a possible hang-up again.
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.hang_ups > 0; }, 5000)) << d.all_log();
    d.hang_up();
}

// A re-INVITE that aims the call's audio at another address (one that takes audio but never
// sends any): the line stops sending there and ends the call after rtp_timeout. A call may stay
// on hold no longer than hold_limit.
TEST(SipHostile, AudioAimedAtAnAddressNeverHeardFromStopsAndAHoldEnds) {
    for (bool aimed : {true, false}) {
        uint16_t port = free_port();
        SipConfig cfg = loopback_config(port, test_address());
        cfg.rtp_timeout = 1;
        cfg.hold_limit = 2;
        SipDaemon d(cfg);
        ASSERT_TRUE(d.started) << d.start_error;
        ASSERT_NO_FATAL_FAILURE(d.open_driver());
        ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
        RawCaller caller(port), victim(port);
        std::string ok = answer_call(d, caller, 1, caller.sdp("0"));
        ASSERT_FALSE(ok.empty()) << d.all_log();
        const std::string tag = RawCaller::to_tag(ok);
        const uint16_t media = RawCaller::media_port(ok);
        // The far end sends its audio, then the re-INVITE.
        std::vector<uint8_t> payload(160, 0xff);
        RtpPacket p;
        p.pt = 0;
        p.ssrc = 9;
        p.payload = payload.data();
        p.size = payload.size();
        caller.send_rtp(media, make_rtp(p));
        const std::string sdp = aimed ? victim.sdp("0") + "a=recvonly\r\n" : caller.sdp("0") + "a=inactive\r\n";
        caller.send_sip(caller.request("INVITE", 1, tag, sdp, "re2", 2));
        ASSERT_FALSE(caller.until("SIP/2.0 200").empty()) << d.all_log();
        caller.send_sip(caller.request("ACK", 1, tag, "", "reack2", 2));
        const auto held_at = std::chrono::steady_clock::now();
        if (aimed) {
            EXPECT_TRUE(victim.rtp_arrives()) << d.all_log();
        }
        EXPECT_TRUE(d.wait([](const Heard& h) { return h.hang_ups > 0; }, 5000)) << d.all_log();
        const auto ended = std::chrono::steady_clock::now() - held_at;
        EXPECT_TRUE(d.logged(aimed ? "no RTP from the far end" : "on hold past hold_limit")) << d.all_log();
        if (!aimed) {
            EXPECT_GE(ended, std::chrono::milliseconds(1800));
        }
        for (int i = 0; i < 50 && victim.rtp_arrives(100); ++i) {
        }
        EXPECT_FALSE(victim.rtp_arrives(500));
    }
}

// Someone else on the far end's machine (another user, where the test may become one) sends
// keys from a port of their own, after the far end spoke or before it: only the far end's keys
// reach the program.
TEST(SipHostile, RtpFromAnotherPortOfTheFarEndsAddressIsIgnored) {
    for (bool intruder_first : {false, true}) {
        uint16_t port = free_port();
        SipDaemon d(loopback_config(port, test_address()));
        ASSERT_TRUE(d.started) << d.start_error;
        ASSERT_NO_FATAL_FAILURE(d.open_driver());
        ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
        RawCaller caller(port);
        std::string ok = answer_call(d, caller, 1, caller.sdp(TELEV));
        ASSERT_FALSE(ok.empty()) << d.all_log();
        uint16_t media = RawCaller::media_port(ok);
        ASSERT_TRUE(eventually([&] { return d.logged("the call is established"); })) << d.all_log();
        uint16_t seq = 0;
        auto packet = [&](uint8_t pt, std::vector<uint8_t> payload, uint32_t ts) {
            RtpPacket p;
            p.ssrc = 7;
            p.pt = pt;
            p.seq = seq++;
            p.timestamp = ts;
            p.payload = payload.data();
            p.size = payload.size();
            return make_rtp(p);
        };
        if (!intruder_first) caller.send_rtp(media, packet(0, std::vector<uint8_t>(160, 0xff), 0));
        std::vector<std::vector<uint8_t>> intruder;
        for (uint32_t k = 0; k < 5; ++k) intruder.push_back(packet(101, {5, 0x8a, 0, 160}, 1000 + 400 * k));
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::getuid() == 0 && ::setuid(65534) != 0) ::_exit(2);  // nobody, where we may
            int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(media);
            ::inet_pton(AF_INET, test_address().c_str(), &to.sin_addr);
            for (auto& b : intruder)
                if (::sendto(s, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) ::_exit(1);
            ::_exit(0);
        }
        int status = -1;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        caller.send_rtp(media, packet(101, {7, 0x8a, 0, 160}, 5000));
        EXPECT_TRUE(d.wait([](const Heard& h) { return !h.keys.empty(); })) << d.all_log();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(keys_text(d.heard().keys), "7") << (intruder_first ? "the intruder first" : "the far end first");
        d.hang_up();
    }
}

// Recordings: only of answered calls, each a new file of the user's alone, and only in a folder
// no one else may write.
TEST(SipHostile, RecordingsArePrivateAndOnlyOfAnsweredCalls) {
    TempDir folder;
    ::chmod(folder.path.c_str(), 0777);
    {
        SipDaemon d(loopback_config(free_port(), test_address()), nullptr, folder.path);
        EXPECT_FALSE(d.started);
        EXPECT_NE(d.start_error.find("written by others"), std::string::npos) << d.start_error;
    }
    if (::getuid() == 0) {
        // A folder of another user's.
        ::chmod(folder.path.c_str(), 0700);
        ASSERT_EQ(::chown(folder.path.c_str(), 65534, 65534), 0);
        SipDaemon d(loopback_config(free_port(), test_address()), nullptr, folder.path);
        EXPECT_FALSE(d.started);
        EXPECT_NE(d.start_error.find("another user"), std::string::npos) << d.start_error;
        ASSERT_EQ(::chown(folder.path.c_str(), 0, 0), 0);
    }
    ::chmod(folder.path.c_str(), 0700);
    ::umask(022);
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, test_address()), nullptr, folder.path);
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    RawCaller caller(port);
    // Cancelled and refused calls leave nothing.
    caller.send_sip(caller.request("INVITE", 1, "", caller.sdp("0")));
    ASSERT_FALSE(caller.until("SIP/2.0 180").empty());
    caller.send_sip(caller.request("CANCEL", 1, "", "", "INVITE"));
    std::string terminated = caller.until("SIP/2.0 487");
    caller.send_sip(caller.request("ACK", 1, RawCaller::to_tag(terminated), "", "INVITE"));
    caller.send_sip(caller.request("INVITE", 2, "", caller.sdp("96")));
    EXPECT_FALSE(caller.until("SIP/2.0 488").empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
    // An answered call is recorded.
    ASSERT_FALSE(answer_call(d, caller, 3, caller.sdp("0")).empty()) << d.all_log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    d.hang_up();
    ASSERT_FALSE(caller.until("BYE").empty());
    std::vector<std::filesystem::path> files;
    for (auto& f : std::filesystem::directory_iterator(folder.path)) files.push_back(f.path());
    ASSERT_EQ(files.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::lstat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int channels = 0;
    EXPECT_GT(read_wav(files[0].string(), &channels).size(), 0u);
    EXPECT_EQ(channels, 2);
}

// The recording folder is opened once, at start: one in a folder others may write (not sticky)
// is refused, and one swapped afterwards for a link to another folder still gets the next
// call's recording, the other folder nothing.
TEST(SipHostile, TheRecordingFolderIsOpenedOnceAndTheFoldersAboveItChecked) {
    TempDir top;
    const std::string open_parent = top.path + "/shared", folder = open_parent + "/calls";
    ASSERT_EQ(::mkdir(open_parent.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open_parent.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    {
        SipDaemon d(loopback_config(free_port(), test_address()), nullptr, folder);
        EXPECT_FALSE(d.started);
        EXPECT_NE(d.start_error.find("which others can change"), std::string::npos) << d.start_error;
    }
    ASSERT_EQ(::chmod(open_parent.c_str(), 0700), 0);
    const std::string elsewhere = top.path + "/elsewhere", moved = open_parent + "/moved";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, test_address()), nullptr, folder);
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
    std::filesystem::create_directory_symlink(elsewhere, folder);
    RawCaller caller(port);
    ASSERT_FALSE(answer_call(d, caller, 1, caller.sdp("0")).empty()) << d.all_log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    d.hang_up();
    ASSERT_FALSE(caller.until("BYE").empty());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_FALSE(std::filesystem::is_empty(moved)) << d.all_log();
}

// While a call rings, a flood of INVITEs from sources that never acknowledge gets one 486 each:
// nothing is sent again and nothing is kept for them, and the ringing call is still there.
TEST(SipHostile, AFloodOfCallsWhileBusyIsAnsweredOnceEach) {
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, test_address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    RawCaller caller(port), flood(port);
    caller.send_sip(caller.request("INVITE", 1, "", caller.sdp("0")));
    ASSERT_FALSE(caller.until("SIP/2.0 180").empty()) << d.all_log();
    int busy = 0;
    auto read = [&](int quiet_ms) {
        for (std::string m; !(m = flood.receive(quiet_ms)).empty();) busy += m.rfind("SIP/2.0 486", 0) == 0;
    };
    for (int n = 0; n < 200; ++n) {
        flood.send_sip(flood.request("INVITE", 100 + n, "", flood.sdp("0")));
        if (n % 10 == 9) read(50);  // read as they come: no datagram lost on the way
    }
    read(2500);  // and nothing more comes
    EXPECT_EQ(busy, 200);
    caller.send_sip(caller.request("CANCEL", 1, "", "", "INVITE"));
    EXPECT_FALSE(caller.until("SIP/2.0 487").empty()) << d.all_log();
}

}  // namespace
}  // namespace sonakern::testing
