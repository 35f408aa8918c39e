// Fuzzes the check of a module file, as the driver reads the installed ones: any bytes, as any
// module of either list, must be refused or accepted without harm.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sonakern/modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    const char kind = size > 5 && data[5] == 'E' ? 'E' : 'B';
    const int number = size > 6 && data[6] >= 1 && data[6] <= 12 ? data[6] : 1;
    const auto c = sonakern::check_module(file, kind, number);
    if (c.ok && c.header.body_length != size - sonakern::MODULE_HEADER_SIZE) __builtin_trap();
    return 0;
}
