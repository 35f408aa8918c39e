// The driver's TTY modem against the tests' own TTY (tty_signal.h): the character tables, what
// it sends as a TTY reads it, what it reads from a TTY through G.711 with noise, level and tone
// changes, lost frames and both speeds, and the sounds of a call that are no text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonakern/protocol.h"
#include "sonakern/speech/speech_engine.h"
#include "sonakern/text/tty_baudot.h"
#include "sonakern/text/tty_line.h"
#include "harness.h"
#include "tty_signal.h"

using namespace sonakern;
using ttytest::u32;

namespace {

// Everything the line reads from `audio`, fed in 20 ms frames as the line hands it over.
TtyLine::Taken read_all(TtyLine& line, const std::vector<int16_t>& audio) {
    TtyLine::Taken all;
    for (size_t at = 0; at < audio.size(); at += 160) {
        line.heard(audio.data() + at, std::min<size_t>(160, audio.size() - at));
        auto t = line.take();
        all.text += t.text;
        all.detected |= t.detected;
    }
    std::vector<int16_t> quiet(1600, 0);
    line.heard(quiet.data(), quiet.size());
    auto t = line.take();
    all.text += t.text;
    all.detected |= t.detected;
    return all;
}

// What the tests' TTY shows of everything the line sends.
std::string sent_as_read(TtyLine& line, std::vector<int16_t>* audio_out = nullptr) {
    std::vector<int16_t> audio;
    int16_t frame[160];
    while (line.sending()) {
        line.fill(frame, 160);
        audio.insert(audio.end(), frame, frame + 160);
    }
    if (audio_out) *audio_out = audio;
    return ttytest::text_of(ttytest::receive(ttytest::through_g711(audio)));
}

const std::string kSample = "HELLO THIS IS ANN 555-0188 (HOME) CALL ME AT 3:45, OK? GA";

}  // namespace

TEST(TtyTables, EveryCharacterOfTheUsTtyMapsBothWays) {
    BaudotDecoder dec;
    for (const auto& r : ttytest::rows()) {
        for (bool figs : {false, true}) {
            const char ch = figs ? r.figure : r.letter;
            uint8_t code = 0;
            bool f = false;
            ASSERT_TRUE(baudot_code(static_cast<unsigned char>(ch), code, f)) << ch;
            EXPECT_EQ(code, r.code) << ch;
            EXPECT_EQ(f, figs) << ch;
            EXPECT_EQ(baudot_char(code, figs), char32_t(static_cast<unsigned char>(ch)));
        }
    }
    struct Case {
        char32_t in;
        bool ok;
        uint8_t code;
    };
    // Lower case is sent as upper case; what a TTY has no key for is refused, bytes above
    // ASCII included.
    for (const Case& c : {Case{'h', true, 20}, Case{'#', true, 20}, Case{'&', true, 26},
                          Case{'\'', true, 11}, Case{'@', false, 0}, Case{'+', false, 0},
                          Case{0xE9, false, 0}, Case{0x2028, false, 0}, Case{0, false, 0}}) {
        uint8_t code = 0;
        bool f = false;
        EXPECT_EQ(baudot_code(c.in, code, f), c.ok) << uint32_t(c.in);
        if (c.ok) {
            EXPECT_EQ(code, c.code);
        }
    }
    // The blank and the shifts show nothing; a shift holds across a space.
    EXPECT_EQ(dec.decode(0), 0u);
    EXPECT_EQ(dec.decode(BAUDOT_FIGS), 0u);
    EXPECT_EQ(dec.decode(20), U'#');
    EXPECT_EQ(dec.decode(BAUDOT_SPACE), U' ');
    EXPECT_EQ(dec.decode(20), U'#');
    EXPECT_EQ(dec.decode(BAUDOT_LTRS), 0u);
    EXPECT_EQ(dec.decode(20), U'H');
    // After a space in figures the sender names the case again, whichever it is.
    BaudotEncoder enc;
    std::vector<uint8_t> codes;
    for (char32_t c : U"1 2 A") enc.encode(c, codes);
    EXPECT_EQ(codes, (std::vector<uint8_t>{BAUDOT_FIGS, 23, BAUDOT_SPACE, BAUDOT_FIGS, 19, BAUDOT_SPACE, BAUDOT_LTRS, 3}));
}

