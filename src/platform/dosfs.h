// Drives and files as DOS presented them, on Linux directories. Each drive letter A to P is a
// directory of the host: ZOR_DRIVE_A ... ZOR_DRIVE_P name one drive's directory, otherwise drive X
// is the folder X inside ZOR_DRIVES (default ${XDG_DATA_HOME:-$HOME/.local/share}/zoravox/drives).
// ZOR_CURRENT_DRIVE is the current drive (default C). Paths are DOS paths ("B:\ZOR\ZOR.DAT",
// "ZOR.DAT", "\ZOR\*.WRD"), either slash separating; names are 8.3, matched without regard to
// case and created in capitals. No path leaves its drive's directory: ".." above the root, or a
// link that points outside, is "path not found".
//
// Every call answers a DOS error code (0 for success). Failures of the device itself go through
// the critical-error handler first (critical.h): a drive whose directory is missing is not
// ready, a read-only drive directory or file system is write-protected, an I/O error is a read
// or write fault. A full disk is not an error: the write returns a short count. Handles and
// files are binary; nothing is translated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// DOS error codes.
constexpr int DOS_OK = 0;
constexpr int DOS_INVALID_FUNCTION = 1;
constexpr int DOS_FILE_NOT_FOUND = 2;
constexpr int DOS_PATH_NOT_FOUND = 3;
constexpr int DOS_TOO_MANY_OPEN_FILES = 4;
constexpr int DOS_ACCESS_DENIED = 5;
constexpr int DOS_INVALID_HANDLE = 6;
constexpr int DOS_INVALID_ACCESS = 12;
constexpr int DOS_INVALID_DRIVE = 15;
constexpr int DOS_CURRENT_DIRECTORY = 16;  // removing the current directory
constexpr int DOS_NOT_SAME_DEVICE = 17;
constexpr int DOS_NO_MORE_FILES = 18;
// 19 to 31: the failure after a critical error (critical_dos_error in critical.h).
constexpr int DOS_DISK_FULL = 39;          // a flush found no room for the data

// File attributes.
constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

enum class OpenMode { read = 0, write = 1, read_write = 2 };
enum class SeekFrom { start = 0, current = 1, end = 2 };

// Opens an existing file.
int open_file(const std::string& path, OpenMode mode, int& handle);
// Creates a file, or empties an existing one, open for reading and writing.
int create_file(const std::string& path, uint8_t attributes, int& handle);
// Creates a file that must not exist yet (DOS_ACCESS_DENIED when it does).
int create_new_file(const std::string& path, uint8_t attributes, int& handle);
int close_file(int handle);
// Reads up to count bytes; done < count at the end of the file.
int read_file(int handle, void* buffer, size_t count, size_t& done);
// Writes count bytes; done < count when the disk is full. A count of 0 cuts the file at the
// current position.
int write_file(int handle, const void* buffer, size_t count, size_t& done);
int seek_file(int handle, int64_t offset, SeekFrom from, int64_t& position);
// Puts everything written through the handle on the disk before it returns.
int commit_file(int handle);

int remove_file(const std::string& path);
// Renames or moves a file on one drive; the new name must not exist.
int rename_file(const std::string& from, const std::string& to);
int make_directory(const std::string& path);
int remove_directory(const std::string& path);
int change_directory(const std::string& path);
int get_attributes(const std::string& path, uint8_t& attributes);
// Sets or clears the read-only attribute; hidden, system and archive are accepted and not kept.
int set_attributes(const std::string& path, uint8_t attributes);

// One entry of a directory search.
struct FindData {
    std::string name;          // "ZOR.DAT"
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t date = 0;         // (year - 1980) << 9 | month << 5 | day
    uint16_t time = 0;         // hour << 11 | minute << 5 | second / 2
    std::vector<FindData> rest;  // the matches still to come
};
// Lists the entries that match the last part of the pattern ("*.WRD", "AUTO__??.ANS"), in
// name order. Normal files always; directories when attributes has ATTR_DIRECTORY.
// DOS_NO_MORE_FILES when nothing (more) matches.
int find_first(const std::string& pattern, uint8_t attributes, FindData& found);
int find_next(FindData& found);

