// The help screen. The help file is a DOS text file of 18-line pages, one per topic, found by
// counting lines; it is opened and closed for every page shown. A file cut short or damaged shows
// what it holds; only a failing disk brings the retry dialog.
#include "shell/help.h"

#include <cstring>
#include <string>

#include "platform/dosfs.h"
#include "store/help_files.h"
#include "shell/locate_and_load.h"
#include "store/disk.h"
#include "state/line_state.h"
#include "ui/disk_error_dialog.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace {

constexpr int LINE_WIDTH = 81;  // characters read for one line, its line end included
constexpr const char* NO_HELP = "ZOR HELP FILE NOT FOUND.  NO HELP AVAILABLE!";

// The lines of the open help file, read through its handle.
DosTextReader help_lines(int handle) {
    return DosTextReader(
        [handle](char* buffer, size_t size) {
            size_t done = 0;
            return platform::read_file(handle, buffer, size, done) == 0 ? done : 0;
        },
        LINE_WIDTH);
}

struct BuiltInLine {
    int row, column;
    const char* text;
};

constexpr BuiltInLine built_in_page[] = {
    {3, 27, "DATA FILES ERROR"},
    {4, 10, "ZOR needs several files to run properly.  All of these"},
    {5, 10, "files must be on the same diskette, or if you have a"},
    {6, 10, "fixed disk, they must be in the same subdirectory."},
    {7, 10, "You can run ZOR without some of these files, but"},
    {8, 10, "ZOR WILL NOT RUN WITHOUT THE WORD LIST"},
    {9, 10, "(the Word List files are named S*.WRD)."},
    {10, 10, "You can do one of three things:"},
    {11, 10, "1.  TO HAVE ZOR LOOK ON A DIFFERENT DISK DRIVE"},
    {12, 14, "for these files, enter the new drive letter."},
    {14, 10, "2.  TO QUIT RUNNING ZOR so you can start again, press F3."},
    {16, 10, "3.  If the Word List is NOT one of the missing files,"},
    {17, 14, "YOU CAN CONTINUE RUNNING ZOR without these files"},
    {18, 14, "by pressing F10.  You can NOT continue running"},
    {19, 14, "ZOR without the Word List files."},
};

// Reads the page into rows 3-20: the number of its lines the file holds (a short or damaged file
// holds fewer than 18, maybe none), or -1 when a disk error stopped the reading.
int draw_page(int handle, int topic) {
    int64_t position = 0;
    if (platform::seek_file(handle, 0, platform::SeekFrom::start, position) != 0)
        return disk_error_code ? -1 : 0;
    DosTextReader lines = help_lines(handle);
    std::string line;
    for (int i = 0; i < HELP_PAGE_LINES * topic; ++i)
        if (!lines.next(line)) return disk_error_code ? -1 : 0;
    int shown = 0;
    for (; shown < HELP_PAGE_LINES && lines.next(line); ++shown) {
        if (disk_error_code) return -1;
        if (!lines.line_ended() && !line.empty()) line.pop_back();  // as the line end would be
        clear_area(3 + shown, 3 + shown, 0, 79);
        put_text(3 + shown, 0, ATTR_PLAIN, line.c_str());
        refresh_screen();
    }
    return disk_error_code ? -1 : shown;
}

}  // namespace

void read_help_page(int topic) {
    reading_flag = 1;
    show_message("Please Wait", ATTR_WAIT);
    int handle = -1;
    int result;
    for (;;) {
        disk_error_code = 0;
        result = platform::open_file(help_file_path, platform::OpenMode::read, handle);
        if (!disk_error_code) break;
        if (result == 0) platform::close_file(handle);
        disk_error_dialog();
    }
    if (result != 0) {
        put_text(5, 18, ATTR_PLAIN, NO_HELP);
        return;
    }
    // Only a disk error is tried again; a file without the page is as good as no file.
    int shown;
    for (;;) {
        disk_error_code = 0;
        if ((shown = draw_page(handle, topic)) >= 0) break;
        disk_error_dialog();
    }
    if (shown == 0) put_text(5, 18, ATTR_PLAIN, NO_HELP);
    probe_data_drive();
    platform::close_file(handle);
}

void show_help(int topic) { show_help_in_call(topic, nullptr); }

void show_help_in_call(int topic, bool (*line_event)()) {
    for (;;) {
        clear_area(0, 24, 0, 79);
        show_heading("HELP");
        show_status_line();
        set_cursor_shape(CURSOR_HIDDEN);
        clear_area(3, 20, 0, 79);
        if (topic < 0) {
            for (const auto& l : built_in_page) put_text(l.row, l.column, ATTR_PLAIN, l.text);
        } else {
            read_help_page(topic);
        }
        clear_area(22, 22, 0, 79);
        show_fkey(3, "Return      ", true);
        flush_keys();
        refresh_screen();
        int code;
        for (;;) {
            code = wait_function_key();
            if (code == 3) return;
            if (code != FORM_LINE_EVENT) continue;
            if (!line_event) break;
            if (line_event()) return;
        }
        event_flags = 0;
    }
}
