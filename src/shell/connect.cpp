// The one place where the program's subsystems are joined: each start-up step, menu letter and
// exit step is pointed at the function that carries it out.
#include "shell/connect.h"

#include "shell/main_menu.h"
#include "shell/startup.h"
#include "telephony/fatal_exit.h"

void connect_subsystems() {
}
