// The diskette prompt: asks for one kind of diskette in drive A or B, waits for Enter or F3, and
// accepts the diskette only when its files say it is the kind asked for.
#include <string>

#include "installer/installer.h"
#include "installer/toolkit.h"
#include "sonakern/modules.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace {

constexpr int SCAN_ENTER = 28;
constexpr int SCAN_F3 = 61;

struct KindText {
    const char* first_line;
    const char* complaint;  // followed by the drive letter
    const char* name;       // the diskette's name in a sentence
    int first_column, drive_column, enter_column;
};

const KindText& text_of(DisketteKind kind) {
    static const KindText sonx{"- Insert your Sonaris (SONX)",
                               "WRONG DISKETTE !! Insert the SONX diskette in drive ", "SONX", 11, 13, 11};
    static const KindText data{"- Insert your Zoravox (ZOR) Data",
                               "WRONG DISKETTE !!! Insert the ZOR Data diskette in drive ", "ZOR Data",
                               14, 16, 14};
    static const KindText program{"- Insert your Zoravox (ZOR) Program",
                                  "WRONG DISKETTE !!! Insert the ZOR Program diskette in drive ",
                                  "ZOR Program", 14, 16, 14};
    static const KindText system{
        "- Insert your 1.2 MB ZOR diskette in drive A.",
        "WRONG DISKETTE !! Insert the 1.2 MB ZOR system diskette in drive ", "1.2 MB ZOR system",
        14, 14, 14};
    switch (kind) {
        case DisketteKind::sonx:
            return sonx;
        case DisketteKind::data:
            return data;
        case DisketteKind::program:
            return program;
        default:
            return system;
    }
}

void draw_prompt(DisketteKind kind, const char* drive) {
    const KindText& t = text_of(kind);
    setup::clear_screen();
    const bool system = kind == DisketteKind::system_1_2mb;
    put_text(system ? 17 : 16, t.first_column, setup::ATTR_CYAN, t.first_line);
    if (!system)
        put_text(17, t.drive_column, setup::ATTR_CYAN,
                 (std::string("diskette in drive ") + drive[0] + ".").c_str());
    put_text(19, t.enter_column, setup::ATTR_CYAN,
             "Press Enter (\x11\xC4\xC4\xD9) when you are ready.");
    if (system) {
        setup::prompt_frame(15, 6, 7, 70);
    } else {
        setup::prompt_frame(14, 6, 8, 70);
    }
}

bool has(const char* drive, const std::string& path) {
    return installer_file_exists(drive, path.c_str());
}

// Whether the diskette in the drive is of the kind, by its files.
bool is_kind(DisketteKind kind, const char* drive) {
    const std::string utility =
        std::string("\\") + sonakern::VOICE_FOLDER + "\\" + sonakern::VOICE_UTILITY_FILE;
    switch (kind) {
        case DisketteKind::sonx:
            // A diskette being installed on holds the program, the help file or the system as
            // well, so a target that already has the driver does not pass for the SONX one.
            return !has(drive, "\\ZORprog.exe") && !has(drive, "\\ZOR\\ZOR.hlp") &&
                   !has(drive, "\\command.com") && has(drive, "\\sonak\\sonakern.com");
        case DisketteKind::data:
            return has(drive, "\\ZOR\\ZOR.hlp") && !has(drive, "\\ZORprog.exe") &&
                   !has(drive, "\\sonak\\sonakern.com");
        case DisketteKind::program:
            return has(drive, "\\ZORprog.exe");
        default:
            return has(drive, "\\command.com") && !has(drive, "\\ZORprog.exe") &&
                   !has(drive, utility);
    }
}

}  // namespace

// The name of the last part of a diskette path ("\\SONAK\\SONAFONE.EXE": "SONAFONE.EXE").
std::string file_name(const char* path) {
    const std::string p = path;
    const size_t slash = p.find_last_of('\\');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

int prompt_for_diskette(DisketteKind kind, int in_drive_a, const char* needed) {
    const char* drive = in_drive_a || kind == DisketteKind::system_1_2mb ? "A:" : "B:";
    draw_prompt(kind, drive);
    for (;;) {
        int scan;
        do {
            scan = key_scan(read_key());
        } while (scan != SCAN_ENTER && scan != SCAN_F3);
        setup::clear_home();
        if (scan == SCAN_F3) {
            setup::clear_screen();
            return 1;
        }
        flush_keys();
        const bool right_kind = is_kind(kind, drive);
        if (right_kind && (!needed || has(drive, needed))) {
            show_wait_message();
            return 0;
        }
        draw_prompt(kind, drive);
        // The right kind without a file this installation copies from it: say which.
        const std::string complaint =
            right_kind ? file_name(needed) + " is missing from the " + text_of(kind).name +
                             " diskette in drive " + drive[0]
                       : std::string(text_of(kind).complaint) + drive[0];
        setup::show_message(complaint.c_str(), setup::ATTR_COMPLAINT);
        flush_keys();
    }
}
