// The texts of the start-up batch files and their writer.
#include "installer/batch_files.h"

#include "installer/installer.h"
#include "installer/toolkit.h"
#include "platform/dosfs.h"
#include "sonakern/modules.h"

namespace {

constexpr const char* CRLF = "\r\n";

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Opens the file emptied, through disk errors; -1 when it cannot be opened.
int open_emptied(const std::string& path) {
    int handle = -1;
    return guarded([&] { return platform::create_file(path, 0, handle); }) == platform::DOS_OK
               ? handle
               : -1;
}

// The progress line before a step, written only with other than one diskette drive.
void progress(int one_drive, const char* line) {
    if (!one_drive) setup::write_line(line);
}

int make_directory_step(const std::string& path) {
    if (guarded_make_directory(path) == platform::DOS_OK) return 0;
    say_cannot_continue();
    return 1;
}

}  // namespace

std::vector<std::string> zor_bat_text(BatchVariant v) {
    const bool fixed = v == BatchVariant::fixed_disk, big = v == BatchVariant::diskette_1_2mb;
    const char* const pick[3][2] = {{" set ZOR=C:\\ZOR\\", "set sonak=C:\\sonak\\"},
                                    {" set ZOR=A:\\ZOR\\", "set sonak=A:\\sonak\\"},
                                    {" set ZOR=", "set sonak="}};
    const int which = fixed ? 0 : big ? 1 : 2;
    std::vector<std::string> lines = {
        "echo off",
        "cls",
        "echo WARNING !!!  DO NOT PRESS Ctrl+Brk WHILE LOADING.",
        "echo" + std::string(14, ' ') + "Pressing Ctrl+Brk while loading",
        "echo" + std::string(14, ' ') + "may cause the ZOR Program to FAIL.",
        pick[which][0],
        pick[which][1],
        "cd\\sonak",
    };
    for (const char* module : sonakern::BASE_MODULES)
        lines.push_back("if not exist " + lower(module) + " goto cantfind");
    const std::vector<std::string> rest = {
        "if not exist " + lower(sonakern::DRIVER_FILE) + " goto cantfind",
        "sonakern /r",
        "sonakern /o 1 3 10",
        fixed || big ? "cd\\ZOR" : "cd\\",
        "if not exist ZORPROG.EXE goto notfound",
        "ZORprog",
        "goto end",
        ":notfound",
        "cls",
        fixed || big ? "echo ERROR - Could not find ZORPROG.EXE in ZOR subdirectory."
                     : "echo ERROR - Could not find ZORPROG.EXE on ZOR Program diskette.",
        "echo" + std::string(big ? 10 : 9, ' ') + "ZOR Program CAN NOT continue.",
        "goto end",
        ":cantfind",
        "cls",
        "echo ERROR - Could not find SONX file(s) in SONAK subdirectory.",
        "echo" + std::string(9, ' ') + "ZOR Program CAN NOT continue.",
        ":end",
        "cd\\",
        "echo on",
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    for (auto& line : lines) line += CRLF;
    return lines;
}

std::vector<std::string> autoexec_bat_text() {
    return {"date\r\n", "time\r\n"};
}

std::vector<std::string> setupzor_bat_text() {
    return {"echo off\r\n", "cls\r\n", "echo      You MUST start setup from the beginning\r\n",
            "echo      carefully following each of the instructions\r\n",
            "echo      for your Personal Computer system.\r\n"};
}

// The batch file is written under its temporary name and takes its own only when it is whole, so
// that an installation stopped while writing it never leaves the start of one to be run.
int write_batch_file(const std::string& path, const std::vector<std::string>& text) {
    const std::string temporary = temporary_name(path);
    set_copy_in_progress(temporary);
    int handle = open_emptied(temporary);
    if (handle < 0) {
        say_cannot_continue();
        return 1;
    }
    for (;;) {
        bool short_count = false;
        critical_error = 0;
        for (const auto& s : text) {
            size_t done = 0;
            platform::write_file(handle, s.data(), s.size(), done);
            if (critical_error) break;
            if (done < s.size()) {
                short_count = true;
                break;
            }
        }
        if (short_count) {
            // A full disk: no batch file is better than the start of one.
            guarded_close(handle);
            guarded_delete(temporary);
            set_copy_in_progress("");
            setup::write_line("Disk full.");
            setup::write_line("SETUPZOR can not continue.");
            return 1;
        }
        if (!critical_error) break;
        disk_retry_prompt();
        guarded_close(handle);
        handle = open_emptied(temporary);
        if (handle < 0) {
            say_cannot_continue();
            return 1;
        }
    }
    guarded_close(handle);
    guarded_delete(path);
    if (guarded([&] { return platform::rename_file(temporary, path); }) != platform::DOS_OK) {
        say_cannot_continue();
        return 1;
    }
    set_copy_in_progress("");
    return 0;
}

int write_batch_files_1_2mb(int one_drive) {
    progress(one_drive, "Making SONAK subdirectory in drive A.");
    if (make_directory_step("A:\\sonak")) return 1;
    progress(one_drive, "Making ZOR subdirectory in drive A.");
    if (make_directory_step("A:\\ZOR")) return 1;
    progress(one_drive, "Creating AUTOEXEC.BAT file in root directory in drive A.");
    if (write_batch_file("A:\\autoexec.bat", autoexec_bat_text())) return 1;
    progress(one_drive, "Creating ZOR.BAT file in root directory in drive A.");
    return write_batch_file("A:\\ZOR.BAT", zor_bat_text(BatchVariant::diskette_1_2mb));
}

int write_batch_files_360k(int one_drive) {
    progress(one_drive, "Making SONAK subdirectory in drive A.");
    if (make_directory_step("A:\\sonak")) return 1;
    guarded_delete("A:\\SETUPZOR.EXE");
    progress(one_drive, "Creating SETUPZOR.BAT file in root directory in drive A.");
    if (write_batch_file("A:\\SETUPZOR.BAT", setupzor_bat_text())) return 1;
    progress(one_drive, "Creating ZOR.BAT file in drive A.");
    return write_batch_file("A:\\ZOR.BAT", zor_bat_text(BatchVariant::diskette_360k));
}