TEST(TtySend, ATtyReadsWhatTheUserTypesFiguresIncluded) {
    TtyLine line;
    // Typed one character at a time, as the program hands them over, and in bursts.
    for (char c : std::string("127264 GA")) line.type(static_cast<unsigned char>(c));
    line.type(TEXT_LINE);
    std::vector<int16_t> audio;
    EXPECT_EQ(sent_as_read(line, &audio), "127264 GA\r\n");
    // Mark lead-in (after the quiet the line waits for, the far end having sent nothing), and
    // the carrier held after the last character.
    size_t first = 0;
    while (first < audio.size() && audio[first] == 0) ++first;
    EXPECT_LE(first, size_t(TtyLine::FAR_QUIET_MS * 8 + 160));
    EXPECT_GT(ttytest::tone_power(&audio[first], 1000, 1400), 100 * ttytest::tone_power(&audio[first], 1000, 1800));
    const size_t tail = audio.size() - 2000;
    EXPECT_GT(ttytest::tone_power(&audio[tail], 2000, 1400), 100 * ttytest::tone_power(&audio[tail], 2000, 1800));
    // A new burst starts with a fresh shift, even in the case the last one ended in.
    line.type('5');
    std::vector<int16_t> second;
    EXPECT_EQ(sent_as_read(line, &second), "5");
    EXPECT_EQ(ttytest::receive(second).front(), ttytest::kFigs);
    // What a TTY cannot show is not sent; an erase cannot be taken back.
    EXPECT_FALSE(line.type('@'));
    EXPECT_FALSE(line.type(TEXT_ERASE));
    EXPECT_FALSE(line.sending());
}

TEST(TtyReceive, ReadsATtyAtBothSpeedsLevelsAndTones) {
    struct Case {
        const char* what;
        ttytest::Tones tones;
    };
    const std::vector<Case> cases = {
        {"45.45 baud, 1.5 stop bits", {}},
        {"45.45 baud, 2 stop bits", {45.45, 2.0}},
        {"50 baud", {50.0, 1.5}},
        {"50 baud, 2 stop bits", {50.0, 2.0}},
        {"loud", {45.45, 1.5, -3}},
        {"quiet line, -42 dBm0", {45.45, 1.5, -42}},
        {"tones 70 Hz high", {45.45, 1.5, -12, 70}},
        {"tones 70 Hz low", {45.45, 1.5, -12, -70}},
        {"typed slowly", {45.45, 1.5, -12, 0, 150, 300, 3.3}},
        {"no lead-in", {45.45, 1.5, -12, 0, 0, 300}},
    };
    for (const Case& c : cases) {
        TtyLine line;
        auto audio = ttytest::through_g711(ttytest::tones(ttytest::codes_of(kSample), c.tones));
        auto got = read_all(line, audio);
        EXPECT_TRUE(got.detected) << c.what;
        EXPECT_EQ(got.text, u32(kSample)) << c.what;
        EXPECT_EQ(line.baud(), c.tones.baud == 50.0 ? TtyBaud::b50 : TtyBaud::b45) << c.what;
        // The answer goes at the far end's speed.
        if (c.tones.baud == 50.0) {
            line.type('O');
            line.type('K');
            std::vector<int16_t> sent;
            int16_t frame[160];
            while (line.sending()) {
                line.fill(frame, 160);
                sent.insert(sent.end(), frame, frame + 160);
            }
            EXPECT_EQ(ttytest::text_of(ttytest::receive(sent, 50)), "OK") << c.what;
        }
    }
}

TEST(TtyReceive, LineBreaksAndLevelChangesWithinACall) {
    TtyLine line;
    auto a = ttytest::tones(ttytest::codes_of("FIRST LINE\r\nSECOND\rTHIRD\n"), {});
    auto b = ttytest::tones(ttytest::codes_of("QUIET NOW GA"), {45.45, 1.5, -38});
    a.insert(a.end(), b.begin(), b.end());
    auto got = read_all(line, ttytest::through_g711(a));
    std::u32string want = U"FIRST LINE\u2028SECOND\u2028THIRD\u2028QUIET NOW GA";
    EXPECT_EQ(got.text, want);
}

TEST(TtyReceive, NoiseCostsFewCharacters) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += kSample + " ";
    struct Case {
        double snr;
        double max_error;
    };
    for (const Case& c : {Case{20, 0.0}, Case{10, 0.005}}) {
        TtyLine line;
        auto audio = ttytest::tones(ttytest::codes_of(text), {});
        ttytest::add_noise(audio, -12, c.snr, 7);
        auto got = read_all(line, ttytest::through_g711(audio));
        const double rate = double(ttytest::errors(u32(text), got.text)) / double(text.size());
        EXPECT_LE(rate, c.max_error) << c.snr << " dB";
    }
}

