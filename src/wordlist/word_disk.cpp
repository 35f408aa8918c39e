// Disk access of the word list through the platform's DOS file calls. A failing device sets
// disk_error_code through the critical-error handler; every caller clears it before a step and
// tests it afterwards. Deleting goes through the store's delete_file, which waits for a drive
// that does not answer.
#include "wordlist/word_disk.h"

#include "platform/dosfs.h"
#include "store/disk.h"

using platform::DOS_OK;

WordHandle word_file_open(const std::string& path) {
    int handle = -1;
    if (platform::open_file(path, platform::OpenMode::read_write, handle) != DOS_OK) return NO_WORD_FILE;
    return handle;
}

WordHandle word_file_create(const std::string& path) {
    int handle = -1;
    if (platform::create_file(path, 0, handle) != DOS_OK) return NO_WORD_FILE;
    return handle;
}

int word_file_read(WordHandle file, uint8_t* buffer, int count) {
    size_t done = 0;
    if (platform::read_file(file, buffer, size_t(count), done) != DOS_OK) return 0;
    return int(done);
}

int word_file_write(WordHandle file, const uint8_t* buffer, int count) {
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
    size_t done = 0;
    uint8_t none = 0;
    return platform::write_file(file, &none, 0, done) == DOS_OK;
}

bool word_file_close(WordHandle file) { return platform::close_file(file) == DOS_OK; }

int64_t word_file_size(WordHandle file) {
    int64_t here = -1, end = -1;
    if (platform::seek_file(file, 0, platform::SeekFrom::current, here) != DOS_OK) return -1;
    if (platform::seek_file(file, 0, platform::SeekFrom::end, end) != DOS_OK) return -1;
    platform::seek_file(file, here, platform::SeekFrom::start, here);
    return end;
}

int word_file_delete(const std::string& path) { return delete_file(path); }

bool word_file_list(const std::string& pattern, std::vector<std::string>& names) {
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
