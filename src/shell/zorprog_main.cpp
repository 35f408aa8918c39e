// ZORPROG: the main program. Opens the terminal and runs the system; it takes no arguments.
#include "platform/terminal.h"
#include "shell/connect.h"
#include "shell/startup.h"
#include "store/lists.h"

int main() {
    if (!platform::use_terminal()) return 2;
    lists_reset();
    connect_subsystems();
    zorprog();
}
