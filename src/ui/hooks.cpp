// Owner of the hooks through which the screens reach the shell above them.
#include "ui/hooks.h"

ScreenHooks screen_hooks;

void screen_hooks_reset() { screen_hooks = ScreenHooks{}; }
