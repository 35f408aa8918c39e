// What the far end's voice shows during a call.
#pragma once

constexpr const char* FAR_VOICE_NOTICE = "The other person is talking.";

// Run on the main line after every wait: draws the notice when the voice starts, clears it when
// the voice ends.
void show_far_voice();
void far_voice_reset();
