// Line control against a scripted driver: start-up and its failures, the ids in every request,
// the restoring of the line mask after speech, going off hook, the handlers, and the call
// outcomes the simulated line cannot give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "line_rig.h"
#include "platform/keyboard.h"
#include "store/lists.h"
#include "telephony/handlers.h"
#include "ui/screen.h"

namespace telephony_testing {
namespace {

using namespace sonakern;

constexpr uint16_t F10 = 68 << 8;

using Line = ScriptedDriverTest;

bool screen_clear_but_row0(platform::HeadlessConsole* c) {
    for (int r = 1; r < 25; ++r)
        if (c->row_text(r) != std::string(80, ' ')) return false;
    return true;
}

TEST_F(Line, StartUpOpensRegistersConfiguresAndStartsSpeech) {
    phone_settings[PHONE_VOICE_VOLUME] = 'L';
    start_voice();
    EXPECT_EQ(voice_ids.connection, 0x0101);
    EXPECT_EQ(voice_ids.speech, 0x0400);
    std::vector<std::pair<int, std::vector<uint16_t>>> seen;
    for (auto& s : driver->sent()) seen.push_back({s.request, s.words});
    const std::vector<std::pair<int, std::vector<uint16_t>>> expected = {
        {REQ_OPEN, {}},
        {REQ_HANDLER, {0x8005, 2, HANDLER_RING, 0}},
        {REQ_DIAL, {0x3111, 0x0105}},
        {REQ_LOAD, {1, 10}},
        {REQ_HANDLER, {5, 2, HANDLER_SPEECH, 0}},
        {REQ_ENABLE, {5}},
        {REQ_SPEECH_START, {}},
        {REQ_SPEAK, {2}},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(attenuation, 0);
}

TEST_F(Line, StartUpFailures) {
    const struct {
        uint8_t request;
        uint16_t status;
        const char* message;
    } cases[] = {
        {REQ_OPEN, 0xFF, "SONAKERN Not Installed."},
        {REQ_OPEN, 4, "SONA HARDWARE FAILURE"},
        {REQ_HANDLER, 4, "SONA HARDWARE FAILURE"},
        {REQ_DIAL, 8, "SONA HARDWARE FAILURE"},
        {REQ_LOAD, 128, "NOT ENOUGH MEMORY"},
        {REQ_LOAD, 4, "SONA HARDWARE FAILURE"},
        {REQ_SPEECH_START, 4, "SONA HARDWARE FAILURE"},
    };
    for (const auto& c : cases) {
        telephony_reset();
        install_call_steps();
        exit_steps.hang_up = hang_up_for_exit;
        exit_steps.close_driver = close_driver;
        auto d = std::make_unique<RecordingDriver>(
            [&](uint8_t r, uint16_t dev, VoiceBlock& b) {
                if (r == c.request) {
                    b.status = c.status;
                    return true;
                }
                return answer(r, dev, b);
            },
            [] { return 0; });
        driver = d.get();
        set_voice_driver(std::move(d));
        EXPECT_EQ(ends([] { start_voice(); }), c.message) << int(c.request);
        EXPECT_EQ(console->row_text(0).substr(0, std::strlen(c.message)), c.message);
        EXPECT_EQ(console->attr_at(0, 0), 15);
        EXPECT_TRUE(screen_clear_but_row0(console));
        // Failures after the open close the driver; the open itself closes nothing.
        EXPECT_EQ(sent(REQ_CLOSE).size(), c.request == REQ_OPEN ? 0u : 1u) << int(c.request);
    }
}

TEST_F(Line, NoDriverAtAllIsNotInstalled) {
    set_voice_driver(nullptr);
    setenv("SONAKERN_SOCKET", "/nonexistent-zoravox/sonakern.sock", 1);
    EXPECT_EQ(ends([] { start_voice(); }), "SONAKERN Not Installed.");
    unsetenv("SONAKERN_SOCKET");
    EXPECT_TRUE(screen_clear_but_row0(console));
}

TEST_F(Line, AFunctionThatMustBeUnloadedFirstIsUnloadedAndLoadedAgain) {
    int loads = 0;
    respond = [&](uint8_t r, uint16_t, VoiceBlock& b) {
        if (r != REQ_LOAD) return false;
        b.status = ++loads == 1 ? ST_UNLOAD_FIRST : 0;
        return true;
    };
    start_voice();
    EXPECT_EQ(loads, 2);
    auto unloads = sent(REQ_UNLOAD);
    ASSERT_EQ(unloads.size(), 1u);
    EXPECT_EQ(unloads[0].device, 0x0200);
}

TEST_F(Line, RestoringTheLineMaskAfterSpeech) {
    open();
    std::vector<uint16_t> statuses;
    respond = [&](uint8_t r, uint16_t dev, VoiceBlock& b) {
        if (r == REQ_ENABLE && dev == 0x0300 && b.words[0] == 6 && !statuses.empty()) {
            b.status = statuses.front();
            statuses.erase(statuses.begin());
            return true;
        }
        return false;
    };
    speaking = 1;
    statuses = {4};
    restore_line_events();  // one failure: the line events are set up again
    EXPECT_EQ(speaking, 0);
    auto loads = sent(REQ_LOAD);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].words, (std::vector<uint16_t>{1, FN_LINE_EVENTS}));
    EXPECT_EQ(sent(REQ_HANDLER).size(), 3u);

