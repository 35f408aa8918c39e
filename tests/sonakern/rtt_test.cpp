// Real-time text against a phone that is not ours: a test phone on liblinphone (rtt_phone.cpp)
// and the daemon on the SIP line, in the test's own network namespace. The phone calls with
// text and types, the daemon calls it and sends, a phone without text gets a plain call, and
// text packets the phone loses on the way leave the loss mark and nothing else missing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "rtt_phone.h"
#include "sip_peers.h"
#include "sonakern/t140.h"

namespace sonakern::testing {
namespace {

// The text the daemon handed the program, its erasures applied; U+FFFD kept as "?".
std::string composed(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c == T140_ERASE) {
            if (!out.empty()) out.pop_back();
        } else if (c == T140_LINE) {
            out += '\n';
        } else if (c == T140_LOST) {
            out += '?';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void send_text(SipDaemon& d, const std::u32string& text, uint16_t expect = ST_OK) {
    for (char32_t c : text) ASSERT_EQ(d.call(REQ_SEND_TEXT, LINE_ID, {static_cast<uint16_t>(c)}), expect);
}

// The program's side answers a ringing call: off hook and the line's events with text.
void answer(SipDaemon& d) {
    ASSERT_TRUE(d.wait([](const Heard& h) { return h.rings > 0; }, 10000)) << d.all_log();
    ASSERT_NO_FATAL_FAILURE(d.prepare_line());
    ASSERT_TRUE(d.go_off_hook());
    ASSERT_NO_FATAL_FAILURE(d.init_line_events());
    ASSERT_EQ(d.call(REQ_HANDLER, LINE_ID, {LINE_TEXT, 2, 6, 0}), ST_OK);
}

// The program's side dials the phone, which answers by itself.
void dial_the_phone(SipDaemon& d, RttPhone& phone) {
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_NO_FATAL_FAILURE(d.dial_out("5550123"));
    ASSERT_EQ(d.progress_after_rings(nullptr, 15000), RESULT_ANSWERED) << d.all_log() << phone.log();
    ASSERT_NO_FATAL_FAILURE(d.answered());
}

#define NEED_PHONE(p)                                                                          \
    do {                                                                                       \
        ASSERT_TRUE((p).ready) << "the liblinphone test phone did not start: " << (p).log();  \
    } while (0)

TEST(RttLinphone, ItCallsWithTextTypesWithAnErasureAndReadsTheReply) {
    RttPhone phone;
    NEED_PHONE(phone);
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, phone.address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    phone.command("call sip:zoravox@" + test_address() + ":" + std::to_string(port));
    ASSERT_NO_FATAL_FAILURE(answer(d));
    ASSERT_TRUE(phone.logged("text on")) << phone.log() << d.all_log();
    ASSERT_EQ(d.call(REQ_READ_TEXT, LINE_ID), ST_OK);
    EXPECT_EQ(d.last.words[0] & TEXT_CALL, TEXT_CALL);
    phone.command("type hello how are yoi\\bu\\n");
    ASSERT_TRUE(d.wait([](const Heard& h) { return composed(h.text) == "hello how are you\n"; }, 15000))
        << composed(d.heard().text) << phone.log();
    // Each character came by itself, the mistaken one and its erasure too.
    const std::u32string got = d.heard().text;
    EXPECT_NE(got.find(U"yoi\u0008u"), std::u32string::npos);
    send_text(d, U"fine thanks");
    ASSERT_TRUE(eventually([&] { return phone.received() == "fine thanks"; }, 10000)) << phone.log();
    phone.command("hangup");
    EXPECT_TRUE(d.wait([](const Heard& h) { return h.hang_ups > 0; }, 10000)) << d.all_log();
    d.hang_up();
}

// A phone on a network with IPv6 offers its media there though it calls on IPv4: it hears the
// line, and the call outlasts its media time-out with the text flowing both ways.
TEST(RttLinphone, ATextCallOfferingIpv6MediaIsHeardAndNotCutOff) {
    TestIpv6 ipv6;
    if (!ipv6.add()) GTEST_SKIP() << "the test network takes no IPv6 address";
    RttPhone phone;
    NEED_PHONE(phone);
    phone.command("ipv6");
    phone.command("nortp 3");
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, phone.address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(d.open_driver());
    ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
    phone.command("call sip:zoravox@" + test_address() + ":" + std::to_string(port));
    ASSERT_NO_FATAL_FAILURE(answer(d));
    ASSERT_TRUE(phone.logged("text on")) << phone.log() << d.all_log();
    // Twice the phone's media time-out, and the call goes on.
    EXPECT_FALSE(phone.logged("ended", 6000)) << phone.log() << d.all_log();
    EXPECT_EQ(d.heard().hang_ups, 0) << d.all_log();
    phone.command("audio");
    ASSERT_TRUE(phone.logged("audio packets")) << phone.log();
    const std::string l = phone.log();
    const size_t at = l.find("audio packets ");
    EXPECT_GT(std::stoul(l.substr(at + 14)), 200u) << l;  // 6 s of 20 ms packets is 300
    EXPECT_NE(l.find(" over IPv6", at), std::string::npos) << l;
    phone.command("type still here");
    ASSERT_TRUE(d.wait([](const Heard& h) { return composed(h.text) == "still here"; }, 10000)) << phone.log();
    send_text(d, U"me too");
    ASSERT_TRUE(eventually([&] { return phone.received() == "me too"; }, 10000)) << phone.log();
    d.hang_up();
}

// A call that ends because no audio got through says why with the hang-up when the line knows:
// a phone whose audio never comes is given up after the line's own time-out. A phone the line's
// audio cannot reach gives up with a plain BYE (this phone gives no Reason), and no reason is
// made up for it.
TEST(RttLinphone, ACallEndedForWantOfAudioSaysWhy) {
    struct Case {
        const char* what;
        const char* phone_command;
        uint16_t reason;
    };
    const Case cases[] = {
        {"nothing reaches the phone", "deaf", END_NO_REASON},
        {"nothing comes from the phone", "lose 100", END_NOTHING_HEARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RttPhone phone;
        NEED_PHONE(phone);
        phone.command(c.phone_command);
        phone.command("nortp 2");
        uint16_t port = free_port();
        SipConfig cfg = loopback_config(port, phone.address());
        cfg.rtp_timeout = c.reason == END_NOTHING_HEARD ? 2 : 30;
        SipDaemon d(cfg);
        ASSERT_TRUE(d.started) << d.start_error;
        ASSERT_NO_FATAL_FAILURE(d.open_driver());
        ASSERT_EQ(d.call(REQ_ENABLE, BASE_ID, {1}), ST_OK);
        phone.command("call sip:zoravox@" + test_address() + ":" + std::to_string(port));
        ASSERT_NO_FATAL_FAILURE(answer(d));
        ASSERT_TRUE(d.wait([](const Heard& h) { return h.hang_ups > 0; }, 15000)) << d.all_log() << phone.log();
        if (c.reason == END_NO_REASON) {
            EXPECT_NE(d.all_log().find("the far end hung up"), std::string::npos);  // its BYE, not ours
        }
        ASSERT_EQ(d.call(REQ_ON_HOOK, BASE_ID, {1}), ST_OK);
        ASSERT_EQ(d.last.word_count, 2) << d.all_log();
        EXPECT_EQ(d.last.words[1], c.reason) << d.all_log() << phone.log();
        // The reason goes with the call it ended: going on hook again tells none.
        ASSERT_EQ(d.call(REQ_ON_HOOK, BASE_ID, {1}), ST_OK);
        EXPECT_EQ(d.last.words[1], END_NO_REASON);
    }
}

TEST(RttLinphone, ZoravoxCallsItAndTheReplyArrivesCharacterByCharacter) {
    RttPhone phone;
    NEED_PHONE(phone);
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, phone.address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(dial_the_phone(d, phone));
    ASSERT_EQ(d.call(REQ_HANDLER, LINE_ID, {LINE_TEXT, 2, 6, 0}), ST_OK);
    ASSERT_TRUE(phone.logged("text on")) << phone.log();
    send_text(d, U"hi, I am typing\u0008\u0008\u0008\u0008\u0008\u0008reading");
    ASSERT_TRUE(eventually([&] { return phone.received() == "hi, I am reading"; }, 10000)) << phone.log() << d.all_log();
    // The phone saw every character, the erased ones too, one report each.
    const std::string l = phone.log();
    size_t count = 0;
    for (size_t at = 0; (at = l.find("got U+", at)) != std::string::npos; at += 6) ++count;
    EXPECT_EQ(count, std::u32string(U"hi, I am typing\u0008\u0008\u0008\u0008\u0008\u0008reading").size());
    phone.command("type ok");
    ASSERT_TRUE(d.wait([](const Heard& h) { return composed(h.text) == "ok"; }, 10000)) << phone.log();
    d.hang_up();
}

TEST(RttLinphone, APhoneWithoutTextGetsAPlainCall) {
    RttPhone phone(false);
    NEED_PHONE(phone);
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, phone.address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(dial_the_phone(d, phone));
    ASSERT_TRUE(phone.logged("text off")) << phone.log();
    ASSERT_EQ(d.call(REQ_READ_TEXT, LINE_ID), ST_OK);
    EXPECT_EQ(d.last.words[0] & TEXT_CALL, 0);
    send_text(d, U"x", ST_FAILURE);
    // The call's audio still flows both ways.
    EXPECT_TRUE(eventually([&] { return d.far_samples > 8000; }, 8000));
    d.hang_up();
}

TEST(RttLinphone, LostTextPacketsLeaveTheMarkAndNothingElseMissing) {
    RttPhone phone;
    NEED_PHONE(phone);
    phone.command("lose 40");
    uint16_t port = free_port();
    SipDaemon d(loopback_config(port, phone.address()));
    ASSERT_TRUE(d.started) << d.start_error;
    ASSERT_NO_FATAL_FAILURE(dial_the_phone(d, phone));
    ASSERT_EQ(d.call(REQ_HANDLER, LINE_ID, {LINE_TEXT, 2, 6, 0}), ST_OK);
    ASSERT_TRUE(phone.logged("text on")) << phone.log();
    std::string typed;
    for (int i = 0; i < 2; ++i) typed += "the quick brown fox jumps over the lazy dog ";
    phone.command("type " + typed + "end");
    typed += "end";
    ASSERT_TRUE(phone.logged("typed", 30000)) << phone.log();
    // What the last packets carried comes again in the two after them, 300 ms apart; a phone
    // slowed down by a busy machine may take longer over them.
    d.wait([](const Heard& h) {
        const std::string t = composed(h.text);
        return t.size() >= 3 && t.compare(t.size() - 3, 3, "end") == 0;
    }, 6000);
    const std::string got = composed(d.heard().text);
    // Between the marks, the text is the typed text exactly, in order.
    size_t from = 0, kept = 0;
    for (size_t at = 0; at <= got.size();) {
        size_t mark = got.find('?', at);
        std::string piece = got.substr(at, mark == std::string::npos ? std::string::npos : mark - at);
        size_t found = typed.find(piece, from);
        ASSERT_NE(found, std::string::npos) << "\"" << piece << "\" in " << got;
        from = found + piece.size();
        kept += piece.size();
        if (mark == std::string::npos) break;
        at = mark + 1;
    }
    // Where nothing was beyond the redundancy, all of it came; only packets lost before the first
    // that arrived, further back than its redundancy reaches, no receiver can know of.
    if (got.find('?') == std::string::npos) {
        EXPECT_EQ(typed.substr(typed.size() - std::min(typed.size(), got.size())), got) << d.all_log();
    }
    EXPECT_GT(kept, typed.size() / 2) << got << d.all_log();
    d.hang_up();
}

}  // namespace
}  // namespace sonakern::testing
