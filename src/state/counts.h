// Counts of the stored transcripts and of the missed calls not yet seen, shown on the status line and checked by the main menu.
#pragma once

#include <cstdint>

// Owner: state/counts.cpp.
extern int16_t unread_message_count;  // received messages not yet read
extern int16_t message_count;         // received messages stored
extern int16_t conversation_count;    // saved conversations stored
extern int16_t unseen_missed_calls;   // missed calls not yet seen in the call log

void counts_reset();
