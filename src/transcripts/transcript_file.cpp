// Reading transcript files line by line and the file steps around a call: creating the call's
// transcript, and keeping it as a received message or a saved conversation when the call ends.
// Every step retries after the disk-error dialog while a critical error stops it.
#include "transcripts/transcript_file.h"

#include <cstring>

#include "platform/dosfs.h"
#include "store/disk.h"
#include "store/transcript_index.h"
#include "ui/disk_error_dialog.h"
#include "ui/screen.h"

namespace {

// Where the oldest read message waits while a new message takes its name.
constexpr const char* SET_ASIDE_NAME = "!OLDMSG.ANS";

std::string last_transcript_path() { return data_path(LAST_TRANSCRIPT_NAME); }

// Deletes a file that may be missing; false when it is there and stays.
bool delete_if_there(const std::string& path) {
    const int rc = delete_file(path);
    return rc == platform::DOS_OK || rc == platform::DOS_FILE_NOT_FOUND;
}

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

// The attributes of a file, with the retry; the DOS error when it is not there.
int file_attributes(const std::string& path, uint8_t& attributes) {
    reading_flag = 1;
    for (;;) {
        disk_error_code = 0;
        attributes = 0;
        const int rc = platform::get_attributes(path, attributes);
        if (!disk_error_code) return rc;
        disk_error_dialog();
    }
}

// Whether "!LAST.CNV" is there to be kept.
bool last_transcript_exists() {
    uint8_t attributes = 0;
    return file_attributes(last_transcript_path(), attributes) == platform::DOS_OK &&
           !(attributes & platform::ATTR_DIRECTORY);
}

// Whether a delete of the file would go through: it is missing, or a file that is not read-only.
bool deletable(const std::string& path) {
    uint8_t attributes = 0;
    const int rc = file_attributes(path, attributes);
    if (rc == platform::DOS_FILE_NOT_FOUND) return true;
    return rc == platform::DOS_OK &&
           !(attributes & (platform::ATTR_DIRECTORY | platform::ATTR_READ_ONLY));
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
    int slot = find_free_slot(TranscriptKind::message);
    const int replaced = slot < 0 ? find_oldest_read_message() : -1;
    if (slot < 0 && replaced < 0) return -1;  // every message is unread
    const std::string target = slot_file_path(TranscriptKind::message, slot >= 0 ? slot : replaced);
    if (target.empty()) return -1;
    show_message("Please Wait", ATTR_WAIT);
    // The name must be free for the transcript. A free slot's name may still have a stale file;
    // the oldest read message is set aside, to come back if the transcript cannot take its name.
    const std::string aside = data_path(SET_ASIDE_NAME);
    if (replaced >= 0) {
        if (!deletable(target) || !delete_if_there(aside)) return -1;
        const int rc = rename_with_retry(target, aside);
        if (rc != platform::DOS_OK && rc != platform::DOS_FILE_NOT_FOUND) return -1;
    } else if (!delete_if_there(target)) {
        return -1;
    }
    if (rename_with_retry(last_transcript_path(), target) != platform::DOS_OK) {
        if (replaced >= 0) rename_with_retry(aside, target);
        return -1;
    }
    // The file is in place: only now does the index name it.
    if (replaced >= 0) {
        drop_entry(TranscriptKind::message, replaced);
        slot = find_free_slot(TranscriptKind::message);
        delete_file(aside);
    }
    store_entry(TranscriptKind::message, slot);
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
