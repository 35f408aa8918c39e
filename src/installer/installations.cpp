// The three installations: the voice subsystem added to the Program COPY diskette (360 KB),
// everything on one 1.2 MB system diskette, or everything on the fixed disk. A data file that
// is already on the target is kept: it holds the user's lists and the index of the kept
// conversations.
#include <cstdio>
#include <string>
#include <vector>

#include "installer/batch_files.h"
#include "installer/installer.h"
#include "installer/toolkit.h"
#include "sonakern/modules.h"

namespace {

constexpr const char* WAIT_LINE = "Please wait while SETUPZOR is reading and writing to disk.";

std::string base(int n) {
    return sonakern::BASE_MODULES[n - 1];
}
std::string further(int n) {
    return sonakern::FURTHER_MODULES[n - 1];
}

std::string word_file(int n) {
    char name[8];
    std::snprintf(name, sizeof name, "S%02d.WRD", n);
    return name;
}

// A folder as a copy label names it: without its closing backslash, except for a root.
std::string label_folder(const std::string& folder, bool keep_root) {
    if (folder.size() > 1 && folder.back() == '\\' && !(keep_root && folder.size() == 3))
        return folder.substr(0, folder.size() - 1);
    if (!keep_root && folder == "\\") return "";
    return folder;
}

// Copies the files one after another, from `source_folder` of the drive ("\SONAK\", "\") to
// `target_folder` ("A:\SONAK\"); an empty name shows the wait message instead.
bool copy_all(const char* drive, const std::string& source_folder,
              const std::vector<std::string>& names, const std::string& target_folder, int mode) {
    for (const auto& name : names) {
        if (name.empty()) {
            show_wait_message();
            continue;
        }
        const std::string label = name + "  from " + drive + label_folder(source_folder, false) +
                                  "  to " + label_folder(target_folder, true);
        if (copy_file(drive, (source_folder + name).c_str(), (target_folder + name).c_str(), mode,
                      label))
            return false;
    }
    return true;
}

bool make_directory_step(const std::string& path) {
    if (guarded_make_directory(path) == 0) return true;
    say_cannot_continue();
    return false;
}

// Copies the data file where the target has none, else tells that it is kept.
bool copy_data_file(const char* drive, const std::string& target_folder, int mode,
                    bool target_has_one) {
    if (target_has_one) {
        setup::write_line(
            ("Keeping your ZOR.DAT in " + label_folder(target_folder, true) + ".").c_str());
        return true;
    }
    return copy_all(drive, "\\ZOR\\", {"ZOR.DAT"}, target_folder, mode);
}

// The steps of the 360 KB installation after room is made; false at the first that fails.
bool steps_360k(int one) {
    const char* drive = one ? "A:" : "B:";
    if (one) {
        if (prompt_for_diskette(DisketteKind::sonx, 1) ||
            prompt_for_diskette(DisketteKind::program, 1) || write_batch_files_360k(1))
            return false;
    } else {
        if (prompt_for_diskette(DisketteKind::sonx, 0) || write_batch_files_360k(0)) return false;
        setup::write_line(WAIT_LINE);
    }
    std::vector<std::string> voice = {base(1), base(2), base(3), sonakern::DRIVER_FILE,
                                      base(4), base(5)};
    if (!one) voice.push_back("");
    for (int n = 6; n <= 10; ++n) voice.push_back(base(n));
    return copy_all(drive, "\\SONAK\\", voice, "A:\\SONAK\\", one ? COPY_360K_VOICE : COPY_DIRECT);
}

bool steps_1_2mb(int one) {
    const char* drive = one ? "A:" : "B:";
    if (prompt_for_diskette(DisketteKind::system_1_2mb, 1)) return false;
    const bool keep_data = installer_file_exists("A:", "\\ZOR\\ZOR.DAT");
    if (!one && prompt_for_diskette(DisketteKind::sonx, 0)) return false;
    if (write_batch_files_1_2mb(one)) return false;
    const int voice = one ? COPY_1_2MB_VOICE : COPY_DIRECT;
    const int data = one ? COPY_1_2MB_DATA : COPY_DIRECT;
    const int program = one ? COPY_1_2MB_PROGRAM : COPY_DIRECT;
    std::vector<std::string> first_words, last_words;
    for (int n = 1; n <= 10; ++n) first_words.push_back(word_file(n));
    for (int n = 11; n <= 16; ++n) last_words.push_back(word_file(n));
    if (!copy_all(drive, "\\SONAK\\",
                  {base(1), base(2), base(3), sonakern::DRIVER_FILE, base(4), base(5), base(6), "",
                   base(7), base(8), base(9), base(10)},
                  "A:\\SONAK\\", voice))
        return false;
    if (!one && prompt_for_diskette(DisketteKind::data, 0)) return false;
    if (!copy_all(drive, "\\ZOR\\", first_words, "A:\\ZOR\\", data)) return false;
    show_wait_message();
    if (!copy_all(drive, "\\ZOR\\", last_words, "A:\\ZOR\\", data) ||
        !copy_data_file(drive, "A:\\ZOR\\", data, keep_data) ||
        !copy_all(drive, "\\ZOR\\", {"ZOR.HLP", "ZOR.THP"}, "A:\\ZOR\\", data) ||
        !copy_all(drive, "\\", {"ZORTEL.BAT", "ZORTEL.TXT"}, "A:\\", data))
        return false;
    if (!one && prompt_for_diskette(DisketteKind::program, 0)) return false;
    return copy_all(drive, "\\", {"ZORPROG.EXE"}, "A:\\ZOR\\", program);
}

}  // namespace

