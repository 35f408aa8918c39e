// Disk access of the word list through the platform's DOS file calls. A failing device sets
// disk_error_code through the critical-error handler; every caller clears it before a step and
// tests it afterwards. Deleting goes through the store's delete_file, which waits for a drive
// that does not answer.
#include "wordlist/word_disk.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include <unordered_map>

#include "platform/dosfs.h"
#include "store/disk.h"

using platform::DOS_OK;

namespace {

// What the host says of a file; equal signatures mean an unchanged file.
struct Signature {
    // Device and inode catch another file put in the same path; the size and the two times catch a
    // change made in place.
    dev_t device = 0;
    ino_t inode = 0;
    // No regular file has this size, so an unfilled signature never equals one that signature_of
    // filled.
    off_t size = -1;
    timespec modified{}, changed{};
    bool operator==(const Signature& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// A file changed this recently may change again within the same tick of the host's file times,
// unseen: its contents are not kept (the same care as any cache keyed on file times).
int64_t settle_ns = 100'000'000;

// Counts from the later of the two times, since a change of permissions, for one, moves only the
// changed time. With the initial 100,000,000 ns a file changed 40 ms ago is not settled, nor is
// one whose time lies ahead of the clock, where the difference is negative.
bool settled(const Signature& sig) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    int64_t latest = std::max(ns(sig.modified), ns(sig.changed));
    return ns(now) - latest >= settle_ns;
}

// False for a missing file and for anything but a regular file; sig is then left as it was.
bool signature_of(const std::string& host, Signature& sig) {
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    sig = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return true;
}

struct Contents {
    std::string host;
    Signature signature;
    std::vector<uint8_t> bytes;
    // The limit these bytes were read under; a request with another limit reads the file anew, as
    // the bytes may have been cut short.
    size_t limit = 0;
    uint64_t generation = 0;
};

// Keyed by the DOS path as the caller gave it. The map does not move its elements when it grows,
// so a pointer to the bytes holds until that path's element is erased.
std::unordered_map<std::string, Contents> contents;
// The path behind each open handle: writing and truncating know only the handle, yet must find the
// contents to forget.
std::unordered_map<int, std::string> handle_paths;
uint64_t generations = 0;

void forget_handle(WordHandle file) {
    auto it = handle_paths.find(file);
    if (it != handle_paths.end()) contents.erase(it->second);
}

}  // namespace

WordHandle word_file_open(const std::string& path) {
    int handle = -1;
    if (platform::open_file(path, platform::OpenMode::read_write, handle) != DOS_OK) return NO_WORD_FILE;
    handle_paths[handle] = path;
    return handle;
}

WordHandle word_file_create(const std::string& path) {
    int handle = -1;
    // Forgotten before the attempt, so that old bytes are not served whatever becomes of the
    // creation.
    contents.erase(path);
    if (platform::create_file(path, 0, handle) != DOS_OK) return NO_WORD_FILE;
    handle_paths[handle] = path;
    return handle;
}

int word_file_read(WordHandle file, uint8_t* buffer, int count) {
    size_t done = 0;
    if (platform::read_file(file, buffer, size_t(count), done) != DOS_OK) return 0;
    return int(done);
}

int word_file_write(WordHandle file, const uint8_t* buffer, int count) {
    // Done before the write, because a write that fails may still have changed part of the file.
    forget_handle(file);
    size_t done = 0;
    if (platform::write_file(file, buffer, size_t(count), done) != DOS_OK) return 0;
    return int(done);
}

bool word_file_seek(WordHandle file, int64_t offset) {
    int64_t position = -1;
    return platform::seek_file(file, offset, platform::SeekFrom::start, position) == DOS_OK &&
           position == offset;
}

bool word_file_truncate(WordHandle file) {
    forget_handle(file);
    size_t done = 0;
    uint8_t none = 0;
    // A DOS write of zero bytes sets the end of the file at the current position; the byte only
    // supplies an address.
    return platform::write_file(file, &none, 0, done) == DOS_OK;
}

bool word_file_close(WordHandle file) {
    // DOS gives out a closed handle's number again, so the path must not outlive the handle.
    handle_paths.erase(file);
    return platform::close_file(file) == DOS_OK;
}

int64_t word_file_size(WordHandle file) {
    int64_t here = -1, end = -1;
    // The position is noted first, because finding the length means moving to the end.
    if (platform::seek_file(file, 0, platform::SeekFrom::current, here) != DOS_OK) return -1;
    if (platform::seek_file(file, 0, platform::SeekFrom::end, end) != DOS_OK) return -1;
    platform::seek_file(file, here, platform::SeekFrom::start, here);
    return end;
}

int word_file_delete(const std::string& path) {
    contents.erase(path);
    return delete_file(path);
}

int word_file_contents(const std::string& path, size_t limit, const std::vector<uint8_t>** bytes,
                       uint64_t* generation) {
    auto it = contents.find(path);
    if (it != contents.end()) {
        Signature now;
        if (it->second.limit == limit && signature_of(it->second.host, now) && now == it->second.signature) {
            *bytes = &it->second.bytes;
            if (generation) *generation = it->second.generation;
            return 1;
        }
        // Out of date or read under another limit. Erasing it also ends the life of any pointer
        // handed out for this path.
        contents.erase(it);
    }
    // Cleared once for the whole reading: an error in the open or in any later piece is still set
    // when it is tested.
    disk_error_code = 0;
    WordHandle file = word_file_open(path);
    if (disk_error_code) {
        if (file != NO_WORD_FILE) word_file_close(file);
        return -12;
    }
    // Tested after the disk error, so that 0 means the file could not be opened although the
    // device reported nothing.
    if (file == NO_WORD_FILE) return 0;
    auto host = platform::host_path(path);
    Signature before;
    // This signature is taken before the first byte is read; a second one after the last byte
    // shows whether the file changed in between.
    bool known = host && signature_of(*host, before);
    Contents c;
    c.limit = limit;
    // Read in pieces as the file goes on, not more than the limit.
    size_t done = 0;
    bool failed = false;
    while (done < limit) {
        // With a limit of 100,000, a file of 70,000 bytes is read as 65,536 and then 4,464 of the
        // 34,464 asked for; that short piece ends the loop.
        size_t piece = std::min<size_t>(limit - done, 64 * 1024);
        c.bytes.resize(done + piece);
        size_t got = 0;
        if (platform::read_file(file, c.bytes.data() + done, piece, got) != DOS_OK || disk_error_code) {
            failed = true;
            break;
        }
        done += got;
        if (got < piece) break;
    }
    word_file_close(file);
    if (failed || disk_error_code) return -12;
    c.bytes.resize(done);
    c.generation = ++generations;
    // Kept only if the signature is the same before and after, its size is the number of bytes
    // read, and the file is settled. A file cut by the limit fails the size test and is read again
    // at each request.
    known = known && signature_of(*host, c.signature) && c.signature == before &&
            size_t(c.signature.size) == done && settled(c.signature);
    if (!known || limit < size_t(c.signature.size)) {
        // Not to be kept: served once.
        static Contents once;
        // One place serves every path that is not kept, so these bytes hold only until the next
        // such reading.
        once = std::move(c);
        *bytes = &once.bytes;
        if (generation) *generation = once.generation;
        return 1;
    }
    c.host = *host;
    Contents& kept = contents[path] = std::move(c);
    *bytes = &kept.bytes;
    if (generation) *generation = kept.generation;
    return 1;
}

void word_file_contents_reset() {
    contents.clear();
}

void set_word_file_settle_time(int64_t nanoseconds) { settle_ns = nanoseconds; }

bool word_file_list(const std::string& pattern, std::vector<std::string>& names) {
    // Emptied first, so a failed listing leaves no names from an earlier one. No match at all is a
    // success with an empty list.
    names.clear();
    platform::FindData found;
    int rc = platform::find_first(pattern, 0, found);
    if (rc == platform::DOS_NO_MORE_FILES || rc == platform::DOS_FILE_NOT_FOUND) return true;
    if (rc != DOS_OK) return false;
    do names.push_back(found.name);
    while (platform::find_next(found) == DOS_OK);
    return true;
}

void clear_word_disk_error() { disk_error_code = 0; }
bool word_disk_error() { return disk_error_code != 0; }
