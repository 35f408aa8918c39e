// Crash points for the crash harness: every disk operation that changes something is a point at
// which the program may be killed. With ZOR_CRASH_LOG set, each such operation is appended to that
// file as "n OPERATION DOS-PATH"; with ZOR_CRASH_AT=n the program kills itself with SIGKILL just
// before the nth of them, as a power cut or a kill -9 would stop it there. Unset, they cost one
// test of a cached flag.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Called before each disk operation with its FOP_ bit and DOS path.
void crash_point(uint32_t op, const std::string& dos);

}  // namespace platform