    statuses = {0, 4};
    restore_line_events();  // success forgets the failure
    restore_line_events();
    EXPECT_EQ(sent(REQ_LOAD).size(), 2u);

    statuses = {32};
    restore_line_events();
    statuses = {4, 4};
    restore_line_events();
    EXPECT_EQ(ends([] { restore_line_events(); }), "SONA HARDWARE FAILURE");
}

TEST_F(Line, LineEventsLoadFunction1AndRegisterThreeHandlers) {
    open();
    init_line_events();
    std::vector<std::vector<uint16_t>> handlers;
    for (auto& s : sent(REQ_HANDLER)) handlers.push_back(s.words);
    EXPECT_EQ(handlers, (std::vector<std::vector<uint16_t>>{{2, 2, HANDLER_KEY, 0},
                                                            {4, 2, HANDLER_HANG_UP, 0},
                                                            {1, 2, HANDLER_ACTIVITY, 0}}));
    EXPECT_EQ(sent(REQ_ENABLE).back().words[0], 5);
}

TEST_F(Line, PreparingTheLineSetsTheDialMode) {
    open();
    for (char method : {'P', 'T'}) {
        driver->log.clear();
        phone_settings[PHONE_DIAL_METHOD] = method;
        respond = [](uint8_t r, uint16_t, VoiceBlock& b) {
            if (r != REQ_READ_SETTINGS) return false;
            b.status = 0;
            b.set_words({7, 70, 70, 700});
            return true;
        };
        prepare_line();
        auto writes = sent(REQ_WRITE_SETTINGS);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].words, (std::vector<uint16_t>{method == 'P' ? uint16_t(1) : uint16_t(0),
                                                          70, 70, 700}));
        EXPECT_EQ(sent(REQ_ENABLE).front().words[0], 0x8101);
        EXPECT_EQ(sent(REQ_PREPARE_CALL)[0].words, (std::vector<uint16_t>{1, 16}));
    }
}

TEST_F(Line, FailuresCloseTheDriverAndDuringACallHangUp) {
    open();
    off_hook = 1;
    uint16_t failing_mask = 1;
    respond = [&](uint8_t r, uint16_t dev, VoiceBlock& b) {
        if (r == REQ_ENABLE && dev == 0x0200 && b.words[0] == failing_mask) {
            b.status = 4;
            return true;
        }
        return false;
    };
    EXPECT_EQ(ends([] { line_idle(); }), "SONA HARDWARE FAILURE");
    EXPECT_EQ(sent(REQ_ON_HOOK).size(), 0u);
    EXPECT_EQ(sent(REQ_CLOSE).size(), 1u);
    fatal_exit_active = false;
    failing_mask = 0x4000;
    EXPECT_EQ(ends([] { go_off_hook(); }), "SONA HARDWARE FAILURE");
    EXPECT_EQ(sent(REQ_ON_HOOK).size(), 1u);
    EXPECT_EQ(sent(REQ_CLOSE).size(), 2u);
    EXPECT_EQ(off_hook, 0);
}

TEST_F(Line, GoingOffHookWhileARingWaitsIsRefused) {
    open();
    event_flags = EV_RING;
    EXPECT_EQ(go_off_hook(), -1);
    EXPECT_TRUE(sent(REQ_OFF_HOOK).empty());
    call_state = INCOMING;  // answering the ring takes the line
    EXPECT_EQ(go_off_hook(), 1);
    EXPECT_EQ(off_hook, 1);
}

