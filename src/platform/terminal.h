// The real console: the PC screen drawn on a terminal through ncursesw.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

namespace platform {

// Opens the terminal on standard input and output. On a bad environment (input not a terminal,
// a locale without UTF-8, a terminal that cannot address the cursor) it returns nullptr and
// says why in `error`.
std::unique_ptr<Console> open_terminal(std::string& error);

// Opens the terminal and makes it the console; on a bad environment says why on standard error
// and answers false (the program then ends with status 2).
bool use_terminal();

// Gives the terminal back if a terminal console is open; safe to call at any exit.
void restore_terminal();

}  // namespace platform
