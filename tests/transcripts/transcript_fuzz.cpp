// Fuzzes the readers of a transcript file as the user meets them: the reading screen paged to its
// end and back, and the printout. The first 12 bytes of an input are the date and time of the
// entry in the index (damaged as the input says), the rest is the transcript file. Reading must
// end normally, and the printout must hold no control byte but its own CR LF pairs and the form
// feed that ends it, with one line for each line of the transcript.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/printer.h"
#include "store/data_file.h"
#include "store/fuzz_drive.h"
#include "store/transcript_index.h"
#include "transcripts/transcript_file.h"
#include "transcripts/transcript_screen.h"

namespace {

constexpr size_t STAMP_BYTES = 12;
constexpr size_t MAX_TRANSCRIPT = 1 << 16;

void check_at(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}
#define check(ok) check_at((ok), __LINE__)

// Keys for the reading screen: Page Down until past the end, Page Up, then Return.
int keys_given = 0;
bool give_key(int64_t timeout_ms) {
    if (timeout_ms >= 0) return false;
    const int n = keys_given++;
    platform::push_key(n < 40 ? platform::KB_PGDN : n < 42 ? platform::key_f(7) : platform::key_f(3));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_drive::set_up();
    static platform::HeadlessPrinter* printer = platform::install_headless_printer();
    auto& console = dynamic_cast<platform::HeadlessConsole&>(platform::console());
    console.on_wait = give_key;
    keys_given = 0;
    if (size > STAMP_BYTES + MAX_TRANSCRIPT) size = STAMP_BYTES + MAX_TRANSCRIPT;

    create_data_file();
    const size_t stamp = size < STAMP_BYTES ? size : STAMP_BYTES;
    const size_t content = size - stamp;
    fuzz_drive::put_file("T.CNV", data + stamp, content);
    check(add_conversation_entry("T"));
    if (stamp) std::memcpy(transcript_index.slots[FIRST_CONVERSATION_SLOT].date, data, stamp);

    check(read_transcript(TranscriptKind::conversation, FIRST_CONVERSATION_SLOT) == TRANSCRIPT_DONE);

    printer->printed.clear();
    check(print_transcript(TranscriptKind::conversation, FIRST_CONVERSATION_SLOT) == TRANSCRIPT_DONE);
    const std::string& out = printer->printed;
    check(!out.empty() && out.back() == '\x0C');
    size_t lines = 0;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c == '\r') {
            check(out[i + 1] == '\n');
            ++lines;
            ++i;
            continue;
        }
        check(c >= 32 && c != 127);
    }
    check(lines == 4 + content / TRANSCRIPT_LINE_BYTES + 2);
    return 0;
}
