// Owner of the search for the data files: the data directory from the ZOR variable or the
// current drive, the checks of the four kinds of file, and the loop of the DATA FILE ERROR page.
#include "shell/locate_and_load.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dosfs.h"
#include "platform/system.h"
#include "shell/help.h"
#include "shell/startup.h"
#include "store/data_file.h"
#include "telephony/fatal_exit.h"
#include "state/line_state.h"
#include "ui/disk_error_dialog.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/timer.h"
#include "wordlist/word_list.h"

namespace {

char candidate = 'C';

void build_paths(char drive) {
    std::snprintf(help_file_path, sizeof help_file_path, "%c:\\ZOR\\ZOR.HLP", drive);
    std::snprintf(phone_help_file_path, sizeof phone_help_file_path, "%c:\\ZOR\\ZOR.THP", drive);
}

void choose_candidate(Form& form, char drive) {
    candidate = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
    build_paths(candidate);
    form.fields[0].text[0] = candidate;
    form.fields[0].text[1] = 0;
}

// Results 1, 0 and -4 of the word list's start mean it can be used.
bool word_list_usable(int result) { return result == 1 || result == 0 || result == -4; }

// A second program on a drive would write its old copies of the blocks over this one's saves:
// the drive is held from before anything on it is read until the program ends.
void hold_drive(char drive) {
    if (platform::lock_drive(drive) != platform::DriveLock::busy) return;
    const auto folder = platform::drive_directory(drive);
    platform::set_exit_note(std::string("Another Zoravox is using data drive ") + drive + ", the folder " +
                            folder.value_or("?") + ". One program at a time may use a drive: end "
                            "the other one first, or choose another drive with ZOR.");
    fatal_exit(EXIT_CLOSE_DRIVER, "DATA DRIVE IN USE");
}

void check_files() {
    set_data_directory(candidate);
    build_paths(candidate);
    // A drive whose folder is missing holds none of the files; asking for them would only run
    // the not-ready dialog, which no diskette can answer on this machine.
    if (!platform::drive_folder_exists(candidate)) {
        data_status = DATA_MISSING;
        help_missing = phone_help_missing = word_list_missing = 1;
        return;
    }
    hold_drive(candidate);
    if (!file_exists(data_file_path)) {
        data_status = DATA_MISSING;
    } else {
        // A drive that fails while the file is read has not made the file bad.
        int loaded;
        while ((loaded = load_data_file()) != 0 && disk_error_code) disk_error_dialog();
        data_status = loaded == 0 ? DATA_PRESENT : DATA_BAD;
    }
    help_missing = !file_exists(help_file_path);
    phone_help_missing = !file_exists(phone_help_file_path);
    // A drive that fails while the word list starts is not a missing word list.
    int words;
    while ((words = load_word_list(data_directory)) == WORD_DISK_ERROR) disk_error_dialog();
    word_list_missing = !word_list_usable(words);
}

bool all_present() {
    return data_status == DATA_PRESENT && !help_missing && !phone_help_missing &&
           !word_list_missing;
}

bool is_drive_letter(char c) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'P';
}

}  // namespace

bool file_exists(const char* path) {
    platform::FindData found;
    int result;
    for (;;) {
        disk_error_code = 0;
        result = platform::find_first(path, 0, found);
        if (!disk_error_code) break;
        disk_error_dialog();
    }
    return result == platform::DOS_OK;
}

int locate_and_load() {
    clear_area(0, 24, 0, 79);
    refresh_screen();
    int result;
    for (;;) {
        disk_error_code = 0;
        std::string dir;
        result = platform::current_directory(0, dir);
        if (!disk_error_code) {
            std::snprintf(current_directory, sizeof current_directory, "%s", dir.c_str());
            break;
        }
        disk_error_dialog();
    }
    if (result != 0 || current_directory[0] == 0) fatal_exit(0, "DOS 2.1 OR HIGHER REQUIRED");
    const auto zor = platform::get_env("ZOR");
    no_environment = !zor.has_value() || zor->empty();
    set_data_directory(no_environment ? current_directory[0] : (*zor)[0]);
    if (startup_steps.start_voice) startup_steps.start_voice();

    Form form;  // the drive letter
    choose_candidate(form, data_directory[0]);
    if (no_environment) {
        if (insert_prompt() != 0) return 1;
    } else {
        put_text(1, 1, ATTR_HEADING + ATTR_BLINK, "Locating and loading ZOR files");
        refresh_screen();
    }
    for (;;) {
        check_files();
        if (all_present()) return 0;
        bool recheck = false;
        while (!recheck) {
            draw_data_file_error_page(form);
            bool redraw = false;
            while (!redraw && !recheck) {
                const FormResult r = edit_form(form);
                form.last_result = r;
                switch (r) {
                    case FORM_F3:
                        // Leaving on a drive whose folder is missing: name the folder and the
                        // variable that sets it, or the user is left without a clue.
                        if (!platform::drive_folder_exists(candidate))
                            platform::set_exit_note(platform::missing_drive_note(candidate));
                        return 1;
                    case FORM_F1:
                        show_help(HELP_DATA_FILE_ERROR);
                        redraw = true;
                        break;
                    case FORM_F10:
                        if (word_list_missing) break;
                        if (data_status != DATA_PRESENT) {
                            // A bad file may still hold most of the user's lists.
                            const bool kept = keep_data_file_as_backup();
                            create_data_file();
                            data_status = DATA_PRESENT;
                            // The notice stands here for a moment, as the next screen may
                            // put its own message on the line at once; it comes back there
                            // when that screen's line is free.
                            if (kept) {
                                show_lasting_notice("Old ZOR data file kept as ZOR.BAK.");
                                pause_2_5_seconds();
                            }
                        }
                        set_data_directory(candidate);
                        clear_area(23, 24, 0, 79);
                        refresh_screen();
                        return 0;
                    case FORM_NEXT: {
                        const char c = form.fields[0].text[0];
                        if (is_drive_letter(c)) {
                            if (form.last_scan == SCAN_ENTER) {
                                choose_candidate(form, c);
                                clear_area(23, 24, 0, 79);
                                set_cursor_shape(CURSOR_HIDDEN);
                                show_message("Searching disk for ZOR file(s).", ATTR_PLAIN);
                                recheck = true;
                            } else {
                                form.cursor = form.saved_cursor;
                            }
                        } else {
                            form.fields[0].text[0] = ' ';
                            form.cursor = 0;
                        }
                        break;
                    }
                    // A telephone event has nothing to do here; it must not stay set, or the
                    // editor would return at once for ever.
                    case FORM_ATTENTION: line_attention = 0; break;
                    case FORM_LINE_EVENT: event_flags = 0; break;
                    default: break;
                }
            }
        }
    }
}

void locate_reset() {
    located_files_reset();
    candidate = 'C';
    platform::unlock_drive();
}
