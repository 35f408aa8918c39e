// The installed critical-error handler and the call the device layers make to reach it.
#include "platform/critical.h"

namespace platform {

namespace {
CriticalErrorHandler handler;
}

void set_critical_error_handler(CriticalErrorHandler h) { handler = std::move(h); }

CriticalAction raise_critical_error(const CriticalError& error) {
    if (!handler) return CriticalAction::fail;
    return handler(error);
}

}  // namespace platform
