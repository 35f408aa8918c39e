// Transcript files: the call in progress "!LAST.CNV", saved conversations (NAME.CNV) and
// received messages (AUTO__nn.ANS), all in the data directory and all of one format: lines of
// exactly 77 characters padded with spaces, each followed by CR LF, so line n starts at byte
// 79 x n and the file holds size / 79 lines. No header, no trailer.
//
//   OFFSET     SIZE  MEANING
//   79 x n     77    line n: a speaker tag ("ME: ", "ZOR: ", "OTHER: ") or the blanks that
//                    continue the previous speaker's text (4, 5 or 7 spaces), then the text
//   79 x n+77  2     CR LF
//
// Worked example: "ME: Hello" then "OTHER: HI" is 158 bytes: "ME: Hello", 68 spaces, CR LF,
// "OTHER: HI", 68 spaces, CR LF; it has 2 lines.
#pragma once

#include <string>

constexpr int TRANSCRIPT_LINE_WIDTH = 77;
constexpr int TRANSCRIPT_LINE_BYTES = 79;
constexpr const char* LAST_TRANSCRIPT_NAME = "!LAST.CNV";

// Number of lines of an open transcript (size / 79), with the disk-error retry.
int transcript_line_count(int handle);
int transcript_line_count(const std::string& path);  // 0 for a missing file
// Line n (at most 77 characters, zero-terminated) into text[78]; false past the end.
bool read_transcript_line(int handle, int n, char* text);
bool read_transcript_line(const std::string& path, int n, char* text);

// Creates "!LAST.CNV" anew (emptied when it exists), open for reading and writing, repeating
// after the disk-error dialog until it opens. Returns the handle.
int create_last_transcript();
// Deletes "!LAST.CNV" after a call (a missing file is no error).
void discard_last_transcript();

// The file steps when a call ends, once "!LAST.CNV" is closed.
// An automatically answered call: takes the first free message slot, or the oldest read
// message's slot and name when all forty are used; renames the transcript to that name and only
// then enters it in the index, unread, and recounts. Returns the slot, or -1 when nothing was kept
// (every message unread, the transcript is gone, or a file step failed); the index and the files
// are then as they were. The caller switches auto answer off once 40 messages are unread.
int keep_received_message();
// A call the user saves under a base name of 1 to 8 characters: 0 when saved, -1 when 20
// conversations are kept already, 3 when the name is no plain base name, or the DOS error of the
// rename (5 when a file of that name exists). Nothing has changed unless it answers 0.
int keep_conversation(const char* name);
