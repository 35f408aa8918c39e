// Puts each call into the call log as it ends.
#include "conversation/call_records.h"

#include <cstring>
#include <string>

#include "conversation/caller_line.h"
#include "lists/directory.h"
#include "state/line_state.h"
#include "state/lists.h"
#include "store/call_log.h"
#include "store/transcript_index.h"
#include "ui/text.h"

namespace {

platform::DateTime rang_at;
TranscriptIndex index_before;

// The message slot that was not in the index when the telephone rang, or -1.
int new_message_slot() {
    for (int slot = 0; slot < MAX_MESSAGES; ++slot) {
        if (slot_free(slot)) continue;
        bool known = false;
        for (const IndexSlot& before : index_before.slots)
            known = known || std::memcmp(&before, &transcript_index.slots[slot], sizeof before) == 0;
        if (!known) return slot;
    }
    return -1;
}

}  // namespace

void incoming_call_rang() {
    rang_at = platform::clock().now();
    index_before = transcript_index;
}

void incoming_call_ended(bool answered) {
    std::string name = incoming_caller_id().name;
    const int entry = directory_entry_for(incoming_caller_id().number);
    if (entry >= 0) {
        const std::string listed = trimmed(directory[entry].name, sizeof directory[entry].name);
        if (!listed.empty()) name = listed;
    }
    CallRecord call;
    const int message = answered ? new_message_slot() : -1;
    set_call(call, static_cast<uint8_t>((answered ? CALL_ANSWERED : 0) | (message >= 0 ? CALL_MESSAGE : 0)),
             rang_at, name, incoming_caller_id().number);
    if (message >= 0) call.message = transcript_index.slots[message];
    add_call(call);
}

void log_outgoing_call(const char* number, const platform::DateTime& started, int answered) {
    const std::string dialled = number ? trimmed(number, std::strlen(number)) : "";
    std::string name;
    if (call_state & EMERGENCY) {
        const EmergencyCallRecord& e = emergency_calls[emergency_call_number() - 1];
        name = trimmed(e.label, sizeof e.label);
    } else {
        const int entry = directory_entry_for(dialled);
        if (entry >= 0) name = trimmed(directory[entry].name, sizeof directory[entry].name);
        if (name.empty()) name = trimmed(last_call_name, sizeof last_call_name);
    }
    CallRecord call;
    set_call(call, static_cast<uint8_t>(CALL_OUTGOING | (answered ? CALL_ANSWERED : 0)), started, name,
             dialled);
    add_call(call);
}
