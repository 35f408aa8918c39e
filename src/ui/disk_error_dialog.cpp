// The disk-error dialog and the screen side of storage. The dialog's two-second wait keeps the
// critical-error handler's message readable before the question replaces it.
#include "ui/disk_error_dialog.h"

#include <string>

#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "state/line_state.h"
#include "ui/hooks.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/timer.h"

namespace {

constexpr int DIALOG_WAIT = 200;  // hundredths

// "DISK ERROR - Press Enter (<-'') to try again or F3 to Exit ZOR." with the Enter arrow.
const char* const MSG_DIALOG = "DISK ERROR - Press Enter (\x11\xC4\xC4\xD9) to try again or F3 to Exit ZOR.";
const char* const MSG_CREATING = "Creating new ZOR data file.";
const char* const MSG_KEEPING = "Please Wait";

void disk_error_met(const char* message) {
    platform::console().bell();
    show_message(message, ATTR_ERROR);
}

void show_storage_step(StorageStep step) {
    switch (step) {
        case StorageStep::reading_data_file: set_cursor_shape(CURSOR_HIDDEN); break;
        case StorageStep::writing_list:
            set_cursor_shape(CURSOR_HIDDEN);
            clear_area(23, 24, 0, 79);
            break;
        case StorageStep::write_ended: flush_keys(); break;
        case StorageStep::creating_data_file:
            set_cursor_shape(CURSOR_HIDDEN);
            show_message(MSG_CREATING, ATTR_PLAIN);
            break;
        case StorageStep::keeping_message: show_message(MSG_KEEPING, ATTR_WAIT); break;
    }
}

}  // namespace

void install_storage_screen() {
    storage_hooks = {
        .disk_error_policy = disk_error_dialog,
        .disk_error_met = disk_error_met,
        .storage_step = show_storage_step,
    };
}

DiskErrorAnswer disk_error_dialog() {
    if (!timer_running) {
        // A stale expiry would cut the wait short.
        clear_event(EV_TIMER);
        start_timer(DIALOG_WAIT);
        while (!(event_flags & EV_TIMER)) {
            poll_timer();
            // Keys typed during the wait stay in the buffer (and are flushed below), so the wait
            // sleeps on the console itself rather than returning at once for a waiting key.
            if (!(event_flags & EV_TIMER)) platform::console().wait(timer_wait_ms());
        }
        timer_running = 0;
        clear_event(EV_TIMER);
    }
    clear_area(23, 24, 0, 79);
    show_fkey(3, "Exit ZOR    ", true);
    flush_keys();
    show_message(MSG_DIALOG, ATTR_ERROR);
    for (;;) {
        const int scan = key_scan(read_key());
        if (scan == SCAN_F3) {
            // No diskette makes a missing folder ready: say which folder the drive is.
            const char drive = disk_error_drive();
            if (disk_error_code == DISK_NOT_READY && drive)
                if (const std::string note = platform::missing_drive_note(drive); !note.empty())
                    platform::set_exit_note(note);
            if (!screen_hooks.end_after_disk_error) return DiskErrorAnswer::give_up;
            screen_hooks.end_after_disk_error();
        }
        if (scan == SCAN_ENTER) break;
    }
    clear_area(22, 23, 0, 79);
    refresh_screen();
    clear_event(EV_RING);
    return DiskErrorAnswer::retry;
}