// Free space as the drive reports it. drive: 0 the current drive, 1 to 16 for A to P.
struct DiskFree {
    uint16_t sectors_per_cluster = 0;
    uint16_t free_clusters = 0;
    uint16_t bytes_per_sector = 0;
    uint16_t total_clusters = 0;
};
int disk_free(int drive, DiskFree& free);

// The current directory of a drive (0 current, 1 to 16), as "C:\" or "C:\ZOR". Reading it needs
// the drive, so a drive that is not ready reaches the critical-error handler.
int current_directory(int drive, std::string& path);
char current_drive();
int set_current_drive(char letter);

// The host directory of a drive letter, nullopt for a letter outside A to P.
std::optional<std::string> drive_directory(char letter);
// The host path a DOS path names (for tools and tests), nullopt when it cannot be resolved.
std::optional<std::string> host_path(const std::string& path);

// Whether the drive's directory is there (a drive whose directory is missing is not ready, and
// on Linux no diskette will ever make it ready).
bool drive_folder_exists(char letter);
// For a drive whose directory is missing: a sentence naming the drive, its directory and the
// variable that sets it; empty when the directory is there.
std::string missing_drive_note(char letter);

// One program per data drive: an advisory lock on the drive's directory, held until it is let go
// or the process ends (however it ends). Taking another drive's lock lets go of the one held.
enum class DriveLock { locked, busy, no_folder };
DriveLock lock_drive(char letter);
void unlock_drive();

// --- For tests ---

// Points a drive at a directory (nullopt: back to the environment's choice).
void set_drive_directory(char letter, std::optional<std::string> directory);
// Reports this free space for a drive instead of the host's (nullopt: the host's again).
void set_disk_free(char letter, std::optional<DiskFree> free);

// Renames as a system without renameat2 does (a link, then the old name removed).
void refuse_renameat2(bool refused);

// Operations a fault can be aimed at.
enum FileOp : uint32_t {
    FOP_OPEN = 1u << 0,
    FOP_CREATE = 1u << 1,
    FOP_READ = 1u << 2,
    FOP_WRITE = 1u << 3,
    FOP_SEEK = 1u << 4,
    FOP_CLOSE = 1u << 5,
    FOP_COMMIT = 1u << 6,
    FOP_DELETE = 1u << 7,
    FOP_RENAME = 1u << 8,
    FOP_FIND = 1u << 9,
    FOP_DIRECTORY = 1u << 10,   // make, remove and change directory
    FOP_ATTRIBUTES = 1u << 11,
    FOP_FREE_SPACE = 1u << 12,
    FOP_CURRENT_DIRECTORY = 1u << 13,
    FOP_ANY = 0xFFFFFFFFu,
};

enum class FaultKind {
    critical,    // a critical error with `code` (CRIT_...), through the handler
    dos_error,   // the call fails with DOS error `code`, no critical error
    short_count, // a read or write moves no bytes (a full disk, for writes)
};

// Makes the nth matching operation fail, and the `times` after it (-1: all that follow).
// `path` is a pattern of * and ? matched without regard to case against the whole DOS path
// ("B:\ZOR\ZOR.DAT") when it holds a backslash or colon, else against the last part of it;
// empty matches every path.
struct FileFault {
    uint32_t ops = FOP_ANY;
    std::string path;
    int nth = 1;
    int times = 1;
    FaultKind kind = FaultKind::critical;
    int code = 2;  // CRIT_NOT_READY
};
void inject_fault(const FileFault& fault);
void clear_faults();
// Operations that matched a fault so far (failed or not).
int fault_matches();
// Called with every attempt at an operation (its FOP_ bit and DOS path) before a fault can hit
// it, to list the operations of a run (nullptr: no one is told).
void set_operation_observer(std::function<void(uint32_t op, const std::string& dos)> observer);

// Closes every handle and forgets overrides, faults, current directories and the current drive.
void drives_reset();

}  // namespace platform