TEST(TtyReceive, LostFramesAreMarkedAndReadingGoesOn) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += kSample + " ";
    TtyLine line;
    auto audio = ttytest::tones(ttytest::codes_of(text), {});
    const int lost = ttytest::lose_frames(audio, 0.01, 3);
    ASSERT_GT(lost, 0);
    auto got = read_all(line, ttytest::through_g711(audio));
    size_t marks = 0;
    for (char32_t c : got.text) marks += c == TEXT_LOST;
    EXPECT_GT(marks, 0u);
    // Each lost frame costs the character it cut and little more.
    EXPECT_LE(ttytest::errors(u32(text), got.text), size_t(lost) * 3);
}

TEST(TtyReceive, SoundsOfACallAreNoText) {
    std::vector<int16_t> audio;
    // Every keypad key, call progress tones, noise, and speech.
    const double low[] = {697, 770, 852, 941}, high[] = {1209, 1336, 1477, 1633};
    for (int round = 0; round < 5; ++round)
        for (double l : low)
            for (double h : high) {
                auto k = ttytest::dual_tone(l, h, 100);
                audio.insert(audio.end(), k.begin(), k.end());
                audio.insert(audio.end(), 640, 0);
            }
    for (auto [f1, f2, ms] : {std::tuple{350.0, 440.0, 3000}, {440.0, 480.0, 2000}, {480.0, 620.0, 500}}) {
        auto t = ttytest::dual_tone(f1, f2, ms);
        audio.insert(audio.end(), t.begin(), t.end());
    }
    std::vector<int16_t> noise(8000 * 3, 0);
    ttytest::add_noise(noise, -20, 0, 11);
    audio.insert(audio.end(), noise.begin(), noise.end());
    auto engine = make_espeak_engine(nullptr);
    if (engine) {
        struct Sink : SpeechSink {
            std::vector<int16_t>* out = nullptr;
            bool audio(const int16_t* s, size_t n) override {
                out->insert(out->end(), s, s + n);
                return true;
            }
            void mark(uint16_t, uint64_t) override {}
        } sink;
        sink.out = &audio;
        Voice voice;
        const Utterance u = parse_speech_text(
            "Hello, this is the relay operator. Can you hear me? Please hold the line while I "
            "connect you. Seven, eight, nine, thirty-three. Sixty six thousand. Yes sir.", voice);
        for (int i = 0; i < 4; ++i) engine->speak(u, sink);
    }
    TtyLine line;
    auto got = read_all(line, ttytest::through_g711(audio));
    EXPECT_FALSE(got.detected);
    EXPECT_TRUE(got.text.empty());
    EXPECT_FALSE(line.is_tty());
}

TEST(TtyLine, DoesNotReadItsOwnEcho) {
    TtyLine line;
    // The far end becomes a TTY, then we answer while our tones come back 12 dB down.
    read_all(line, ttytest::tones(ttytest::codes_of("HI GA"), {}));
    for (char c : std::string("HELLO THERE GA")) line.type(static_cast<unsigned char>(c));
    int16_t frame[160];
    std::u32string read;
    while (line.sending()) {
        line.fill(frame, 160);
        for (auto& s : frame) s = static_cast<int16_t>(s / 4);
        line.heard(frame, 160);
        read += line.take().text;
    }
    // The echo's tail after the last tone.
    std::vector<int16_t> quiet(800, 0);
    line.heard(quiet.data(), quiet.size());
    read += line.take().text;
    EXPECT_TRUE(read.empty());
    // And the far end's next words are read again.
    EXPECT_EQ(read_all(line, ttytest::tones(ttytest::codes_of("OK GA"), {})).text, U"OK GA");
}

TEST(TtyLine, WhatIsTypedWhileTheFarEndSendsWaitsForItsCarrierToEnd) {
    TtyLine line;
    const auto far = ttytest::tones(ttytest::codes_of("I AM TYPING A LONG LINE GA"), {});
    size_t at = 0;
    auto hear = [&](size_t frames) {
        for (; frames > 0 && at < far.size(); --frames, at += 160)
            line.heard(far.data() + at, std::min<size_t>(160, far.size() - at));
    };
    hear(40);
    ASSERT_TRUE(line.is_tty());
    line.type('O');
    line.type('K');
    // Nothing but silence goes out while the far end's tones go on; its text is all read.
    int16_t frame[160];
    while (at < far.size()) {
        line.fill(frame, 160);
        for (int16_t s : frame) ASSERT_EQ(s, 0);
        hear(1);
    }
    std::vector<int16_t> quiet(160, 0);
    std::vector<int16_t> sent;
    for (int i = 0; i < 200 && line.sending(); ++i) {
        line.heard(quiet.data(), quiet.size());
        line.fill(frame, 160);
        sent.insert(sent.end(), frame, frame + 160);
    }
    EXPECT_EQ(line.take().text, U"I AM TYPING A LONG LINE GA");
    EXPECT_EQ(ttytest::text_of(ttytest::receive(sent)), "OK");
}

