// The critical-error hook: what DOS did through interrupt 24h. When a drive or the printer fails
// (not ready, write-protected, read or write fault ...) the failing operation asks the installed
// handler what to do before it returns; the program's handler records the error and shows its
// message, and the operation then returns its failure as usual.
#pragma once

#include <functional>

namespace platform {

// Critical error codes, as DOS numbered them.
constexpr int CRIT_WRITE_PROTECTED = 0;
constexpr int CRIT_UNKNOWN_UNIT = 1;
constexpr int CRIT_NOT_READY = 2;
constexpr int CRIT_UNKNOWN_COMMAND = 3;
constexpr int CRIT_DATA_ERROR = 4;
constexpr int CRIT_BAD_REQUEST = 5;
constexpr int CRIT_SEEK_ERROR = 6;
constexpr int CRIT_UNKNOWN_MEDIUM = 7;
constexpr int CRIT_SECTOR_NOT_FOUND = 8;
constexpr int CRIT_OUT_OF_PAPER = 9;
constexpr int CRIT_WRITE_FAULT = 10;
constexpr int CRIT_READ_FAULT = 11;
constexpr int CRIT_GENERAL_FAILURE = 12;

struct CriticalError {
    int code = CRIT_GENERAL_FAILURE;
    char drive = 0;          // 'A' to 'P' for a disk, 0 for a character device (the printer)
    bool writing = false;    // the failing operation was writing
};

// What the failing operation does next. ignore and fail both make it return its error.
enum class CriticalAction { ignore, retry, fail };

using CriticalErrorHandler = std::function<CriticalAction(const CriticalError&)>;

// Installs the handler (an empty one restores the default, which fails the operation).
void set_critical_error_handler(CriticalErrorHandler handler);
// Called by the device layers when an operation meets a critical error.
CriticalAction raise_critical_error(const CriticalError& error);

// The DOS error code a failing call returns after a critical error: 19 + code.
constexpr int critical_dos_error(int code) { return 19 + code; }

}  // namespace platform
