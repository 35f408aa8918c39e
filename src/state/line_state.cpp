// Owner of the event word, the call state and the touch-tone key ring.
#include "state/line_state.h"

#include <mutex>

std::atomic<uint16_t> event_flags{0};
std::atomic<uint16_t> line_attention{0};
std::atomic<uint8_t> call_state{0};
std::atomic<uint16_t> key_ring[KEY_RING_SIZE];
std::atomic<int16_t> key_write_index{0};
int16_t key_read_index = 0;
std::atomic<int16_t> spoken_index{0};
int16_t off_hook = 0;
std::atomic<bool> intro_in_progress{false};
std::atomic<bool> far_end_interrupted{false};
std::atomic<bool> far_end_talking{false};

void set_emergency_call(int number) {
    const uint8_t kept = call_state & static_cast<uint8_t>(~(INCOMING | EMERGENCY_NUMBER_MASK));
    call_state = static_cast<uint8_t>(kept | EMERGENCY | (((number - 1) << 4) & EMERGENCY_NUMBER_MASK));
}

// Two lines may key at once (the driver's handler, the introduction's own #): the writers take
// turns, and each code is in its slot before the index that shows it to the reader moves on.
int16_t push_key_code(uint16_t code) {
    static std::mutex writers;
    std::lock_guard<std::mutex> turn(writers);
    const int16_t claimed = key_write_index.load();
    const int16_t next = static_cast<int16_t>(claimed + 1 >= KEY_RING_SIZE ? 0 : claimed + 1);
    key_ring[next] = code;
    key_write_index = next;
    return next;
}

void line_state_reset() {
    event_flags = 0;
    line_attention = 0;
    call_state = 0;
    for (auto& k : key_ring) k = 0;
    key_write_index = 0;
    key_read_index = 0;
    spoken_index = 0;
    off_hook = 0;
    intro_in_progress = false;
    far_end_interrupted = false;
    far_end_talking = false;
}
