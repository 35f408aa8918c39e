// Resets the shared state of every subsystem the tests link.
#include "support/rig.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dosfs.h"

#include "store/call_log.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "telephony/call_progress.h"
#include "telephony/fatal_exit.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "ui/disk_error_dialog.h"
#include "ui/hooks.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/timer.h"

namespace testing_rig {

namespace {

// The folders given to drives that had none, removed when the tests end, and the drives given a
// free space, which the next test's reset forgets.
struct DriveFolders {
    std::vector<std::filesystem::path> made;
    std::string free_set;
    ~DriveFolders() {
        std::error_code ec;
        for (const auto& f : made) std::filesystem::remove_all(f, ec);
    }
};
DriveFolders drive_folders;

}  // namespace

void set_data_drive_free(uint16_t bytes) {
    const char letter = data_directory[0] ? data_directory[0] : platform::current_drive();
    if (!platform::drive_folder_exists(letter)) {
        const auto folder = std::filesystem::temp_directory_path() /
                            ("zor-drive-" + std::to_string(getpid()) + "-" + letter);
        std::filesystem::create_directories(folder);
        drive_folders.made.push_back(folder);
        platform::set_drive_directory(letter, folder.string());
    }
    // Sectors per cluster, free clusters, bytes per sector, total clusters.
    platform::DiskFree free{1, 1, bytes, 100};
    if (bytes == 0) free = {1, 0, 512, 100};
    if (bytes >= 32767) free = {64, 32, 512, 1000};
    platform::set_disk_free(letter, free);
    drive_folders.free_set += letter;
}

void reset_program_state() {
    for (char letter : drive_folders.free_set) platform::set_disk_free(letter, std::nullopt);
    drive_folders.free_set.clear();
    screen_reset();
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
    call_log_reset();
    platform::set_dos_version(std::nullopt);
    platform::set_exit_note("");
}

}  // namespace testing_rig
