// The word list's few needs of the disk, in one place: opening, creating, reading, writing,
// seeking, closing, deleting and listing the word files of the data directory by their DOS
// paths, and the disk-error code that every step clears first and tests afterwards. The word
// list never holds a file open between requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using WordHandle = int;
constexpr WordHandle NO_WORD_FILE = -1;

// Opens an existing file for reading and updating; NO_WORD_FILE when it cannot be opened.
WordHandle word_file_open(const std::string& path);
// Creates a file for reading and writing (an existing one is emptied).
WordHandle word_file_create(const std::string& path);
// Bytes read (0 at the end of the file or on a failure, which sets the disk-error code).
int word_file_read(WordHandle file, uint8_t* buffer, int count);
// Bytes written; fewer than asked on a full disk or a failure.
int word_file_write(WordHandle file, const uint8_t* buffer, int count);
bool word_file_seek(WordHandle file, int64_t offset);
// Makes the file end at the current position.
bool word_file_truncate(WordHandle file);
bool word_file_close(WordHandle file);
// The file's length in bytes (-1 on a failure); the position is kept.
int64_t word_file_size(WordHandle file);
// Deletes a file: 0 when deleted, else the operating system's error code (2 = not found).
int word_file_delete(const std::string& path);
// The names (without their directory) of the files of a directory that match a pattern with the
// wildcards ? and * ("C:\ZOR\U*.WRD"); false when the directory cannot be listed.
bool word_file_list(const std::string& pattern, std::vector<std::string>& names);

// The contents of a whole word file (at most limit bytes) as it is now. A file read before is
// not read again while the host reports it unchanged (same file, size and times); any write,
// truncation or deletion through these calls forgets it. Returns 1 with *bytes and a generation
// that changes whenever the contents were read anew, 0 when the file cannot be opened, -12 on a
// disk error.
int word_file_contents(const std::string& path, size_t limit, const std::vector<uint8_t>** bytes,
                       uint64_t* generation = nullptr);
// Forgets every file read before (a new start, tests).
void word_file_contents_reset();
// How long a file must have been left unchanged before its contents are kept (tests).
void set_word_file_settle_time(int64_t nanoseconds);

void clear_word_disk_error();
bool word_disk_error();
