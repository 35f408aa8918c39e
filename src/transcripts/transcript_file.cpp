// Reading transcript files line by line and the file steps around a call: creating the call's
// transcript, and keeping it as a received message or a saved conversation when the call ends.
// Every step retries after the disk-error dialog while a critical error stops it.
#include "transcripts/transcript_file.h"

#include <cstring>

#include "platform/dosfs.h"
#include "store/disk.h"
#include "transcripts/index.h"

namespace {

std::string last_transcript_path() { return data_path(LAST_TRANSCRIPT_NAME); }

// Renames a file, repeating after the dialog while the disk fails; the DOS error else.
int rename_with_retry(const std::string& from, const std::string& to) {
    for (;;) {
        reading_flag = 0;
        disk_error_code = 0;
        const int rc = platform::rename_file(from, to);
        if (!disk_error_code) return rc;
        disk_error_dialog();
    }
}

// Whether "!LAST.CNV" is there to be kept, with the retry.
bool last_transcript_exists() {
    reading_flag = 1;
    for (;;) {
        disk_error_code = 0;
        uint8_t attributes = 0;
        const int rc = platform::get_attributes(last_transcript_path(), attributes);
        if (!disk_error_code)
            return rc == platform::DOS_OK && !(attributes & platform::ATTR_DIRECTORY);
        disk_error_dialog();
    }
}

}  // namespace

int transcript_line_count(int handle) {
    reading_flag = 1;
    for (;;) {
        disk_error_code = 0;
        int64_t size = 0;
        const int rc = platform::seek_file(handle, 0, platform::SeekFrom::end, size);
        if (disk_error_code) {
            disk_error_dialog();
            continue;
        }
        return rc == platform::DOS_OK ? static_cast<int>(size / TRANSCRIPT_LINE_BYTES) : -1;
    }
}

LineRead read_transcript_line_once(int handle, int n, char* text) {
    reading_flag = 1;
    text[0] = '\0';
    if (n < 0) return LineRead::end;
    disk_error_code = 0;
    int64_t position = 0;
    const int64_t offset = static_cast<int64_t>(n) * TRANSCRIPT_LINE_BYTES;
    int rc = platform::seek_file(handle, offset, platform::SeekFrom::start, position);
    if (rc != platform::DOS_OK || disk_error_code || position != offset) return LineRead::failed;
    size_t done = 0;
    rc = platform::read_file(handle, text, TRANSCRIPT_LINE_WIDTH, done);
    if (rc != platform::DOS_OK || disk_error_code) {
        text[0] = '\0';
        return LineRead::failed;
    }
    text[done] = '\0';
    return done > 0 ? LineRead::text : LineRead::end;
}

LineRead read_transcript_line(int handle, int n, char* text) {
    for (;;) {
        const LineRead got = read_transcript_line_once(handle, n, text);
        if (got != LineRead::failed || !disk_error_code) return got;
        disk_error_dialog();
    }
}

int open_transcript(const std::string& path) {
    reading_flag = 1;
    if (path.empty()) return -1;
    for (;;) {
        disk_error_code = 0;
        int handle = -1;
        const int rc = platform::open_file(path, platform::OpenMode::read, handle);
        if (disk_error_code) {
            if (handle >= 0) platform::close_file(handle);
            disk_error_dialog();
            continue;
        }
        return rc == platform::DOS_OK ? handle : -1;
    }
}

int transcript_line_count(const std::string& path) {
    const int handle = open_transcript(path);
    if (handle < 0) return 0;
    const int count = transcript_line_count(handle);
    platform::close_file(handle);
    return count;
}

LineRead read_transcript_line(const std::string& path, int n, char* text) {
    text[0] = '\0';
    const int handle = open_transcript(path);
    if (handle < 0) return LineRead::end;
    const LineRead got = read_transcript_line(handle, n, text);
    platform::close_file(handle);
    return got;
}

int create_last_transcript() {
    for (;;) {
        reading_flag = 0;
        disk_error_code = 0;
        int handle = -1;
        const int rc = platform::create_file(last_transcript_path(), 0, handle);
        if (rc == platform::DOS_OK && !disk_error_code) return handle;
        if (handle >= 0) platform::close_file(handle);
        disk_error_dialog();
    }
}

void discard_last_transcript() { delete_file(last_transcript_path()); }

int keep_received_message() {
    // Room is made only for a transcript that is there to take it.
    if (!last_transcript_exists()) return -1;
    const int slot = add_message_entry();
    if (slot < 0) return -1;
    const std::string target = slot_file_path(TranscriptKind::message, slot);
    const int deleted = delete_file(target);
    if ((deleted != platform::DOS_OK && deleted != platform::DOS_FILE_NOT_FOUND) ||
        rename_with_retry(last_transcript_path(), target) != platform::DOS_OK) {
        // The transcript cannot become the message: give the slot back.
        remove_entry(TranscriptKind::message, slot);
        return -1;
    }
    count_messages();
    return slot;
}

int keep_conversation(const char* name) {
    if (find_free_slot(TranscriptKind::conversation) < 0) return -1;
    // Only a name the index can hold is given to the file, so no other file is touched.
    if (!name || !plain_base_name(name, std::strlen(name))) return platform::DOS_PATH_NOT_FOUND;
    // A name an entry holds is that entry's file, even when the file itself is gone.
    if (conversation_name_in_use(name)) return platform::DOS_ACCESS_DENIED;
    const std::string target = data_path(std::string(name) + ".CNV");
    const int rc = rename_with_retry(last_transcript_path(), target);
    if (rc != platform::DOS_OK) return rc;
    if (!add_conversation_entry(name)) {
        rename_with_retry(target, last_transcript_path());
        return -1;
    }
    return 0;
}
