// Copying one file in passes of 32 KB, two halves of 16 KB each, the whole pass read before
// anything is written, so that a single drive needs one diskette swap each way per pass. The
// copy is written under a temporary name and takes its real name only after its last pass: a
// file that is there under its real name is always whole.
#include <cstring>
#include <string>

#include "installer/installer.h"
#include "installer/toolkit.h"
#include "platform/dosfs.h"

namespace {

constexpr size_t HALF = 16384;

uint8_t halves[2][HALF];

// What a copy step came to.
enum class Step { ok, failed, restart };

// The diskette that must be in drive A before the source is read, and before the copy is written.
bool source_prompt(int mode) {
    switch (mode) {
        case COPY_360K_VOICE:
        case COPY_1_2MB_VOICE:
            return prompt_for_diskette(DisketteKind::sonx, 1) == 0;
        case COPY_1_2MB_DATA:
            return prompt_for_diskette(DisketteKind::data, 1) == 0;
        case COPY_1_2MB_PROGRAM:
            return prompt_for_diskette(DisketteKind::program, 1) == 0;
        default:
            return true;
    }
}

bool destination_prompt(int mode) {
    switch (mode) {
        case COPY_360K_VOICE:
            return prompt_for_diskette(DisketteKind::program, 1) == 0;
        case COPY_1_2MB_VOICE:
        case COPY_1_2MB_DATA:
        case COPY_1_2MB_PROGRAM:
            return prompt_for_diskette(DisketteKind::system_1_2mb, 1) == 0;
        default:
            return true;
    }
}


// One guarded step inside a pass: a disk error restarts the whole file after "try again".
template <class Operation>
Step pass_step(int& rc, Operation operation) {
    critical_error = 0;
    rc = operation();
    if (!critical_error) return Step::ok;
    disk_retry_prompt();
    return Step::restart;
}

// Whether a handle stands at the end of its file.
bool at_end(int handle) {
    int64_t here = 0, end = 0, back = 0;
    guarded([&] {
        if (int rc = platform::seek_file(handle, 0, platform::SeekFrom::current, here)) return rc;
        if (int rc = platform::seek_file(handle, 0, platform::SeekFrom::end, end)) return rc;
        return platform::seek_file(handle, here, platform::SeekFrom::start, back);
    });
    return here >= end;
}

struct Copy {
    std::string source, temporary, destination;
    int mode;
    int source_handle = -1, destination_handle = -1;
};

// A pass step whose DOS error ends the copy with the "cannot continue" lines.
template <class Operation>
Step checked_step(Operation operation) {
    int rc;
    if (Step s = pass_step(rc, operation); s != Step::ok) return s;
    if (rc) {
        say_cannot_continue();
        return Step::failed;
    }
    return Step::ok;
}

// Moves a file of the copy to the start of half `block`.
Step seek_half(int handle, int64_t block) {
    int64_t at = 0;
    return checked_step(
        [&] { return platform::seek_file(handle, block * HALF, platform::SeekFrom::start, at); });
}

// Reads one half at block k into `into`, noting whether the end of the source was reached.
Step read_half(Copy& c, int64_t block, uint8_t* into, size_t& count, bool& end) {
    if (Step s = seek_half(c.source_handle, block); s != Step::ok) return s;
    if (Step s = checked_step(
            [&] { return platform::read_file(c.source_handle, into, HALF, count); });
        s != Step::ok)
        return s;
    end = count < HALF || at_end(c.source_handle);
    return Step::ok;
}

Step write_half(Copy& c, int64_t block, const uint8_t* from, size_t count) {
    // A half of no bytes is not written: a write of 0 bytes would set the file's length.
    if (count == 0) return Step::ok;
    if (Step s = seek_half(c.destination_handle, block); s != Step::ok) return s;
    int rc;
    size_t done = 0;
    if (Step s = pass_step(
            rc, [&] { return platform::write_file(c.destination_handle, from, count, done); });
        s != Step::ok)
        return s;
    if (rc || done < count) {
        setup::write_line("Disk full.");
        setup::write_line("SETUPZOR can not continue.");
        return Step::failed;
    }
    return Step::ok;
}

// The passes of one copy, from its first byte.
Step copy_passes(Copy& c) {
    bool first_pass = true;
    for (int64_t k = 0;; k += 2) {
        size_t c1 = 0, c2 = 0;
        bool end = false;
        if (Step s = read_half(c, k, halves[0], c1, end); s != Step::ok) return s;
        if (c1 == 0) {
            guarded_close(c.source_handle);
            if (!end) {
                say_cannot_continue();
                return Step::failed;
            }
            // The copy takes its name on the destination diskette.
            return first_pass || destination_prompt(c.mode) ? Step::ok : Step::failed;
        }
        if (!end) {
            if (Step s = read_half(c, k + 1, halves[1], c2, end); s != Step::ok) return s;
        }
        guarded_close(c.source_handle);
        if (!destination_prompt(c.mode)) return Step::failed;
        const int rc = guarded([&] {
            if (first_pass) return platform::create_file(c.temporary, 0, c.destination_handle);
            return platform::open_file(c.temporary, platform::OpenMode::write,
                                       c.destination_handle);
        });
        if (rc) {
            say_cannot_continue();
            return Step::failed;
        }
        if (first_pass) note_copy_made();
        first_pass = false;
        if (Step s = write_half(c, k, halves[0], c1); s != Step::ok) return s;
        if (Step s = write_half(c, k + 1, halves[1], c2); s != Step::ok) return s;
        int close_rc;
        if (Step s =
                pass_step(close_rc, [&] { return platform::close_file(c.destination_handle); });
            s != Step::ok) {
            c.destination_handle = -1;
            return s;
        }
        c.destination_handle = -1;
        if (end) return Step::ok;
        if (!source_prompt(c.mode)) return Step::failed;
        if (guarded([&] {
                return platform::open_file(c.source, platform::OpenMode::read, c.source_handle);
            })) {
            say_cannot_continue();
            return Step::failed;
        }
    }
}

// Gives the finished copy its real name, replacing the file that had it.
bool take_real_name(const Copy& c) {
    guarded([&] { return platform::remove_file(c.destination); });
    if (guarded([&] { return platform::rename_file(c.temporary, c.destination); }) ==
        platform::DOS_OK)
        return true;
    say_cannot_continue();
    return false;
}

}  // namespace

