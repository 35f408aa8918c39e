// The program's keyboard reads over the platform's key buffer.
#include "ui/keys.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "ui/screen.h"

int peek_key() { return platform::peek_key(); }

int read_key() {
    int key;
    while ((key = platform::take_key()) < 0) platform::idle_wait(-1);
    return key;
}

void flush_keys() { platform::flush_keys(); }

void consume_enter() {
    int key = platform::peek_key();
    if (key >= 0 && key_scan(key) == 28) platform::take_key();
}

int drop_keys_until(int scan) {
    int key;
    while ((key = platform::take_key()) >= 0) {
        if (key_scan(key) == scan) {
            clear_area(22, 24, 0, 79);
            refresh_screen();
            return 1;
        }
    }
    return 0;
}
