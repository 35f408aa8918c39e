// Fuzzes the transcript index reader and the operations on it. The first 1,206 bytes of an
// input are the index as the data file holds it; the bytes after them are operations (store a
// message or a conversation, remove, mark read) and, last, the content of a transcript file
// that is read line by line. After every operation the forty message names are each there once
// and the counts are in range; at the end the file on disk agrees with memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/data_file.h"
#include "store/fuzz_drive.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "transcripts/transcript_file.h"

namespace {

constexpr size_t MAX_OPERATIONS = 32;

void check_at(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}
#define check(ok) check_at((ok), __LINE__)

void check_invariants() {
    bool seen[MAX_MESSAGES] = {};
    for (int s = 0; s < MAX_MESSAGES; ++s) {
        SlotText t;
        read_slot(s, t);
        check(std::strlen(t.name) == 8 && std::strncmp(t.name, "AUTO__", 6) == 0);
        const int n = std::atoi(t.name + 6);
        check(n >= 0 && n < MAX_MESSAGES && !seen[n]);
        seen[n] = true;
    }
    check(count_messages() <= MAX_MESSAGES && unread_message_count <= message_count);
    check(count_conversations() <= MAX_CONVERSATIONS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_drive::set_up();
    std::vector<uint8_t> image(DATA_FILE_SIZE, 0);
    const size_t index_bytes = size < TRANSCRIPT_INDEX_BYTES ? size : TRANSCRIPT_INDEX_BYTES;
    if (index_bytes) std::memcpy(image.data() + OFFSET_TRANSCRIPT_INDEX, data, index_bytes);
    fuzz_drive::put_file("ZOR.DAT", image.data(), image.size());
    check(load_data_file() == 0);
    check_invariants();

    size_t at = index_bytes;
    for (size_t n = 0; n < MAX_OPERATIONS && at + 1 < size; ++n) {
        const uint8_t op = data[at++];
        const uint8_t arg = data[at++];
        switch (op % 5) {
            case 0: {
                const uint8_t text[] = "OTHER: HI";
                fuzz_drive::put_file("!LAST.CNV", text, sizeof text - 1);
                const int slot = keep_received_message();
                check(slot >= -1 && slot < MAX_MESSAGES);
                if (slot >= 0) check(!message_read(slot) && !slot_free(slot));
                break;
            }
            case 1: {
                char name[9] = {};
                const size_t length = 1 + arg % 8;
                for (size_t i = 0; i < length && at < size; ++i) name[i] = static_cast<char>(data[at++]);
                const int before = count_conversations();
                const bool stored = add_conversation_entry(name);
                check(conversation_count == before + (stored ? 1 : 0));
                break;
            }
            case 2: {
                const int before = count_messages();
                const int result = remove_entry(TranscriptKind::message, arg % MAX_MESSAGES);
                check(result == 6 || result == 7);
                check(count_messages() == before - (result == 7 ? 1 : 0));
                break;
            }
            case 3: {
                const int before = count_conversations();
                const int result = remove_entry(TranscriptKind::conversation, FIRST_CONVERSATION_SLOT + arg % MAX_CONVERSATIONS);
                check(count_conversations() == before - (result == 7 ? 1 : 0));
                break;
            }
            default:
                mark_message_read(arg % MAX_MESSAGES);
                check(message_read(arg % MAX_MESSAGES));
                break;
        }
        check_invariants();
    }

    const ReadFlags flags = read_flags;
    const TranscriptIndex index = transcript_index;
    check(load_data_file() == 0);
    check(std::memcmp(&flags, &read_flags, sizeof flags) == 0);
    check(std::memcmp(&index, &transcript_index, sizeof index) == 0);

    fuzz_drive::put_file("T.CNV", data + at, size - at);
    const std::string path = data_path("T.CNV");
    const int lines = transcript_line_count(path);
    check(lines == static_cast<int>((size - at) / TRANSCRIPT_LINE_BYTES));
    char text[TRANSCRIPT_LINE_WIDTH + 1];
    for (int n = 0; n <= lines; ++n) {
        const LineRead got = read_transcript_line(path, n, text);
        check(std::strlen(text) <= TRANSCRIPT_LINE_WIDTH);
        check(got == (static_cast<size_t>(n) * TRANSCRIPT_LINE_BYTES < size - at ? LineRead::text : LineRead::end));
    }
    return 0;
}