std::string temporary_name(const std::string& destination) {
    const size_t slash = destination.find_last_of("\\:");
    const size_t dot = destination.rfind('.');
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? destination.substr(0, dot)
                                 : destination;
    return base + ".$$$";
}

int copy_file(const char* source_drive, const char* source_path, const char* destination_path,
              int mode, const std::string& label) {
    if (!source_prompt(mode)) return 1;
    Copy c{std::string(source_drive) + source_path, temporary_name(destination_path),
           destination_path, mode};
    bool restart = false;
    for (;;) {
        if (restart) {
            if (mode != COPY_DIRECT && !source_prompt(mode)) break;
            if (mode == COPY_DIRECT) setup::clear_home();
            setup::write_line("There was an ERROR while reading and writing disk file.");
            setup::write_line("Please wait while SETUPZOR re-copies the same file.");
            if (mode == COPY_DIRECT) setup::write_line(("Copying " + label).c_str());
        } else if (mode == COPY_DIRECT) {
            setup::write_line(("Copying " + label + ".").c_str());
        }
        const int rc = guarded([&] {
            return platform::open_file(c.source, platform::OpenMode::read, c.source_handle);
        });
        if (rc == platform::DOS_OK) {
            set_copy_in_progress(c.temporary);
            guarded_delete(c.temporary);
        }
        if (rc) {
            std::string shown = source_path;
            if (!shown.empty() && shown[0] == '\\') shown[0] = ' ';
            setup::write_line(("ERROR - Could not find the file named" + shown).c_str());
            setup::write_line("Leaving SETUPZOR to DOS");
            return 1;
        }
        const Step s = copy_passes(c);
        if (s == Step::ok) {
            guarded_close(c.source_handle);
            // An empty source leaves no copy behind: it counts as copied and makes no file.
            uint8_t attributes = 0;
            const bool made = guarded([&] {
                                  return platform::get_attributes(c.temporary, attributes);
                              }) == platform::DOS_OK;
            const bool named = !made || take_real_name(c);
            set_copy_in_progress("");
            return named ? 0 : 1;
        }
        guarded_close(c.source_handle);
        guarded_close(c.destination_handle);
        if (s == Step::failed) break;
        restart = true;
    }
    abandon_copy();
    return 1;
}
