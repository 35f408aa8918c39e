// A text telephone on the line, end to end with the real programs: zorprog in a real terminal,
// its sonakern on the simulated line with a far-end phone that types as a TTY (its tones read by
// the driver) and reads the tones the driver sends with a TTY of its own; and on the SIP line,
// with a far end that calls with G.711 audio only and carries a TTY's tones in its packets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../bench/sonakern/sip_far_end.h"
#include "../../bench/sonakern/sip_far_tty.h"
#include "support/far_end_phone.h"
#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

using testing_rig::PtyTerminal;

std::string screen(const PtyTerminal& t) {
    std::string s;
    for (int r = 0; r < 25; ++r) s += t.row_text(r) + "\n";
    return s;
}
using testing_rig::ScriptedPhone;
using namespace testing_rig::keys;

std::string lines(const ScriptedPhone& phone) {
    std::string s;
    for (const auto& l : phone.lines) s += (l.rfind("AUDIO", 0) == 0 ? std::string("AUDIO") : l) + "\n";
    return s;
}

// What the phone's TTY read (its "TTY <characters>" lines, "TTY" for each line break) until
// `breaks` line breaks came, or false after timeout_ms.
bool tty_reads(ScriptedPhone& phone, std::string& read, int breaks, int timeout_ms) {
    while (breaks > 0) {
        const size_t before = phone.lines.size();
        if (!phone.wait_line("TTY", timeout_ms)) return false;
        for (size_t i = before; i < phone.lines.size(); ++i) {
            const std::string& l = phone.lines[i];
            if (l == "TTY") {
                read += '\n';
                --breaks;
            } else if (l.rfind("TTY ", 0) == 0) {
                read += l.substr(4);
            }
        }
    }
    return true;
}

TEST(TtyEndToEnd, ATtyCallerIsGreetedInTextReadUnderOtherAndAnsweredInItsTones) {
    testing_rig::TestHome home("tty-e2e");
    ASSERT_TRUE(home.made_drive);
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    ScriptedPhone phone;
    ASSERT_TRUE(phone.connect(testing_rig::farend_socket(home)));
    ASSERT_TRUE(phone.wait_line("HELLO", 5000));
    phone.send("CALL");
    ASSERT_TRUE(phone.wait_line("OK", 5000));
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 10000)) << t.row_text(0);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 10000)) << t.row_text(0);
    ASSERT_TRUE(phone.wait_line("CONNECTED", 10000));
    // The caller's TTY types first, while the spoken introduction begins.
    ASSERT_TRUE(phone.wait_line("WORD", 10000));
    phone.send("TTY HELLO THIS IS BOB CALLING GA");
    // The program sees a TTY: the status line says so, the greeting goes out in text, and the
    // caller's line is shown and goes into the transcript.
    ASSERT_TRUE(t.wait_for(1, "TTY Call", 15000)) << t.row_text(1);
    std::string read;
    ASSERT_TRUE(tty_reads(phone, read, 1, 15000)) << read << "\n" << lines(phone) << screen(t);
    EXPECT_EQ(read, "THIS IS ANN LEE USING ZORAVOX GA\n");
    ASSERT_TRUE(t.wait_for_rows(3, 14, "OTHER: HELLO THIS IS BOB CALLING GA", 15000)) << screen(t);
    EXPECT_TRUE(t.wait_for_rows(3, 14, "ZOR: THIS IS ANN LEE USING ZORAVOX GA", 5000)) << screen(t);
    // The spoken introduction stopped there: nothing more of it is written as said.
    usleep(3000000);
    EXPECT_EQ(screen(t).find("star button"), std::string::npos) << screen(t);
    EXPECT_EQ(t.row_text(22).find("Introduction"), std::string::npos) << t.row_text(22);
    // The user types; each character goes out as it is typed, F6 ends the line.
    t.send("Hi Bob 127264");
    ASSERT_TRUE(t.wait_for(19, "Hi Bob 127264"));
    t.send(F6);
    read.clear();
    ASSERT_TRUE(tty_reads(phone, read, 1, 20000)) << read << "\n" << lines(phone) << screen(t);
    EXPECT_EQ(read, "HI BOB 127264\n");
    ASSERT_TRUE(t.wait_for_rows(3, 14, "ME: Hi Bob 127264", 10000)) << screen(t);
    // The caller reads the line, then types the next one (half duplex: once our carrier ends).
    usleep(1000000);
    phone.send("TTY OK SK");
    ASSERT_TRUE(t.wait_for_rows(3, 14, "OTHER: OK SK", 15000)) << screen(t);
    t.send(ALT_F10);
    ASSERT_TRUE(phone.wait_line("HANGUP", 10000));
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
    t.send("n");
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000)) << t.row_text(0);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);
}

