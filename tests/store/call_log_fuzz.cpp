// Fuzzes the call log reader with whole files, through the file on the data drive as the program
// reads it at start-up: the log never holds more than its fifty calls, every text ends within
// its field, only known flags stand, and writing the log and reading it again gives the same
// calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "state/counts.h"
#include "store/call_log.h"
#include "store/fuzz_drive.h"

namespace {

void check_at(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}
#define check(ok) check_at((ok), __LINE__)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_drive::set_up();
    fuzz_drive::put_file("CALLLOG.DAT", data, size);
    std::remove((fuzz_drive::zor_directory() + "CALLLOG.OLD").c_str());
    call_log_reset();
    load_call_log();
    check(call_log.size() <= static_cast<size_t>(CALL_LOG_MAX));
    check(unseen_missed_calls >= 0 && unseen_missed_calls <= static_cast<int>(call_log.size()));
    for (const CallRecord& c : call_log) {
        check(std::memchr(c.name, 0, sizeof c.name) && std::memchr(c.number, 0, sizeof c.number));
        check((c.flags & ~CALL_FLAGS_KNOWN) == 0);
        check(call_party(c).size() <= sizeof c.name + sizeof c.number + 3);
        message_caller(c.message);
    }
    const std::vector<CallRecord> loaded = call_log;
    const std::vector<uint8_t> bytes = call_log_to_bytes();
    check(call_log_from_bytes(bytes.data(), bytes.size()));
    check(call_log.size() == loaded.size());
    for (size_t i = 0; i < loaded.size(); ++i)
        check(std::memcmp(&call_log[i], &loaded[i], sizeof loaded[i]) == 0);
    return 0;
}
