// Whole calls through the driver's request interface: the daemon core in-process in virtual
// time, a client making the program's requests, and a scripted far-end phone.
#include <functional>

#include <gtest/gtest.h>

#include "harness.h"

namespace sonakern::testing {
namespace {

// A call out to the phone, which answers it.
void answered_call(Harness& h, ScriptPhone& phone) {
    h.dial_out("5551234");
    phone.expect("RING");
    phone.send("ANSWER");
    EXPECT_EQ(h.detect(75, 70, 1, 1), RESULT_ANSWERED);
}

// With the line's events on, the far end's `leaving` is reported once as a hang-up, `certain`
// or not (an older program sees LINE_HANG_UP either way).
void far_end_leaves(Harness& h, const std::function<void()>& leaving, bool certain = true) {
    h.init_line_events();
    ASSERT_EQ(h.call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
    leaving();
    h.idle_for(100);
    std::lock_guard<std::mutex> l(h.seen.m);
    EXPECT_EQ(h.seen.hang_ups, 1);
    EXPECT_EQ(h.seen.certain_hang_ups, certain ? 1 : 0);
}

// The first ring falls while the program still waits out its dial pacing, before it asks for
// call progress: the ring is reported when it asks, not 6 s later with the next one.
TEST(CallFlow, ARingBeforeTheDetectionIsReportedWhenItStarts) {
    Harness h;
    ScriptPhone& phone = h.connect_phone();
    h.open_driver();
    h.dial_out("5551234");
    EXPECT_EQ(phone.expect("RING"), "RING 5551234");
    h.idle_for(2000);
    const int64_t asked = h.daemon->now_ms();
    EXPECT_EQ(h.detect(75, 70, 1, 1), RESULT_RINGING);
    EXPECT_LT(h.daemon->now_ms() - asked, 500);
    // The next ring comes with its own cycle, and is reported once.
    const int64_t second = h.daemon->now_ms();
    EXPECT_EQ(h.detect(75, 70, 1, 1), RESULT_RINGING);
    EXPECT_GT(h.daemon->now_ms() - second, 3000);
    phone.send("ANSWER");
    EXPECT_EQ(h.detect(75, 70, 1, 1), RESULT_ANSWERED);
}

TEST(CallFlow, WholeCallWithAPhoneOnTheFarEnd) {
    Harness h;
    ScriptPhone& phone = h.connect_phone();
    h.open_driver();
    h.dial_out("5551234");
    EXPECT_EQ(phone.expect("RING"), "RING 5551234");
    EXPECT_EQ(h.detect(75, 70, 1, 1), RESULT_RINGING);
    phone.send("ANSWER");
    EXPECT_EQ(phone.expect("OK"), "OK");
    EXPECT_EQ(h.detect(75, 70, 1, 1), RESULT_ANSWERED);
    EXPECT_EQ(phone.expect("CONNECTED"), "CONNECTED");
    ASSERT_NO_FATAL_FAILURE(h.answered());

    // Every word is reported in order as the line plays it, then the end.
    EXPECT_EQ(h.speak_and_wait("\x1b[1i" + marked({"Thank", "you", "very", "much"}, 2) + ". .  "),
              ST_AGAIN);
    {
        std::lock_guard<std::mutex> l(h.seen.m);
        EXPECT_EQ(h.seen.progress, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(h.seen.finished, 1);
    }
    EXPECT_EQ(phone.expect("WORD 2"), "WORD 2 Thank");
    EXPECT_EQ(phone.expect("WORD 3"), "WORD 3 you");
    EXPECT_EQ(phone.expect("WORD 5"), "WORD 5 much . .");
    EXPECT_EQ(phone.expect("SPEECH"), "SPEECH END");

    // A text without word marks reaches the far end whole, as it starts to play.
    EXPECT_EQ(h.speak_and_wait("  Please hold the line.  "), ST_AGAIN);
    EXPECT_EQ(phone.expect("TEXT"), "TEXT Please hold the line.");
    EXPECT_EQ(phone.expect("SPEECH"), "SPEECH END");

    // Keys after the speech.
    ASSERT_EQ(h.call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
    phone.send("KEY 43*0#");
    EXPECT_EQ(phone.line(), "OK");
    h.idle_for(100);
    {
        std::lock_guard<std::mutex> l(h.seen.m);
        EXPECT_EQ(h.seen.keys, (std::vector<uint16_t>{4, 3, KEY_STAR, KEY_ZERO, KEY_HASH}));
        EXPECT_EQ(h.seen.activity, 0);
    }

    // The far end talks over the speech: it stops, and the unplayed words are never reported.
    {
        std::lock_guard<std::mutex> l(h.seen.m);
        h.seen.progress.clear();
        h.seen.finished = 0;
    }
    ASSERT_EQ(h.call(REQ_ENABLE, LINE_ID, {5}), ST_OK);
    h.talk_at_word = 12;
    EXPECT_EQ(h.speak_and_wait(marked({"one", "two", "three", "four", "five", "six", "seven"}, 10)),
              ST_ABANDON);
    h.idle_for(2000);
    // The phone talks from the client's event thread as word 12 is reported; the daemon's time
    // may have moved on to the next word before its talk arrives. Whichever word it stopped
    // at, the words after it are neither reported nor heard.
    uint16_t last = 0;
    {
        std::lock_guard<std::mutex> l(h.seen.m);
        ASSERT_FALSE(h.seen.progress.empty());
        last = h.seen.progress.back();
        EXPECT_GE(last, 12);
        EXPECT_LT(last, 16);
        std::vector<uint16_t> played;
        for (uint16_t w = 10; w <= last; ++w) played.push_back(w);
        EXPECT_EQ(h.seen.progress, played);
        EXPECT_EQ(h.seen.finished, 0);
        EXPECT_EQ(h.seen.activity, 1);
    }
    EXPECT_EQ(phone.expect("SPEECH"), "SPEECH STOPPED");
    const std::string unplayed = "WORD " + std::to_string(last + 1);
    for (const auto& l : phone.seen) EXPECT_EQ(l.find(unplayed), std::string::npos) << l;
    EXPECT_EQ(h.call(REQ_TONE, SPEECH_ID), ST_OK);  // idle again

    ASSERT_EQ(h.call(REQ_ON_HOOK, BASE_ID, {1}), ST_OK);
    EXPECT_EQ(phone.expect("HANGUP"), "HANGUP");
    h.call(REQ_READ_EVENT, BASE_ID);
    EXPECT_EQ(h.last.words[3] & LINE_STATE_OFF_HOOK, 0);
}

TEST(CallFlow, ProgressResultsOfTheFarEnd) {
    struct Case {
        const char* name;
        const char* reaction;  // what the phone does when it rings; "" nothing
        bool phone;
        int result;
    };
    for (Case c : {Case{"busy", "BUSY", true, RESULT_BUSY},
                   Case{"no phone connected", "", false, RESULT_NOTHING},
                   Case{"hangs up while ringing", "HANGUP", true, RESULT_NOTHING}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.phone) h.connect_phone();
        h.open_driver();
        h.dial_out("5551234");
        if (c.phone) {
            EXPECT_EQ(h.phone->expect("RING"), "RING 5551234");
            h.phone->send(c.reaction);
        }
        int r;
        do {
            r = h.detect(75, 70, 1, 1);
        } while (r == RESULT_RINGING);
        EXPECT_EQ(r, c.result);
    }
}

TEST(CallFlow, LongDistanceToneAndPulseDialling) {
    Harness h;
    h.open_driver();
    h.prepare_line(true);
    ASSERT_TRUE(h.go_off_hook());
    int64_t before = h.daemon->now_ms();
    ASSERT_TRUE(h.dial("10333:"));
    // Pulse dialling: 1+10+3+3+3 pulses of 100 ms and a pause after each digit.
    EXPECT_GE(h.daemon->now_ms() - before, 2000 + 5 * 700);
    EXPECT_EQ(h.detect(70, 70, 1, 1), RESULT_LONG_DISTANCE_TONE);
}

TEST(CallFlow, IncomingCallRingsAndIsAnswered) {
    Harness h;
    ScriptPhone& phone = h.connect_phone();
    h.open_driver();
    phone.send("CALL");
    EXPECT_EQ(phone.line(), "OK");
    h.idle_for(7000);
    {
        std::lock_guard<std::mutex> l(h.seen.m);
        EXPECT_EQ(h.seen.rings, 2);
    }
    h.prepare_line();
    ASSERT_TRUE(h.go_off_hook());
    EXPECT_EQ(phone.expect("CONNECTED"), "CONNECTED");
    far_end_leaves(h, [&] { phone.send("HANGUP"); });
}

TEST(CallFlow, FarEndThatDisconnectsIsACertainHangUp) {
    Harness h;
    ScriptPhone& phone = h.connect_phone();
    h.open_driver();
    answered_call(h, phone);
    far_end_leaves(h, [&] { phone.close(); });
}

TEST(CallFlow, ALineThatCannotBeSureReportsAPossibleHangUp) {
    Harness h;
    ScriptPhone& phone = h.connect_phone();
    h.open_driver();
    answered_call(h, phone);
    far_end_leaves(h, [&] { phone.send("HANGUP POSSIBLE"); }, false);
}

// A key that arrives while keys are masked is held for its tone's length (about 100 ms): a
// program that enables keys within that time hears it as a key, once.
TEST(CallFlow, AKeyWhileKeysAreMaskedIsDeliveredOnceIfKeysComeBackInTime) {
    const struct {
        int64_t enable_after_ms;
        size_t keys;
    } cases[] = {{0, 1}, {150, 0}};  // after the key, the waits here move time on by 50 ms
    for (const auto& c : cases) {
        Harness h;
        ScriptPhone& phone = h.connect_phone();
        h.open_driver();
        answered_call(h, phone);
        h.init_line_events();
        ASSERT_EQ(h.call(REQ_ENABLE, LINE_ID, {4}), ST_OK);  // hang-ups only
        phone.send("KEY 4");
        h.idle_for(1);
        if (c.enable_after_ms > 0) h.idle_for(c.enable_after_ms);
        ASSERT_EQ(h.call(REQ_ENABLE, LINE_ID, {6}), ST_OK);
        ASSERT_EQ(h.call(REQ_ENABLE, LINE_ID, {7}), ST_OK);  // enabled again: not delivered twice
        h.idle_for(100);
        const Heard seen = h.heard();
        EXPECT_EQ(seen.keys.size(), c.keys) << c.enable_after_ms;
        if (c.keys) {
            EXPECT_EQ(seen.keys[0], 4) << c.enable_after_ms;
        }
    }
}

// The far end's voice is reported as it starts and as it ends, to a program that registered for
// the voice bit; the start is far-end activity too. A program that never registered (as older
// ones) sees the activity alone.
TEST(CallFlow, TheFarEndsVoiceIsReportedAsItStartsAndEnds) {
    using Voice = std::vector<bool>;
    const struct {
        const char* name;
        bool registered;
        std::vector<std::string> commands;  // sent one after the other, 500 ms of driver time apart
        int64_t then_ms;                    // driver time let run after the last
        Voice voice;
        int activity;
    } cases[] = {
        {"start and end", true, {"TALK START", "TALK END"}, 100, {true, false}, 1},
        {"a start lasts until its end", true, {"TALK START"}, 10000, {true}, 1},
        {"words last their time", true, {"TALK one two three four"}, 1500, {true}, 1},
        {"and then end", true, {"TALK one two three four"}, 1700, {true, false}, 1},
        {"a short talk lasts a second", true, {"TALK hi"}, 900, {true}, 1},
        {"and no more", true, {"TALK hi"}, 1100, {true, false}, 1},
        {"talk again while talking", true, {"TALK START", "TALK more words"}, 100, {true}, 1},
        {"an end with no start", true, {"TALK END"}, 100, {}, 0},
        {"the far end leaves while it talks", true, {"TALK START", "HANGUP"}, 100, {true, false}, 1},
        {"an older program", false, {"TALK START", "TALK END"}, 100, {}, 1},
    };
    for (const auto& c : cases) {
        Harness h;
        ScriptPhone& phone = h.connect_phone();
        h.open_driver();
        answered_call(h, phone);
        h.init_line_events();
        if (c.registered) {
            ASSERT_EQ(h.call(REQ_HANDLER, LINE_ID, {LINE_VOICE, 2, 6, 0}), ST_OK);
        }
        EXPECT_EQ(phone.expect("CONNECTED"), "CONNECTED");
        ASSERT_EQ(h.call(REQ_ENABLE, LINE_ID, {7}), ST_OK);  // the activity handler sets 6
        for (size_t i = 0; i < c.commands.size(); ++i) {
            if (i > 0) h.idle_for(500);
            phone.send(c.commands[i]);
            EXPECT_EQ(phone.line(), "OK") << c.name;
            h.idle_for(1);
        }
        h.idle_for(c.then_ms);
        const Heard seen = h.heard();
        EXPECT_EQ(seen.voice, c.voice) << c.name;
        EXPECT_EQ(seen.activity, c.activity) << c.name;
    }
}

// A stop whose first word is 1 drops the texts queued behind the one playing, which ends as usual.
TEST(CallFlow, StoppingTheWaitingTextsLetsThePlayingOneEnd) {
    Harness h;
    ScriptPhone& phone = h.connect_phone();
    h.open_driver();
    answered_call(h, phone);
    ASSERT_EQ(h.call(REQ_SPEAK, SPEECH_ID, {2}, "\x1b[1ifirst \x1b[2itext .  "), ST_OK);
    ASSERT_EQ(h.call(REQ_SPEAK, SPEECH_ID, {2}, "\x1b[3isecond .  "), ST_OK);
    ASSERT_EQ(h.call(REQ_SPEAK, SPEECH_ID, {2}, "\x1b[4ithird .  "), ST_OK);
    ASSERT_EQ(h.call(REQ_STOP_SPEECH, SPEECH_ID, {STOP_WAITING}), ST_OK);
    EXPECT_EQ(h.last.words[0], 1);
    h.idle_for(5000);
    EXPECT_EQ(phone.expect("SPEECH"), "SPEECH END");
    std::string heard;
    for (const auto& l : phone.seen) heard += l + "\n";
    EXPECT_NE(heard.find("WORD 2 text"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("second"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("third"), std::string::npos) << heard;
    // Nothing playing: nothing is left.
    ASSERT_EQ(h.call(REQ_STOP_SPEECH, SPEECH_ID, {STOP_WAITING}), ST_OK);
    EXPECT_EQ(h.last.words[0], 0);
}

TEST(CallFlow, ClientThatDisconnectsMidCallPutsTheLineOnHook) {
    Harness h;
    ScriptPhone& phone = h.connect_phone();
    h.open_driver();
    answered_call(h, phone);
    h.call(REQ_SPEAK, SPEECH_ID, {2}, marked({"a", "long", "sentence", "that", "is", "cut"}));
    h.client.reset();
    EXPECT_EQ(phone.expect("HANGUP"), "HANGUP");
    // A new program finds an idle line.
    h.open_driver();
    h.call(REQ_READ_EVENT, BASE_ID);
    EXPECT_EQ(h.last.words[3] & LINE_STATE_OFF_HOOK, 0);
}

}  // namespace
}  // namespace sonakern::testing

namespace sonakern::testing {
namespace {

// The caller request (39): words 0 and 1 the lengths of the number and the name, the text both.
std::pair<std::string, std::string> caller_of(Harness& h) {
    EXPECT_EQ(h.call(REQ_CALLER, LINE_ID), ST_OK);
    const std::string& t = h.last.text;
    const size_t n = h.last.words[0], m = h.last.words[1];
    EXPECT_EQ(n + m, t.size());
    if (n + m != t.size()) return {};
    return {t.substr(0, n), t.substr(n, m)};
}

// A phone that calls with its number and name is reported as the caller while it rings and once
// answered; a phone that says nothing, and a call the program makes, report no caller; what is
// not printable never reaches the program.
TEST(CallFlow, TheCallerOfAnIncomingCall) {
    using Caller = std::pair<std::string, std::string>;
    const struct {
        const char* command;
        Caller expected;
    } cases[] = {
        {"CALL 555-1234 Ann  Lee", {"555-1234", "Ann Lee"}},
        {"CALL 5551234", {"5551234", ""}},
        {"CALL - Front Door", {"", "Front Door"}},
        {"CALL", {"", ""}},
        {"CALL 555\x1b[2J1234 \x1b]0;owned\x07" "Eve\x7f\xc3\xa9", {"555[2J1234", "]0;ownedEve"}},
    };
    for (const auto& c : cases) {
        Harness h;
        ScriptPhone& phone = h.connect_phone();
        h.open_driver();
        EXPECT_EQ(caller_of(h), Caller{}) << "before any call";
        phone.send(c.command);
        EXPECT_EQ(phone.line(), "OK") << c.command;
        h.idle_for(1000);
        EXPECT_EQ(caller_of(h), c.expected) << c.command;
        h.prepare_line();
        ASSERT_TRUE(h.go_off_hook());
        EXPECT_EQ(phone.expect("CONNECTED"), "CONNECTED");
        EXPECT_EQ(caller_of(h), c.expected) << "answered: " << c.command;
        phone.send("HANGUP");
        h.idle_for(100);
    }
    // A call out has no caller.
    Harness h;
    ScriptPhone& phone = h.connect_phone();
    h.open_driver();
    phone.send("CALL 5551234 Ann");
    h.idle_for(100);
    phone.send("HANGUP");
    h.idle_for(100);
    answered_call(h, phone);
    EXPECT_EQ(caller_of(h), Caller{});
}

}  // namespace
}  // namespace sonakern::testing
