// DOS drives and files on host directories. A DOS path is resolved one part at a time: each part
// is made a capitalised 8.3 name and looked up among the directory's entries without regard to
// case (host entries that are not 8.3 names are invisible); a part that is not there yet gets
// its capitalised name. A resolved path that leaves the drive's directory, through ".." or a
// link, is refused. Host failures become DOS error codes, and failures of the device become
// critical errors that reach the installed handler before the call returns.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <tuple>

#include "platform/crash_points.h"
#include "platform/critical.h"
#include "platform/system.h"

namespace platform {

namespace {

constexpr int DRIVE_COUNT = 16;
constexpr int FIRST_HANDLE = 5;
constexpr int MAX_HANDLES = 64;
// A handler that keeps asking for a retry gets this many before the call fails.
constexpr int CRITICAL_RETRIES = 10;

struct OpenFile {
    int fd = -1;
    std::string dos;
    char drive = 0;
    OpenMode mode = OpenMode::read;
};

struct ActiveFault {
    FileFault fault;
    int seen = 0;
};

struct DriveState {
    bool overridden = false;
    std::optional<std::string> directory;
    std::optional<DiskFree> free;
    std::vector<std::string> current;  // parts of the current directory below the root
};

std::map<int, OpenFile> handles;
std::array<DriveState, DRIVE_COUNT> drives;
char current_drive_override = 0;
std::vector<ActiveFault> faults;
int fault_match_count = 0;
std::function<void(uint32_t, const std::string&)> operation_observer;

// One attempt at an operation: a DOS error, or a critical error for the handler.
struct Outcome {
    int dos = DOS_OK;
    int critical = -1;
};
Outcome ok() { return Outcome{}; }
Outcome dos_error(int code) { return Outcome{code, -1}; }
Outcome critical(int code) { return Outcome{DOS_OK, code}; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int drive_index(char letter) {
    const char u = upper(letter);
    return (u >= 'A' && u < 'A' + DRIVE_COUNT) ? u - 'A' : -1;
}

bool name_char_ok(unsigned char c, bool wild) {
    if (c < 33) return false;
    if (wild && (c == '*' || c == '?')) return true;
    switch (c) {
        case '"': case '*': case '+': case ',': case '.': case '/': case ':': case ';':
        case '<': case '=': case '>': case '?': case '[': case '\\': case ']': case '|':
        case 127:
            return false;
        default:
            return true;
    }
}

// Makes a DOS name of one part: base of up to 8, extension of up to 3 (longer ones are cut, as
// DOS did), capitals. With `strict`, a part that would need cutting is no name at all.
std::optional<std::string> dos_name(const std::string& part, bool wild, bool strict) {
    const size_t dot = part.find('.');
    std::string base = part.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : part.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string::npos) return std::nullopt;
    if (dot != std::string::npos && ext.empty() && strict) return std::nullopt;
    if (strict && (base.size() > 8 || ext.size() > 3)) return std::nullopt;
    if (base.size() > 8) base.resize(8);
    if (ext.size() > 3) ext.resize(3);
    std::string name;
    for (char c : base) {
        if (!name_char_ok(static_cast<unsigned char>(c), wild)) return std::nullopt;
        name.push_back(upper(c));
    }
    if (!ext.empty()) {
        name.push_back('.');
        for (char c : ext) {
            if (!name_char_ok(static_cast<unsigned char>(c), wild)) return std::nullopt;
            name.push_back(upper(c));
        }
    }
    return name;
}

// The 11 characters of a name as a directory entry holds them, with * spread into ?s.
std::string fcb_form(const std::string& name) {
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    std::string out;
    auto field = [&](const std::string& s, size_t width) {
        std::string f;
        for (char c : s) {
            if (f.size() >= width) break;
            if (c == '*') {
                f.append(width - f.size(), '?');
                break;
            }
            f.push_back(c);
        }
        f.resize(width, ' ');
        out += f;
    };
    field(base, 8);
    field(ext, 3);
    return out;
}

bool fcb_match(const std::string& pattern, const std::string& name) {
    const std::string p = fcb_form(pattern), n = fcb_form(name);
    for (size_t i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

std::optional<std::string> real_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

bool inside(const std::string& root, const std::string& host) {
    const auto real = real_path(host);
    if (!real) return false;
    return *real == root || (real->size() > root.size() && real->compare(0, root.size(), root) == 0 &&
                             (*real)[root.size()] == '/');
}

bool is_directory(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writable_directory(const std::string& host) {
    struct statvfs vfs {};
    if (::statvfs(host.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) return false;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return false;
    if ((st.st_mode & 0222) == 0) return false;
    return ::access(host.c_str(), W_OK) == 0;
}

// The entries of a host directory that DOS can see, by their DOS names.
std::vector<std::pair<std::string, std::string>> dos_entries(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string host = e->d_name;
        if (host == "." || host == "..") continue;
        if (auto name = dos_name(host, false, true)) out.emplace_back(*name, host);
    }
    ::closedir(d);
    // The entry already in capitals comes first among names that differ only in case.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        const bool a_exact = a.first == a.second, b_exact = b.first == b.second;
        return std::tie(a.first, b_exact, a.second) < std::tie(b.first, a_exact, b.second);
    });
    return out;
}

std::optional<std::string> lookup(const std::string& dir, const std::string& name) {
    for (const auto& [dos, host] : dos_entries(dir))
        if (dos == name) return host;
    return std::nullopt;
}

// A DOS path resolved onto the host.
struct Resolved {
    char drive = 0;
    std::string root;      // the drive's directory, links resolved
    std::string dir;       // host directory that holds the last part
    std::string leaf;      // the last part as a DOS name; empty for the root
    std::string host;      // host path of the last part (its name as found, or in capitals)
    bool exists = false;
    std::string dos;       // "B:\ZOR\ZOR.DAT"
    std::vector<std::string> parts;
};

int current_drive_index() {
    if (current_drive_override) return current_drive_override - 'A';
    if (auto v = get_env("ZOR_CURRENT_DRIVE"); v && !v->empty() && drive_index((*v)[0]) >= 0)
        return drive_index((*v)[0]);
    return 'C' - 'A';
}

// Finds the drive's directory; a missing one is a drive that is not ready.
Outcome drive_root(int index, std::string& root) {
    const auto dir = drive_directory(static_cast<char>('A' + index));
    if (!dir) return dos_error(DOS_INVALID_DRIVE);
    if (!is_directory(*dir)) return critical(CRIT_NOT_READY);
    const auto real = real_path(*dir);
    if (!real) return critical(CRIT_NOT_READY);
    root = *real;
    return ok();
}

std::string dos_text(char drive, const std::vector<std::string>& parts) {
    std::string s{drive, ':', '\\'};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) s.push_back('\\');
        s += parts[i];
    }
    return s;
}

Outcome resolve(const std::string& path, Resolved& r, bool wild_leaf = false) {
    std::string rest = path;
    int index = current_drive_index();
    if (rest.size() >= 2 && rest[1] == ':') {
        index = drive_index(rest[0]);
        if (index < 0) return dos_error(DOS_INVALID_DRIVE);
        rest = rest.substr(2);
    }
    r = Resolved{};
    r.drive = static_cast<char>('A' + index);
    if (Outcome o = drive_root(index, r.root); o.dos || o.critical >= 0) return o;

    std::vector<std::string> raw;
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) raw = drives[index].current;
    std::string part;
    std::vector<std::string> given;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
            if (!part.empty()) given.push_back(part);
            part.clear();
        } else {
            part.push_back(rest[i]);
        }
    }
    for (size_t i = 0; i < given.size(); ++i) {
        const bool last = i + 1 == given.size();
        if (given[i] == ".") continue;
        if (given[i] == "..") {
            if (raw.empty()) return dos_error(DOS_PATH_NOT_FOUND);
            raw.pop_back();
            continue;
        }
        auto name = dos_name(given[i], wild_leaf && last, false);
        if (!name) return dos_error(DOS_PATH_NOT_FOUND);
        if (!last && name->find_first_of("*?") != std::string::npos)
            return dos_error(DOS_PATH_NOT_FOUND);
        raw.push_back(*name);
    }
    // ".." after the last real part leaves a directory as the last part: that is fine.
    r.parts = raw;
    r.dos = dos_text(r.drive, r.parts);

    std::string dir = r.root;
    for (size_t i = 0; i + 1 < raw.size(); ++i) {
        const auto host = lookup(dir, raw[i]);
        if (!host) return dos_error(DOS_PATH_NOT_FOUND);
        const std::string next = dir + "/" + *host;
        if (!inside(r.root, next) || !is_directory(next)) return dos_error(DOS_PATH_NOT_FOUND);
        dir = next;
    }
    r.dir = dir;
    if (raw.empty()) {
        r.host = r.root;
        r.exists = true;
        return ok();
    }
    r.leaf = raw.back();
    if (wild_leaf && r.leaf.find_first_of("*?") != std::string::npos) {
        r.host = dir + "/" + r.leaf;
        return ok();
    }
    if (const auto host = lookup(dir, r.leaf)) {
        r.host = dir + "/" + *host;
        struct stat st {};
        if (::lstat(r.host.c_str(), &st) != 0) return dos_error(DOS_FILE_NOT_FOUND);
        if (S_ISLNK(st.st_mode) && !inside(r.root, r.host)) return dos_error(DOS_PATH_NOT_FOUND);
        r.exists = true;
    } else {
        r.host = dir + "/" + r.leaf;
    }
    return ok();
}