TEST_F(Line, TheHandlers) {
    open();
    respond = [](uint8_t r, uint16_t dev, VoiceBlock& b) {
        if (r != REQ_READ_EVENT) return false;
        b.status = 0;
        if (dev == 0x0300) b.set_words({0, 11, 0, 1});
        if (dev == 0x0400) b.set_words({4, 17, 0, 0});
        return true;
    };
    key_write_index = 253;
    run_voice_handler(HANDLER_KEY, 0x0300, 2);
    run_voice_handler(HANDLER_KEY, 0x0300, 2);
    EXPECT_EQ(key_write_index, 0);
    EXPECT_EQ(key_ring[254], 11);
    EXPECT_EQ(key_ring[0], 11);
    EXPECT_EQ(event_flags, EV_KEY);
    run_voice_handler(HANDLER_SPEECH, 0x0400, 4);
    EXPECT_EQ(spoken_index, 17);
    EXPECT_EQ(event_flags, EV_KEY | EV_SPEECH_PROGRESS);
    run_voice_handler(HANDLER_RING, 0x0200, 1);
    run_voice_handler(HANDLER_HANG_UP, 0x0300, 4);
    EXPECT_EQ(line_attention, 1);
    EXPECT_EQ(event_flags, EV_KEY | EV_SPEECH_PROGRESS | EV_RING);
    EXPECT_TRUE(console->woken);

    // Activity: ignored in an emergency call and in an auto-answer introduction.
    event_flags = 0;
    call_state = EMERGENCY;
    run_voice_handler(HANDLER_ACTIVITY, 0x0300, 1);
    call_state = AUTO_ANSWER | INCOMING;
    steps.intro = 1;
    run_voice_handler(HANDLER_ACTIVITY, 0x0300, 1);
    EXPECT_EQ(event_flags, 0);
    EXPECT_TRUE(sent(REQ_STOP_SPEECH).empty());
    steps.intro = 0;
    run_voice_handler(HANDLER_ACTIVITY, 0x0300, 1);
    EXPECT_EQ(event_flags, EV_ACTIVITY);
    EXPECT_EQ(sent(REQ_STOP_SPEECH).size(), 1u);
    EXPECT_EQ(sent(REQ_ENABLE).back().words[0], 6);
}

TEST_F(Line, TheEventWordLosesNoBitBetweenTheTwoSides) {
    open();
    std::thread handlers([] {
        for (int i = 0; i < 20000; ++i) run_voice_handler(HANDLER_RING, 0x0200, 1);
    });
    for (int i = 0; i < 20000; ++i) {
        set_event(EV_TIMER);
        clear_event(EV_TIMER);
    }
    handlers.join();
    EXPECT_TRUE(event_flags & EV_RING);
}

TEST_F(Line, TheLineTone) {
    open();
    speaking = 1;
    line_tone(1300, 0, 1, 2);  // the typing click is not sent over speech
    EXPECT_TRUE(sent(REQ_TONE).empty());
    line_tone(1200, 1200, 100, 0);
    auto tones = sent(REQ_TONE);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].words, (std::vector<uint16_t>{1200, 1200, 100, 0, 0}));
    EXPECT_EQ(speaking, 0);
    line_tone(1300, 0, 1, 2);
    EXPECT_EQ(sent(REQ_TONE).size(), 2u);
}

TEST_F(Line, NoDialToneIsShownUntilOneComesOrF10) {
    open();
    int checks = 0;
    respond = [&](uint8_t r, uint16_t dev, VoiceBlock& b) {
        if (r == REQ_READ_EVENT && dev == 0x0300) {
            b.status = 0;
            b.set_words({4, 0, 0, 1});
            // The user gives up after a few checks.
            if (++checks == 5) {
                EXPECT_NE(console->row_text(22).find("There is NO DIAL TONE."), std::string::npos);
                EXPECT_EQ(console->attr_at(22, 30), 14);
                platform::push_key(F10);
            }
            return true;
        }
        return false;
    };
    EXPECT_EQ(place_call("5551234"), 0);
    EXPECT_TRUE(sent(REQ_DIAL).empty() ||
                sent(REQ_DIAL).front().device == 0x0200);  // only the start-up configure
    EXPECT_EQ(sent(REQ_ON_HOOK).size(), 1u);
    EXPECT_EQ(off_hook, 0);
    EXPECT_EQ(sent(REQ_ENABLE).back().words[0], 1);
    EXPECT_EQ(steps.closed, 1);
    EXPECT_EQ(steps.deleted, 1);
}

TEST_F(Line, ARingBeforeTheCallLeavesTheLineAlone) {
    open();
    event_flags = EV_RING;
    EXPECT_EQ(place_call("5551234"), 0);
    EXPECT_TRUE(driver->sent().empty());
    EXPECT_EQ(steps.opened, 0);
    EXPECT_EQ(event_flags, EV_RING);
}

TEST_F(Line, ADriverThatGoesAwayEndsTheProgramAtTheNextRequest) {
    open();
    gone = true;
    off_hook = 1;
    EXPECT_EQ(ends([] { line_idle(); }), "SONA HARDWARE FAILURE");
    EXPECT_TRUE(voice_driver_lost);
}

}  // namespace
}  // namespace telephony_testing
