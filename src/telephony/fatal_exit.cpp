// The exit routine: tidies the screen, lets go of the line and the driver, saves the word list
// index when asked, leaves the message on a clear screen and gives the terminal back.
#include "telephony/fatal_exit.h"

#include <string>

#include "platform/system.h"
#include "telephony/driver.h"
#include "ui/screen.h"

ExitSteps exit_steps;
bool fatal_exit_active = false;
bool word_index_loaded = false;

void fatal_exit(int flags, const char* message) {
    fatal_exit_active = true;
    clear_area(22, 24, 0, 79);
    refresh_screen();
    set_cursor(22, 0);
    if ((flags & EXIT_HANG_UP) && exit_steps.hang_up) exit_steps.hang_up();
    if ((flags & EXIT_CLOSE_DRIVER) && exit_steps.close_driver) exit_steps.close_driver();
    if ((flags & EXIT_SAVE_WORD_INDEX) && exit_steps.save_word_index) exit_steps.save_word_index();
    // A driver lost during the exit's own steps makes it the end of a failure, not a normal one.
    if (!*message && voice_driver_lost) message = SONA_HARDWARE_FAILURE;
    if (const std::string note = voice_driver_note(message); !note.empty()) platform::set_exit_note(note);
    clear_area(0, 24, 0, 79);
    put_text(0, 0, 15, message);
    refresh_screen();
    set_cursor_shape(CURSOR_UNDERLINE);
    platform::restore_break_keys();
    const std::string words(message);
    platform::end_program(words.empty() ? 0 : 1, words);
}

void fatal_exit_reset() {
    exit_steps = ExitSteps{};
    fatal_exit_active = false;
    word_index_loaded = false;
}