// Host failures as DOS reports them. `writing` tells an I/O error on the way in from one on
// the way out.
Outcome from_errno(int e, bool writing, const std::string& dir = std::string()) {
    switch (e) {
        case ENOENT: return dos_error(DOS_FILE_NOT_FOUND);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return dos_error(DOS_PATH_NOT_FOUND);
        case EROFS: return critical(CRIT_WRITE_PROTECTED);
        case EACCES:
        case EPERM:
            if (writing && !dir.empty() && !writable_directory(dir)) return critical(CRIT_WRITE_PROTECTED);
            return dos_error(DOS_ACCESS_DENIED);
        case EIO: return critical(writing ? CRIT_WRITE_FAULT : CRIT_READ_FAULT);
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM: return critical(CRIT_NOT_READY);
        case EMFILE:
        case ENFILE: return dos_error(DOS_TOO_MANY_OPEN_FILES);
        case EXDEV: return dos_error(DOS_NOT_SAME_DEVICE);
        case EBADF: return dos_error(DOS_INVALID_HANDLE);
        case ENOSPC:
        case EDQUOT: return dos_error(writing ? DOS_DISK_FULL : DOS_ACCESS_DENIED);
        default: return dos_error(DOS_ACCESS_DENIED);
    }
}

bool fault_path_matches(const std::string& pattern, const std::string& dos) {
    if (pattern.empty()) return true;
    std::string subject = dos;
    if (pattern.find_first_of("\\:") == std::string::npos) {
        const size_t slash = dos.rfind('\\');
        subject = slash == std::string::npos ? dos : dos.substr(slash + 1);
    }
    return ::fnmatch(pattern.c_str(), subject.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

// The fault, if any, that makes this operation fail.
const FileFault* triggered_fault(uint32_t op, const std::string& dos) {
    const FileFault* hit = nullptr;
    for (auto& a : faults) {
        if (!(a.fault.ops & op) || !fault_path_matches(a.fault.path, dos)) continue;
        ++a.seen;
        ++fault_match_count;
        const int first = a.fault.nth;
        const bool in_run = a.seen >= first && (a.fault.times < 0 || a.seen < first + a.fault.times);
        if (in_run && !hit) hit = &a.fault;
    }
    return hit;
}

// The outcome a fault gives this operation, if one hits it.
std::optional<Outcome> fault_outcome(uint32_t op, const std::string& dos) {
    crash_point(op, dos);
    if (operation_observer) operation_observer(op, dos);
    const FileFault* f = triggered_fault(op, dos);
    if (!f) return std::nullopt;
    if (f->kind == FaultKind::critical) return critical(f->code);
    if (f->kind == FaultKind::dos_error) return dos_error(f->code);
    // A short count: a read or write that moves nothing and reports no error.
    if (op & (FOP_READ | FOP_WRITE)) return ok();
    return std::nullopt;
}

// Runs one operation, asking the critical-error handler after each critical failure.
template <class Attempt>
int run(char drive, bool writing, Attempt attempt) {
    for (int tries = 0;; ++tries) {
        const Outcome o = attempt();
        if (o.critical < 0) return o.dos;
        const CriticalAction action =
            raise_critical_error(CriticalError{o.critical, drive, writing});
        if (action == CriticalAction::retry && tries < CRITICAL_RETRIES) continue;
        return critical_dos_error(o.critical);
    }
}

char drive_of(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':' && drive_index(path[0]) >= 0) return upper(path[0]);
    return static_cast<char>('A' + current_drive_index());
}

void sync_directory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int new_handle(int fd, const Resolved& r, OpenMode mode, int& handle) {
    int h = FIRST_HANDLE;
    while (handles.count(h)) ++h;
    if (h >= FIRST_HANDLE + MAX_HANDLES) {
        ::close(fd);
        return DOS_TOO_MANY_OPEN_FILES;
    }
    handles[h] = OpenFile{fd, r.dos, r.drive, mode};
    handle = h;
    return DOS_OK;
}

bool read_only_file(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

// A directory entry that is no regular file (a pipe, a device, a socket): opening it could wait
// for ever, and DOS knew no such file.
bool special_file(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Opens a host file that must be a regular one, without waiting on whatever may have taken its
// place since it was looked at. A file that is no regular one is access denied.
Outcome open_regular(const std::string& host, int flags, mode_t mode, const std::string& dir,
                     int& fd) {
    fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) {
        if (errno == ENXIO && special_file(host)) return dos_error(DOS_ACCESS_DENIED);
        return from_errno(errno, (flags & O_ACCMODE) != O_RDONLY, dir);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        return dos_error(DOS_ACCESS_DENIED);
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return ok();
}

// A .COM or .EXE file is a program, which DOS ran by its name alone: on the host whoever may
// read it may run it.
void keep_program_runnable(const std::string& leaf, const std::string& host) {
    const size_t dot = leaf.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : leaf.substr(dot);
    if (ext != ".COM" && ext != ".EXE") return;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    ::chmod(host.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
}

int create(const std::string& path, uint8_t attributes, int& handle, bool must_be_new) {
    handle = -1;
    return run(drive_of(path), true, [&]() -> Outcome {
        Resolved r;
        if (Outcome o = resolve(path, r); o.dos || o.critical >= 0) return o;
        if (r.leaf.empty()) return dos_error(DOS_ACCESS_DENIED);
        if (auto f = fault_outcome(FOP_CREATE, r.dos)) return *f;
        if (!writable_directory(r.dir)) return critical(CRIT_WRITE_PROTECTED);
        if (r.exists) {
            if (must_be_new || is_directory(r.host) || special_file(r.host) ||
                read_only_file(r.host))
                return dos_error(DOS_ACCESS_DENIED);
        }
        // The user's data is the user's alone: files are made for the owner only.
        const mode_t mode = (attributes & ATTR_READ_ONLY) ? 0400 : 0600;
        int fd = -1;
        if (Outcome o = open_regular(r.host, O_RDWR | O_CREAT | (must_be_new ? O_EXCL : O_TRUNC),
                                     mode, r.dir, fd);
            o.dos || o.critical >= 0)
            return o;
        keep_program_runnable(r.leaf, r.host);
        sync_directory(r.dir);
        return dos_error(new_handle(fd, r, OpenMode::read_write, handle));
    });
}

OpenFile* find_handle(int handle) {
    auto it = handles.find(handle);
    return it == handles.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::string> drive_directory(char letter) {
    const int index = drive_index(letter);
    if (index < 0) return std::nullopt;
    const char u = static_cast<char>('A' + index);
    if (drives[index].overridden && drives[index].directory) return drives[index].directory;
    if (auto v = get_env(std::string("ZOR_DRIVE_") + u); v && !v->empty()) return *v;
    std::string folder;
    if (auto v = get_env("ZOR_DRIVES"); v && !v->empty()) {
        folder = *v;
    } else {
        auto data = get_env("XDG_DATA_HOME");
        if (data && !data->empty()) {
            folder = *data;
        } else {
            const auto home = get_env("HOME");
            folder = (home && !home->empty() ? *home : std::string()) + "/.local/share";
        }
        folder += "/zoravox/drives";
    }
    const std::string upper_dir = folder + "/" + u;
    const std::string lower_dir = folder + "/" + static_cast<char>(u - 'A' + 'a');
    if (!is_directory(upper_dir) && is_directory(lower_dir)) return lower_dir;
    return upper_dir;
}

std::optional<std::string> host_path(const std::string& path) {
    Resolved r;
    const Outcome o = resolve(path, r);
    if (o.dos || o.critical >= 0) return std::nullopt;
    return r.host;
}

int open_file(const std::string& path, OpenMode mode, int& handle) {
    handle = -1;
    const bool writing = mode != OpenMode::read;
    return run(drive_of(path), writing, [&]() -> Outcome {
        Resolved r;
        if (Outcome o = resolve(path, r); o.dos || o.critical >= 0) return o;
        if (auto f = fault_outcome(FOP_OPEN, r.dos)) return *f;
        if (!r.exists) return dos_error(DOS_FILE_NOT_FOUND);
        if (r.leaf.empty() || is_directory(r.host) || special_file(r.host))
            return dos_error(DOS_ACCESS_DENIED);
        if (writing) {
            if (!writable_directory(r.dir)) return critical(CRIT_WRITE_PROTECTED);
            if (read_only_file(r.host)) return dos_error(DOS_ACCESS_DENIED);
        }
        const int flags = mode == OpenMode::read ? O_RDONLY : mode == OpenMode::write ? O_WRONLY : O_RDWR;
        int fd = -1;
        if (Outcome o = open_regular(r.host, flags, 0, r.dir, fd); o.dos || o.critical >= 0)
            return o;
        return dos_error(new_handle(fd, r, mode, handle));
    });
}

int create_file(const std::string& path, uint8_t attributes, int& handle) {
    return create(path, attributes, handle, false);
}

int create_new_file(const std::string& path, uint8_t attributes, int& handle) {
    return create(path, attributes, handle, true);
}

int close_file(int handle) {
    OpenFile* f = find_handle(handle);
    if (!f) return DOS_INVALID_HANDLE;
    const OpenFile file = *f;
    bool closed = false;
    const int rc = run(file.drive, true, [&]() -> Outcome {
        if (auto o = fault_outcome(FOP_CLOSE, file.dos)) return *o;
        if (closed) return ok();
        closed = true;
        if (::close(file.fd) != 0 && errno != EINTR) return from_errno(errno, true);
        return ok();
    });
    if (!closed) ::close(file.fd);
    handles.erase(handle);
    return rc;
}

int read_file(int handle, void* buffer, size_t count, size_t& done) {
    done = 0;
    OpenFile* f = find_handle(handle);
    if (!f) return DOS_INVALID_HANDLE;
    if (f->mode == OpenMode::write) return DOS_ACCESS_DENIED;
    const OpenFile file = *f;
    return run(file.drive, false, [&]() -> Outcome {
        if (auto o = fault_outcome(FOP_READ, file.dos)) return *o;
        auto* out = static_cast<uint8_t*>(buffer);
        while (done < count) {
            const ssize_t n = ::read(file.fd, out + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return from_errno(errno, false);
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        return ok();
    });
}

int write_file(int handle, const void* buffer, size_t count, size_t& done) {
    done = 0;
    OpenFile* f = find_handle(handle);
    if (!f) return DOS_INVALID_HANDLE;
    if (f->mode == OpenMode::read) return DOS_ACCESS_DENIED;
    const OpenFile file = *f;
    return run(file.drive, true, [&]() -> Outcome {
        if (auto o = fault_outcome(FOP_WRITE, file.dos)) return *o;
        if (count == 0) {
            const off_t at = ::lseek(file.fd, 0, SEEK_CUR);
            if (at < 0 || ::ftruncate(file.fd, at) != 0) return from_errno(errno, true);
            return ok();
        }
        const auto* in = static_cast<const uint8_t*>(buffer);
        while (done < count) {
            const ssize_t n = ::write(file.fd, in + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
                return from_errno(errno, true);
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        return ok();
    });
}

int seek_file(int handle, int64_t offset, SeekFrom from, int64_t& position) {
    OpenFile* f = find_handle(handle);
    if (!f) return DOS_INVALID_HANDLE;
    const OpenFile file = *f;
    return run(file.drive, false, [&]() -> Outcome {
        if (auto o = fault_outcome(FOP_SEEK, file.dos)) return *o;
        const int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(file.fd, static_cast<off_t>(offset), whence);
        if (at < 0) return errno == EINVAL ? dos_error(DOS_INVALID_FUNCTION) : from_errno(errno, false);
        position = at;
        return ok();
    });
}

int commit_file(int handle) {
    OpenFile* f = find_handle(handle);
    if (!f) return DOS_INVALID_HANDLE;
    const OpenFile file = *f;
    return run(file.drive, true, [&]() -> Outcome {
        if (auto o = fault_outcome(FOP_COMMIT, file.dos)) return *o;
        if (file.mode == OpenMode::read) return ok();
        if (::fsync(file.fd) != 0 && errno != EINVAL && errno != EROFS) return from_errno(errno, true);
        return ok();
    });
}

int remove_file(const std::string& path) {
    return run(drive_of(path), true, [&]() -> Outcome {
        Resolved r;
        if (Outcome o = resolve(path, r); o.dos || o.critical >= 0) return o;
        if (auto f = fault_outcome(FOP_DELETE, r.dos)) return *f;
        if (!r.exists) return dos_error(DOS_FILE_NOT_FOUND);
        if (r.leaf.empty() || is_directory(r.host) || read_only_file(r.host))
            return dos_error(DOS_ACCESS_DENIED);
        if (!writable_directory(r.dir)) return critical(CRIT_WRITE_PROTECTED);
        if (::unlink(r.host.c_str()) != 0) return from_errno(errno, true, r.dir);
        sync_directory(r.dir);
        return ok();
    });
}

namespace {
bool renameat2_refused = false;
}  // namespace

void refuse_renameat2(bool refused) { renameat2_refused = refused; }

int rename_file(const std::string& from, const std::string& to) {
    if (drive_of(from) != drive_of(to)) return DOS_NOT_SAME_DEVICE;
    return run(drive_of(from), true, [&]() -> Outcome {
        Resolved a, b;
        if (Outcome o = resolve(from, a); o.dos || o.critical >= 0) return o;
        if (Outcome o = resolve(to, b); o.dos || o.critical >= 0) return o;
        if (auto f = fault_outcome(FOP_RENAME, a.dos)) return *f;
        if (!a.exists) return dos_error(DOS_FILE_NOT_FOUND);
        if (a.leaf.empty() || b.leaf.empty() || b.exists) return dos_error(DOS_ACCESS_DENIED);
        if (!writable_directory(a.dir) || !writable_directory(b.dir))
            return critical(CRIT_WRITE_PROTECTED);
        // The new name must not replace a file that appeared meanwhile.
#ifdef SYS_renameat2
        if (!renameat2_refused &&
            ::syscall(SYS_renameat2, AT_FDCWD, a.host.c_str(), AT_FDCWD, b.host.c_str(), 1u) == 0) {
            keep_program_runnable(b.leaf, b.host);
            sync_directory(a.dir);
            if (b.dir != a.dir) sync_directory(b.dir);
            return ok();
        }
        if (!renameat2_refused && errno != ENOSYS && errno != EINVAL)
            return from_errno(errno, true, b.dir);
#endif
        if (is_directory(a.host)) {
            if (::rename(a.host.c_str(), b.host.c_str()) != 0) return from_errno(errno, true, b.dir);
        } else {
            // Without renameat2: the new name is a second link, then the old one goes. When
            // the old one cannot go, the new one goes again, so that the file keeps one name
            // and the failure is reported.
            if (::link(a.host.c_str(), b.host.c_str()) != 0) return from_errno(errno, true, b.dir);
            std::optional<Outcome> failed = fault_outcome(FOP_DELETE, a.dos);
            if (!failed && ::unlink(a.host.c_str()) != 0) failed = from_errno(errno, true, a.dir);
            if (failed) {
                ::unlink(b.host.c_str());
                return *failed;
            }
        }
        keep_program_runnable(b.leaf, b.host);
        sync_directory(a.dir);
        if (b.dir != a.dir) sync_directory(b.dir);
        return ok();
    });
}

int make_directory(const std::string& path) {
    return run(drive_of(path), true, [&]() -> Outcome {
        Resolved r;
        if (Outcome o = resolve(path, r); o.dos || o.critical >= 0) return o;
        if (auto f = fault_outcome(FOP_DIRECTORY, r.dos)) return *f;
        if (r.leaf.empty() || r.exists) return dos_error(DOS_ACCESS_DENIED);
        if (!writable_directory(r.dir)) return critical(CRIT_WRITE_PROTECTED);
        if (::mkdir(r.host.c_str(), 0700) != 0) return from_errno(errno, true, r.dir);
        sync_directory(r.dir);
        return ok();
    });
}

int remove_directory(const std::string& path) {
    return run(drive_of(path), true, [&]() -> Outcome {
        Resolved r;
        if (Outcome o = resolve(path, r); o.dos || o.critical >= 0) return o;
        if (auto f = fault_outcome(FOP_DIRECTORY, r.dos)) return *f;
        if (!r.exists || r.leaf.empty() || !is_directory(r.host)) return dos_error(DOS_PATH_NOT_FOUND);
        if (drives[r.drive - 'A'].current == r.parts) return dos_error(DOS_CURRENT_DIRECTORY);
        if (!writable_directory(r.dir)) return critical(CRIT_WRITE_PROTECTED);
        if (::rmdir(r.host.c_str()) != 0) return from_errno(errno, true, r.dir);
        return ok();
    });
}

int change_directory(const std::string& path) {
    return run(drive_of(path), false, [&]() -> Outcome {
        Resolved r;
        if (Outcome o = resolve(path, r); o.dos || o.critical >= 0) return o;
        if (auto f = fault_outcome(FOP_DIRECTORY, r.dos)) return *f;
        if (!r.exists || !is_directory(r.host) || !inside(r.root, r.host))
            return dos_error(DOS_PATH_NOT_FOUND);
        drives[r.drive - 'A'].current = r.parts;
        return ok();
    });
}

int get_attributes(const std::string& path, uint8_t& attributes) {
    attributes = 0;
    return run(drive_of(path), false, [&]() -> Outcome {
        Resolved r;
        if (Outcome o = resolve(path, r); o.dos || o.critical >= 0) return o;
        if (auto f = fault_outcome(FOP_ATTRIBUTES, r.dos)) return *f;
        if (!r.exists) return dos_error(DOS_FILE_NOT_FOUND);
        struct stat st {};
        if (::stat(r.host.c_str(), &st) != 0) return from_errno(errno, false);
        if (S_ISDIR(st.st_mode)) {
            attributes = ATTR_DIRECTORY;
        } else {
            attributes = ATTR_ARCHIVE;
            if ((st.st_mode & S_IWUSR) == 0) attributes |= ATTR_READ_ONLY;
        }
        return ok();
    });
}

int set_attributes(const std::string& path, uint8_t attributes) {
    return run(drive_of(path), true, [&]() -> Outcome {
        Resolved r;
        if (Outcome o = resolve(path, r); o.dos || o.critical >= 0) return o;
        if (auto f = fault_outcome(FOP_ATTRIBUTES, r.dos)) return *f;
        if (!r.exists) return dos_error(DOS_FILE_NOT_FOUND);
        if ((attributes & (ATTR_VOLUME | ATTR_DIRECTORY)) || is_directory(r.host) || r.leaf.empty())
            return dos_error(DOS_ACCESS_DENIED);
        if (!writable_directory(r.dir)) return critical(CRIT_WRITE_PROTECTED);
        struct stat st {};
        if (::stat(r.host.c_str(), &st) != 0) return from_errno(errno, false);
        mode_t mode = st.st_mode & 07777;
        if (attributes & ATTR_READ_ONLY) {
            mode &= static_cast<mode_t>(~0222);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode |= static_cast<mode_t>(0666 & ~mask) & 0222;
            mode |= S_IWUSR;
        }
        if (::chmod(r.host.c_str(), mode) != 0) return from_errno(errno, true, r.dir);
        return ok();
    });
}

int find_first(const std::string& pattern, uint8_t attributes, FindData& found) {
    found = FindData{};
    std::vector<FindData> matches;
    const int rc = run(drive_of(pattern), false, [&]() -> Outcome {
        matches.clear();
        Resolved r;
        if (Outcome o = resolve(pattern, r, true); o.dos || o.critical >= 0) return o;
        if (auto f = fault_outcome(FOP_FIND, r.dos)) return *f;
        if (r.leaf.empty()) return dos_error(DOS_NO_MORE_FILES);
        if (!is_directory(r.dir)) return dos_error(DOS_PATH_NOT_FOUND);
        for (const auto& [dos, host] : dos_entries(r.dir)) {
            if (!fcb_match(r.leaf, dos)) continue;
            if (!matches.empty() && matches.back().name == dos) continue;
            const std::string full = r.dir + "/" + host;
            struct stat lst {};
            if (::lstat(full.c_str(), &lst) != 0) continue;
            if (S_ISLNK(lst.st_mode) && !inside(r.root, full)) continue;
            struct stat st {};
            if (::stat(full.c_str(), &st) != 0) continue;
            FindData d;
            d.name = dos;
            if (S_ISDIR(st.st_mode)) {
                if (!(attributes & ATTR_DIRECTORY)) continue;
                d.attributes = ATTR_DIRECTORY;
            } else if (S_ISREG(st.st_mode)) {
                d.attributes = ATTR_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : ATTR_READ_ONLY);
                d.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
            } else {
                continue;
            }
            struct tm t {};
            const time_t when = st.st_mtime;
            if (::localtime_r(&when, &t)) {
                const int year = std::clamp(t.tm_year + 1900, 1980, 2107);
                d.date = static_cast<uint16_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
                d.time = static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
            }
            matches.push_back(d);
        }
        return ok();
    });
    if (rc) return rc;
    if (matches.empty()) return DOS_NO_MORE_FILES;
    std::reverse(matches.begin(), matches.end());
    found = matches.back();
    matches.pop_back();
    found.rest = std::move(matches);
    return DOS_OK;
}

int find_next(FindData& found) {
    if (found.rest.empty()) return DOS_NO_MORE_FILES;
    std::vector<FindData> rest = std::move(found.rest);
    found = rest.back();
    rest.pop_back();
    found.rest = std::move(rest);
    return DOS_OK;
}

int disk_free(int drive, DiskFree& free) {
    free = DiskFree{};
    if (drive < 0 || drive > DRIVE_COUNT) return DOS_INVALID_DRIVE;
    const int index = drive == 0 ? current_drive_index() : drive - 1;
    const char letter = static_cast<char>('A' + index);
    return run(letter, false, [&]() -> Outcome {
        std::string root;
        if (Outcome o = drive_root(index, root); o.dos || o.critical >= 0) return o;
        if (auto f = fault_outcome(FOP_FREE_SPACE, std::string{letter, ':', '\\'})) return *f;
        if (drives[index].free) {
            free = *drives[index].free;
            return ok();
        }
        struct statvfs vfs {};
        if (::statvfs(root.c_str(), &vfs) != 0) return from_errno(errno, false);
        // Clusters of at least the block size, doubled until the counts fit in 16 bits.
        uint64_t cluster = std::max<uint64_t>(512, vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
        const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * unit;
        uint64_t total_bytes = static_cast<uint64_t>(vfs.f_blocks) * unit;
        while ((total_bytes / cluster > 0xFFFF || free_bytes / cluster > 0xFFFF) && cluster < 65536)
            cluster *= 2;
        free.bytes_per_sector = 512;
        free.sectors_per_cluster = static_cast<uint16_t>(cluster / 512);
        free.free_clusters = static_cast<uint16_t>(std::min<uint64_t>(free_bytes / cluster, 0xFFFF));
        free.total_clusters = static_cast<uint16_t>(std::min<uint64_t>(total_bytes / cluster, 0xFFFF));
        return ok();
    });
}

int current_directory(int drive, std::string& path) {
    path.clear();
    if (drive < 0 || drive > DRIVE_COUNT) return DOS_INVALID_DRIVE;
    const int index = drive == 0 ? current_drive_index() : drive - 1;
    const char letter = static_cast<char>('A' + index);
    return run(letter, false, [&]() -> Outcome {
        std::string root;
        if (Outcome o = drive_root(index, root); o.dos || o.critical >= 0) return o;
        const std::string dos = dos_text(letter, drives[index].current);
        if (auto f = fault_outcome(FOP_CURRENT_DIRECTORY, dos)) return *f;
        path = dos;
        return ok();
    });
}

char current_drive() { return static_cast<char>('A' + current_drive_index()); }

int set_current_drive(char letter) {
    const int index = drive_index(letter);
    if (index < 0) return DOS_INVALID_DRIVE;
    current_drive_override = static_cast<char>('A' + index);
    return DOS_OK;
}

void set_drive_directory(char letter, std::optional<std::string> directory) {
    const int index = drive_index(letter);
    if (index < 0) return;
    drives[index].overridden = directory.has_value();
    drives[index].directory = std::move(directory);
}

void set_disk_free(char letter, std::optional<DiskFree> free) {
    const int index = drive_index(letter);
    if (index >= 0) drives[index].free = free;
}

void inject_fault(const FileFault& fault) { faults.push_back(ActiveFault{fault, 0}); }

void clear_faults() {
    faults.clear();
    fault_match_count = 0;
}

int fault_matches() { return fault_match_count; }

void set_operation_observer(std::function<void(uint32_t op, const std::string& dos)> observer) {
    operation_observer = std::move(observer);
}

bool drive_folder_exists(char letter) {
    const auto dir = drive_directory(letter);
    return dir && is_directory(*dir);
}

std::string missing_drive_note(char letter) {
    const auto dir = drive_directory(letter);
    if (!dir || is_directory(*dir)) return "";
    const std::string u(1, upper(letter));
    const std::string own = "ZOR_DRIVE_" + u;
    std::string set_by;
    if (drives[drive_index(letter)].overridden || get_env(own).value_or("") != "") {
        set_by = own + " sets it";
    } else if (get_env("ZOR_DRIVES").value_or("") != "") {
        set_by = "ZOR_DRIVES sets the folder of all drives, " + own + " this one alone";
    } else {
        set_by = "the default place; ZOR_DRIVES or " + own + " sets another";
    }
    return "Drive " + u + " is the folder " + *dir + ", which does not exist (" + set_by +
           "). Make the folder, or set the variable, and start Zoravox again.";
}

namespace {
int lock_fd = -1;
dev_t lock_device = 0;
ino_t lock_inode = 0;
}  // namespace

DriveLock lock_drive(char letter) {
    const auto dir = drive_directory(letter);
    struct stat st {};
    if (!dir || ::stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DriveLock::no_folder;
    if (lock_fd >= 0 && st.st_dev == lock_device && st.st_ino == lock_inode) return DriveLock::locked;
    const int fd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DriveLock::no_folder;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return DriveLock::busy;
    }
    unlock_drive();
    lock_fd = fd;
    lock_device = st.st_dev;
    lock_inode = st.st_ino;
    return DriveLock::locked;
}

void unlock_drive() {
    if (lock_fd >= 0) ::close(lock_fd);
    lock_fd = -1;
}

void drives_reset() {
    unlock_drive();
    for (auto& [h, f] : handles) ::close(f.fd);
    handles.clear();
    drives = {};
    current_drive_override = 0;
    renameat2_refused = false;
    clear_faults();
}

}  // namespace platform
