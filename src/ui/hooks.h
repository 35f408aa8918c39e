// Upward hooks: what the screens reach above their own library. The shell fills these in when it
// starts (shell/connect.cpp), so that a screen below it calls up without including it; the
// program refuses to start while one is empty (unconnected_hooks). In tests a hook that is not
// there does nothing.
#pragma once

#include <cstdint>

struct ScreenHooks {
    // The help screen on the topic (F1 on any screen); the screen is drawn afresh after it.
    void (*show_help)(int topic) = nullptr;
    // The end of the program after F3 in the disk-error dialog: the exit routine, which lets the
    // voice driver go first.
    void (*end_after_disk_error)() = nullptr;
};
// Owner: ui/hooks.cpp.
extern ScreenHooks screen_hooks;

void screen_hooks_reset();
