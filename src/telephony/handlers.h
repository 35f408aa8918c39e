// The five handlers the driver calls on its event thread: ring, touch-tone key, possible
// hang-up, far-end activity during speech, and speech progress. They only set bits of the event
// word, store keys and indexes, and make their own requests through blocks of their own.
#pragma once

#include <cstdint>

void ring_handler();
void key_handler();
void hang_up_handler(uint16_t bit);
void activity_handler();
void voice_handler(uint16_t bit);
void speech_handler();
