// Resets the shared state of every subsystem the tests link.
#include "support/rig.h"

#include "store/call_log.h"
#include "store/disk.h"
#include "state/lists.h"
#include "telephony/call_progress.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "ui/hooks.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/timer.h"

namespace testing_rig {

void reset_program_state() {
    screen_reset();
    timer_reset();
    screen_hooks_reset();
    yes_no_interrupted = 0;
    telephony_reset();
    lists_reset();
    counts_reset();
    disk_reset();
    transcript_index_reset();
    call_log_reset();
    platform::set_dos_version(std::nullopt);
    platform::set_exit_note("");
}

}  // namespace testing_rig