void show_wait_message() {
    setup::clear_home();
    setup::write_line(WAIT_LINE);
}

void report_setup_result(int done) {
    setup::write_console(done ? "ZOR setup completed.\r\n" : "ZOR setup NOT completed.\r\n");
}

int install_on_360k_diskette(int one) {
    // Room on the Program COPY diskette: the system files go.
    guarded_delete("a:\\command.com");
    for (const char* system_file : {"a:\\oxudos.com", "a:\\oxubio.com"}) {
        guarded_make_normal(system_file);
        guarded_delete(system_file);
    }
    const bool done = steps_360k(one);
    report_setup_result(done);
    return done ? 0 : 1;
}

int install_on_1_2mb_diskette(int one) {
    const bool done = steps_1_2mb(one);
    report_setup_result(done);
    return done ? 0 : 1;
}

int install_on_fixed_disk() {
    show_wait_message();
    setup::write_line("Creating ZOR.BAT file in root directory in drive C.");
    if (write_batch_file("C:\\ZOR.BAT", zor_bat_text(BatchVariant::fixed_disk))) return 1;
    setup::write_line("Making ZOR subdirectory in drive C.");
    if (!make_directory_step("C:\\ZOR")) return 1;
    setup::write_line(WAIT_LINE);
    std::vector<std::string> first_words, last_words;
    for (int n = 1; n <= 11; ++n) first_words.push_back(word_file(n));
    for (int n = 12; n <= 16; ++n) last_words.push_back(word_file(n));
    if (!copy_all("A:", "\\", {"ZORPROG.EXE"}, "C:\\ZOR\\", COPY_DIRECT) ||
        prompt_for_diskette(DisketteKind::data, 1) ||
        !copy_all("A:", "\\ZOR\\", first_words, "C:\\ZOR\\", COPY_DIRECT))
        return 1;
    show_wait_message();
    if (!copy_all("A:", "\\ZOR\\", last_words, "C:\\ZOR\\", COPY_DIRECT) ||
        !copy_data_file("A:", "C:\\ZOR\\", COPY_DIRECT,
                        installer_file_exists("C:", "\\ZOR\\ZOR.DAT")) ||
        !copy_all("A:", "\\ZOR\\", {"ZOR.THP", "ZOR.HLP"}, "C:\\ZOR\\", COPY_DIRECT) ||
        !copy_all("A:", "\\", {"ZORTEL.BAT", "ZORTEL.TXT"}, "C:\\", COPY_DIRECT))
        return 1;

    std::vector<std::string> voice;
    for (int n = 1; n <= 10; ++n) voice.push_back(base(n));
    voice.push_back(sonakern::DRIVER_FILE);
    for (int n = 1; n <= 12; ++n) voice.push_back(further(n));
    voice.push_back(sonakern::VOICE_UTILITY_FILE);
    bool all_there = true;
    for (const auto& name : voice)
        if (!installer_file_exists("C:", ("\\SONAK\\" + name).c_str())) {
            all_there = false;
            break;
        }
    if (all_there) return 0;

    const std::string utility = std::string("\\SONAK\\") + sonakern::VOICE_UTILITY_FILE;
    if (prompt_for_diskette(DisketteKind::sonx, 1, utility.c_str())) return 1;
    setup::write_line("Making SONAK subdirectory in drive C.");
    if (!make_directory_step("C:\\SONAK")) return 1;
    std::vector<std::string> order = {base(1), base(2), base(3), sonakern::DRIVER_FILE};
    for (int n = 4; n <= 9; ++n) order.push_back(base(n));
    order.push_back("");
    order.push_back(base(10));
    for (int n = 1; n <= 10; ++n) order.push_back(further(n));
    order.push_back("");
    order.push_back(further(11));
    order.push_back(further(12));
    order.push_back(sonakern::VOICE_UTILITY_FILE);
    return copy_all("A:", "\\SONAK\\", order, "C:\\SONAK\\", COPY_DIRECT) ? 0 : 1;
}
