// The message-line notices that follow the state of a call rather than a step of it: the far
// end's voice, and what the introduction is doing.
#pragma once

constexpr const char* FAR_VOICE_NOTICE = "The other person is talking.";
constexpr const char* INTRO_SPEAKING_NOTICE = "Introduction: telling the other person about this call.";
constexpr const char* INTRO_WAITING_NOTICE = "Introduction: waiting for the other person's answer.";

// Run on the main line around every wait: draws a notice when its state begins and clears it
// when the state ends, leaving any other notice alone.
void show_call_notices();
void call_notices_reset();