// Every call starts afresh: a second TTY caller in the same session is greeted in text as the
// first was, and its spoken introduction stops as the first one's did.
TEST(TtyEndToEnd, EveryTtyCallerOfASessionIsGreeted) {
    testing_rig::TestHome home("tty-twice-e2e");
    ASSERT_TRUE(home.made_drive);
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    ScriptedPhone phone;
    ASSERT_TRUE(phone.connect(testing_rig::farend_socket(home)));
    ASSERT_TRUE(phone.wait_line("HELLO", 5000));
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        phone.send("CALL");
        ASSERT_TRUE(phone.wait_line("OK", 5000));
        ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 10000)) << t.row_text(0);
        t.send(F10);
        ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 10000)) << t.row_text(0);
        ASSERT_TRUE(phone.wait_line("CONNECTED", 10000));
        ASSERT_TRUE(phone.wait_line("WORD", 10000));
        phone.send("TTY HELLO GA");
        std::string read;
        ASSERT_TRUE(tty_reads(phone, read, 1, 15000)) << read << "\n" << lines(phone) << screen(t);
        EXPECT_EQ(read, "THIS IS ANN LEE USING ZORAVOX GA\n");
        t.send(ALT_F10);
        ASSERT_TRUE(phone.wait_line("HANGUP", 10000));
        ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
        t.send("n");
        ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000)) << t.row_text(0);
    }
}

TEST(TtyEndToEnd, OnTheSipLineATtysTonesInG711AreReadAndAnswered) {
    testing_rig::TestHome home("tty-sip-e2e");
    ASSERT_TRUE(home.made_drive);
    home.stop_driver();
    const uint16_t line_port = bench::free_udp_port();
    home.write_sip_settings("127.0.0.1", line_port, "127.0.0.1");
    home.start_driver({"--line", "sip"});
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << screen(t);
    bench::SipFarEnd far(line_port, false);
    far.call();
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 15000)) << screen(t);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 15000)) << screen(t);
    std::string why;
    ASSERT_TRUE(far.answered(why)) << why;
    bench::SipFarTty tty(far.rtp, far.line_media);
    tty.type(ttytest::codes_of("HELLO GA\r\n"));
    ASSERT_TRUE(t.wait_for(1, "TTY Call", 15000)) << screen(t);
    ASSERT_TRUE(t.wait_for_rows(3, 14, "OTHER: HELLO GA", 10000)) << screen(t);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tty.heard().find("GA\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) t.pump(200, 100);
    EXPECT_EQ(tty.heard(), "THIS IS ANN LEE USING ZORAVOX GA\r\n");
    // The user's line goes back in tones once the greeting's carrier has ended.
    t.pump(1000, 100);
    t.send("Number 555-0188 ok");
    ASSERT_TRUE(t.wait_for(19, "Number 555-0188 ok"));
    t.send(F6);
    const auto end2 = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tty.heard().find("OK\r\n") == std::string::npos && std::chrono::steady_clock::now() < end2) t.pump(200, 100);
    EXPECT_EQ(tty.heard(), "THIS IS ANN LEE USING ZORAVOX GA\r\nNUMBER 555-0188 OK\r\n");
    t.send(ALT_F10);
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
    t.send("n");
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000)) << t.row_text(0);
}

}  // namespace
