// ZORPROG: the main program. Opens the terminal and runs the system; it takes no arguments.
#include <cstdio>
#include <string>

#include "platform/terminal.h"
#include "shell/connect.h"
#include "shell/startup.h"
#include "store/lists.h"

int main() {
    std::string error;
    auto terminal = platform::open_terminal(error);
    if (!terminal) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    platform::set_console(std::move(terminal));
    lists_reset();
    connect_subsystems();
    zorprog();
}
