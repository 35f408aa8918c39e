// The program's start-up, from the bare machine to the main menu.
#pragma once

// Steps of start-up that belong to other subsystems, filled in as they start.
struct StartupSteps {
    void (*install_critical_error_handler)() = nullptr;
    void (*start_voice)() = nullptr;  // called while locating, before the files are sought
    // Locates and loads the data files; returns 0 to go on, 1 when the user chose to exit.
    int (*locate_and_load)() = nullptr;
    void (*line_idle)() = nullptr;
    void (*user_list_editor_change)() = nullptr;
    void (*owner_information)() = nullptr;
    void (*count_messages)() = nullptr;
    void (*count_conversations)() = nullptr;
    void (*load_call_log)() = nullptr;
};
// Owner: shell/startup.cpp.
extern StartupSteps startup_steps;

// Start-up steps 1 to 9; returns when the main menu may start.
void start_up();
// Start-up and the main menu; does not return.
[[noreturn]] void zorprog();
