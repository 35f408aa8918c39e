// The one way the program ends: normally from the main menu, or on a failure of the voice
// driver, the disk, or the machine.
#pragma once

#include <cstdint>

// Flags of fatal_exit.
constexpr int EXIT_SAVE_WORD_INDEX = 1;
constexpr int EXIT_CLOSE_DRIVER = 2;
constexpr int EXIT_HANG_UP = 4;

// Steps of the exit that belong to other subsystems. Upward: save_word_index reaches the word
// list above telephony; hang_up and close_driver are the line's own, kept beside it so that a
// test ends the program without a line. The program fills every slot and refuses to start while
// one is empty (shell/connect.h).
struct ExitSteps {
    void (*hang_up)() = nullptr;
    void (*close_driver)() = nullptr;
    void (*save_word_index)() = nullptr;
};
// Owner: telephony/fatal_exit.cpp.
extern ExitSteps exit_steps;
// Set while the exit runs: a failing driver request inside it must not start a second exit.
extern bool fatal_exit_active;
// Set by start-up once the data files are loaded, the word list among them: before that the word
// list index in memory is empty, and saving it would write over the one on disk.
extern bool word_index_loaded;

// Ends the program. An empty message is a normal end (exit status 0); any message is one of the
// system's failure texts and the process ends with status 1, so scripts can tell.
[[noreturn]] void fatal_exit(int flags, const char* message);

void fatal_exit_reset();
