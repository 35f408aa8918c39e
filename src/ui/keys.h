// The keyboard as the program reads it: BIOS key words, scan code times 256 plus character code.
#pragma once

#include <cstdint>

inline int key_scan(int key) { return static_cast<int16_t>(key) >> 8; }
inline int key_char(int key) { return key & 0xFF; }

int peek_key();        // the next key without removing it, -1 when none is waiting
int read_key();        // waits (sleeping) for the next key and removes it
void flush_keys();
void consume_enter();  // removes a waiting Enter
// Removes waiting keys; when one has the scan code, clears rows 22-24, refreshes and answers 1.
int drop_keys_until(int scan);
