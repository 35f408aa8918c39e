// Resets the shared state of every subsystem the tests link.
#include "support/rig.h"

#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "telephony/call_progress.h"
#include "telephony/fatal_exit.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "ui/disk_error_dialog.h"
#include "ui/form.h"
#include "ui/hooks.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/timer.h"

namespace testing_rig {

void reset_program_state() {
    screen_reset();
    form_reset();
    timer_reset();
    screen_hooks_reset();
    // Storage shows its errors and asks the dialog, F3 in it ending the program, as the program
    // joins them (shell/connect.cpp).
    install_storage_screen();
    screen_hooks.end_after_disk_error = [] { fatal_exit(EXIT_CLOSE_DRIVER, "DISK ERROR"); };
    yes_no_interrupted = 0;
    telephony_reset();
    lists_reset();
    counts_reset();
    disk_reset();
    set_list_writer_stand_in(nullptr);
    transcript_index_reset();
    platform::set_dos_version(std::nullopt);
    platform::set_exit_note("");
}

}  // namespace testing_rig
