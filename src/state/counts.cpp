// Owner of the transcript counters.
#include "state/counts.h"

int16_t unread_message_count = 0;
int16_t message_count = 0;
int16_t conversation_count = 0;

void counts_reset() { unread_message_count = message_count = conversation_count = 0; }