// ---- the driver on the simulated line, a far-end phone typing as a TTY

namespace sonakern::testing {
namespace {

void tty_call(Harness& h, ScriptPhone& phone) {
    h.dial_out("5551234");
    phone.expect("RING");
    phone.send("ANSWER");
    ASSERT_EQ(h.detect(75, 70, 1, 1), RESULT_ANSWERED);
    h.answered();
    ASSERT_EQ(h.call(REQ_HANDLER, LINE_ID, {LINE_TEXT, 2, 6, 0}), ST_OK);
}

// The phone's TTY lines ("TTY <characters>", "TTY" for a line break) as one text.
std::string tty_read_by_phone(ScriptPhone& phone, size_t breaks) {
    std::string s;
    while (breaks > 0) {
        const std::string l = phone.expect("TTY", 3000);
        if (l.empty()) break;
        if (l == "TTY") {
            s += '\n';
            --breaks;
        } else {
            s += l.substr(4);
        }
    }
    return s;
}

TEST(TtyCall, TheFarEndsTtyIsReadAndAnsweredInItsTones) {
    Harness h;
    h.open_driver();
    auto& phone = h.connect_phone();
    ASSERT_NO_FATAL_FAILURE(tty_call(h, phone));
    // Before any tones the call is a voice call.
    ASSERT_EQ(h.call(REQ_READ_TEXT, LINE_ID), ST_OK);
    EXPECT_EQ(h.last.words[0], 0);
    EXPECT_EQ(h.call(REQ_SEND_TEXT, LINE_ID, {'H'}), ST_FAILURE);

    phone.send("TTY HELLO THIS IS BOB 555-0188 GA");
    phone.expect("OK");
    h.idle_for(8000);
    Heard got = h.heard();
    EXPECT_EQ(got.tty_events, 1);
    EXPECT_TRUE(got.text_call);
    EXPECT_TRUE(got.tty_call);
    EXPECT_EQ(got.text, U"HELLO THIS IS BOB 555-0188 GA\u2028");

    // The user's typing goes back as Baudot, read by the phone's TTY; speech is not put on the
    // line over it.
    phone.send("AUDIO ON");
    phone.expect("OK");
    for (char c : std::string("HI BOB 127264 GA")) ASSERT_EQ(h.call(REQ_SEND_TEXT, LINE_ID, {uint16_t(c)}), ST_OK);
    ASSERT_EQ(h.call(REQ_SEND_TEXT, LINE_ID, {TEXT_LINE}), ST_OK);
    h.speak_and_wait("this is not heard");
    // Nor a tone (the typing click), which would garble the TTY's.
    ASSERT_EQ(h.call(REQ_TONE, LINE_ID, {1300, 0, 1, 2}), ST_OK);
    h.idle_for(5000);
    EXPECT_EQ(tty_read_by_phone(phone, 1), "HI BOB 127264 GA\n");
    for (const std::string& l : phone.seen) {
        EXPECT_NE(l.rfind("WORD", 0), 0u) << l;
        EXPECT_NE(l.rfind("TONE", 0), 0u) << l;
    }
    h.hang_up();
    // The next call starts as a voice call again.
    ASSERT_EQ(h.call(REQ_READ_TEXT, LINE_ID), ST_OK);
    EXPECT_EQ(h.last.words[0], 0);
}

TEST(TtyCall, APhoneThatOnlyTalksIsNoTty) {
    Harness h;
    h.open_driver();
    auto& phone = h.connect_phone();
    ASSERT_NO_FATAL_FAILURE(tty_call(h, phone));
    phone.send("KEY 123#");
    phone.send("TALK hello are you there");
    h.idle_for(3000);
    EXPECT_EQ(h.heard().tty_events, 0);
    ASSERT_EQ(h.call(REQ_READ_TEXT, LINE_ID), ST_OK);
    EXPECT_EQ(h.last.words[0], 0);
    // TTY outside a call is refused.
    h.hang_up();
    phone.send("TTY HELLO");
    EXPECT_EQ(phone.expect("ERR"), "ERR no call");
}

}  // namespace
}  // namespace sonakern::testing
