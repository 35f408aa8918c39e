// The conversation screen: the user's typing lines, the other party's words, and the call's
// events handled one per turn until the call ends.
#include "conversation/conversation.h"

ConversationHooks conversation_hooks;
