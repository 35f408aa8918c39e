// Help on the conversation screen: F1 puts the help page over the call without ending it. The
// call goes on behind the page (the other party's keys are spelled into words, speech is
// transcribed, the introduction runs on), and F3 brings the conversation screen back as it
// stands by then.
#pragma once

// The conversation screen's page in the help file is HELP_CONVERSATION, after the pages of the
// other screens.
#include "conversation/call.h"
#include "ui/help_topics.h"

// `line_event` handles one telephone event as the conversation's loop does; the page ends by
// itself when the call ends.
void conversation_help(const Call& call, void (*line_event)());
