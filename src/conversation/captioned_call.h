// A captioned call: the far end's voice, recognised by the driver, shown under "Other: " as it
// is spoken. Final phrases join the other party's words as keyed words do (they move into the
// transcript as the other party's lines and count as something said); the partial words of the
// phrase being spoken follow them in a colour of their own and change until the phrase is final.
#pragma once

#include <cstdint>
#include <string>

#include "conversation/call.h"
#include "ui/screen.h"

// Said once by the introduction, after the greeting, when the call is captioned.
constexpr const char* CAPTIONS_NOTICE =
    "You can simply talk to me, and your words will appear on my screen as text.  You can also "
    "spell your words with the buttons on your telephone.  ";
// Shown on the status line during such a call, between "Text Call" and "Auto Answer:".
constexpr const char* CAPTIONS_STATUS = "Captions";
constexpr int CAPTIONS_COLUMN = 47;
// The partial words' attribute (final words are plain).
constexpr uint8_t ATTR_PARTIAL = ATTR_TEXT;


// At the start of a conversation: asks whether the call is captioned.
void start_captioned_call(Call& call);
void show_captions_status();
// EV_CAPTION: the phrases that came; true when anything was shown.
bool show_captions(Call& call);
// At the end of the call: the final phrases that came before it are kept, nothing after.
void end_captioned_call(Call& call);
// Code page text of a phrase's UTF-8: characters the code page lacks as "?", controls and runs
// of blanks as one blank, none at either end.
std::string caption_text(const std::string& utf8);

void captioned_call_reset();
