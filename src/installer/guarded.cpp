// Owner of the critical-error flag: the installer's critical-error handler, the retry prompt,
// the guarded disk operations and the way out of the installer.
#include <filesystem>
#include <string>

#include "installer/installer.h"
#include "installer/toolkit.h"
#include "platform/critical.h"
#include "platform/dosfs.h"
#include "platform/system.h"
#include "ui/keys.h"

int critical_error = 0;

namespace {

constexpr int SCAN_ENTER = 28;
constexpr int SCAN_F3 = 61;

std::string copy_in_progress;
// Where the file in progress was made, as the host names it (the diskette's own folder).
std::string copy_made_at;

std::string host_file(const std::string& dos_path) {
    const auto host = platform::host_path(dos_path);
    if (!host) return "";
    std::error_code ignored;
    const auto real = std::filesystem::weakly_canonical(*host, ignored);
    return ignored ? "" : real.string();
}

bool is_missing(int rc) {
    return rc == platform::DOS_FILE_NOT_FOUND || rc == platform::DOS_PATH_NOT_FOUND;
}

}  // namespace

void install_setup_error_handler() {
    platform::set_critical_error_handler([](const platform::CriticalError&) {
        setup::write_console("\a");
        critical_error = 1;
        flush_keys();
        setup::write_console("DISK ERROR - Could not read or write on the disk.\r");
        return platform::CriticalAction::fail;
    });
}

void disk_retry_prompt() {
    setup::write_console(
        "\r\n             Press Enter (\x11\xC4\xC4\xD9) to try again or F3 to Exit SETUPZOR.");
    setup::write_console("\r\n\r\n");
    for (;;) {
        const int scan = key_scan(read_key());
        if (scan == SCAN_ENTER) {
            critical_error = 1;
            return;
        }
        if (scan == SCAN_F3) {
            setup::write_console("ZOR setup NOT completed.");
            end_setup(1);
        }
    }
}

void say_cannot_continue() {
    setup::write_line("CAN NOT read and write on disk.");
    setup::write_line("SETUPZOR can not continue.");
}

void set_copy_in_progress(const std::string& path) {
    copy_in_progress = path;
    copy_made_at.clear();
}

void note_copy_made() {
    copy_made_at = host_file(copy_in_progress);
}

void abandon_copy() {
    if (copy_in_progress.empty()) return;
    if (copy_made_at.empty() || host_file(copy_in_progress) == copy_made_at) {
        guarded_delete(copy_in_progress);
    } else {
        // With one drive the diskette it was written to is out of the drive now (the person
        // left at the prompt for the other one); its folder is still there to clean.
        std::error_code ignored;
        std::filesystem::remove(copy_made_at, ignored);
    }
    set_copy_in_progress("");
}

void end_setup(int status) {
    if (!copy_in_progress.empty()) {
        platform::set_critical_error_handler(nullptr);
        abandon_copy();
    }
    flush_keys();
    platform::restore_break_keys();
    setup::set_cursor(23, 0);
    platform::end_program(status, setup::display_text());
}

int installer_file_exists(const char* drive, const char* path) {
    const std::string pattern = std::string(drive) + path;
    const int rc = guarded([&] {
        platform::FindData found;
        return platform::find_first(pattern, 0, found);
    });
    return rc == platform::DOS_OK ? 1 : 0;
}

int guarded_delete(const std::string& path) {
    const int rc = guarded([&] { return platform::remove_file(path); });
    return is_missing(rc) ? platform::DOS_OK : rc;
}

int guarded_make_normal(const std::string& path) {
    const int rc = guarded([&] { return platform::set_attributes(path, 0); });
    return is_missing(rc) ? platform::DOS_OK : rc;
}

int guarded_make_directory(const std::string& path) {
    const int rc = guarded([&] { return platform::make_directory(path); });
    if (rc != platform::DOS_ACCESS_DENIED) return rc;
    uint8_t attributes = 0;
    const int there = guarded([&] { return platform::get_attributes(path, attributes); });
    return there == platform::DOS_OK && (attributes & platform::ATTR_DIRECTORY) ? platform::DOS_OK
                                                                                : rc;
}

void guarded_close(int& handle) {
    if (handle < 0) return;
    guarded([&] { return platform::close_file(handle); });
    handle = -1;
}

void installer_reset() {
    critical_error = 0;
    copy_in_progress.clear();
    equipment = Equipment{};
    one_drive = 0;
    setup::toolkit_reset();
}
