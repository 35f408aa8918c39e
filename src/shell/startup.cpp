// Owner of the start-up steps: prepares the machine, checks the DOS version, shows the title
// screen, has the data files located and loaded, makes sure a User Now and the owner's address
// exist, counts the stored transcripts and starts the main menu.
#include "shell/startup.h"

#include "platform/system.h"
#include "shell/main_menu.h"
#include "shell/title_screen.h"
#include "store/disk.h"
#include "state/lists.h"
#include "telephony/fatal_exit.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/text.h"

StartupSteps startup_steps;

namespace {

bool dos_version_ok(const platform::DosVersion& v) {
    return v.major > 2 || (v.major == 2 && v.minor >= 10);
}

}  // namespace

void start_up() {
    platform::ignore_break_keys();
    if (startup_steps.install_critical_error_handler) startup_steps.install_critical_error_handler();
    detect_display();
    if (!dos_version_ok(platform::dos_version())) fatal_exit(0, "DOS 2.1 OR HIGHER REQUIRED");
    title_screen();
    // Locating the data files opens the voice driver first (startup_steps.start_voice).
    reading_flag = 1;
    if (startup_steps.locate_and_load && startup_steps.locate_and_load() != 0)
        fatal_exit(EXIT_CLOSE_DRIVER, "");
    word_index_loaded = true;
    if (startup_steps.line_idle) startup_steps.line_idle();
    flush_keys();
    if (is_blank(users[user_now >= 0 && user_now <= 9 ? user_now : 0].name) &&
        startup_steps.user_list_editor_change)
        startup_steps.user_list_editor_change();
    flush_keys();
    if (is_blank(owner_address) && startup_steps.owner_information)
        startup_steps.owner_information();
    flush_keys();
    if (startup_steps.count_messages) startup_steps.count_messages();
    if (startup_steps.count_conversations) startup_steps.count_conversations();
    if (startup_steps.load_call_log) startup_steps.load_call_log();
}

void zorprog() {
    start_up();
    main_menu();
}
