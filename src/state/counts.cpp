// Owner of the transcript counters and the count of unseen missed calls.
#include "state/counts.h"

int16_t unread_message_count = 0;
int16_t message_count = 0;
int16_t conversation_count = 0;
int16_t unseen_missed_calls = 0;

void counts_reset() { unread_message_count = message_count = conversation_count = unseen_missed_calls = 0; }
