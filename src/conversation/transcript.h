// The conversation transcript: what the user said ("ME: "), what the program said on its own
// ("ZOR: ") and what the other party keyed ("OTHER: "), in lines of 77 characters. Spoken words
// enter it only once the line has played them. The 22 newest lines are kept in memory; every
// finished line is appended to "!LAST.CNV", from which the window pages back to older ones.
// Also the two rows where the other party's words appear while they are keyed.
#pragma once

#include <cstdint>

#include "conversation/call.h"

constexpr int TRANSCRIPT_MEMORY_LINES = 22;
constexpr int TRANSCRIPT_LINE_SIZE = 82;
constexpr int SPOKEN_LINE_MAX = 76;  // a line of spoken words before it is padded
constexpr int OTHER_TEXT_MAX = 70;   // the other party's text on one line, after its tag
constexpr int WINDOW_TOP_ROW = 3;
constexpr int WINDOW_BOTTOM_ROW = 14;
constexpr int WINDOW_ROWS = WINDOW_BOTTOM_ROW - WINDOW_TOP_ROW + 1;

// Owner: conversation/transcript.cpp; read everywhere, changed only by the functions below.
extern const char (&transcript_lines)[TRANSCRIPT_MEMORY_LINES][TRANSCRIPT_LINE_SIZE];
extern const int32_t& line_count;     // lines begun in this conversation
extern const int32_t& view_bottom;    // the line on the window's lowest row, -1 before the first
extern const bool& transcript_active;   // lines are written to the file
extern const bool& transcript_disk_full;
extern const bool& transcript_opened;   // the file was opened for this call

void open_transcript();
void close_transcript();
void delete_transcript();
// The words the line has played up to the slot `upto` go into the transcript, after the other
// party's words received before them (the second form is the step of the hook tables).
void transcribe_spoken(Call& call, int upto);
void transcribe_spoken(int upto);
void add_other_line(const char* text);
// A line the program writes on its own ("ZOR: " and the text, cut to the line), shown at the
// window's next redraw; the next text starts a paragraph of its own.
void add_program_line(const char* text);
void show_other_area(Call& call);
void redraw_transcript();
void finish_line();
// The next text of the transcript starts a new paragraph, once the words before it are shown.
void new_paragraph();
// The next text starts a new paragraph whatever is still to be shown.
void paragraph_at_once();
// The window's lowest row shows line `bottom` at its next redraw.
void show_transcript_from(int32_t bottom);
// Nothing more is written to the file (the window keeps to the lines in memory).
void end_transcript_writing();
// A disk found full on an earlier call is forgotten.
void clear_transcript_disk_full();
// Empties the transcript in memory for the next conversation (the file is not touched).
void clear_transcript();

// The slot of transcript_lines that the line being built stands in (-1 before the first line).
const int16_t& transcript_slot_being_built();

void transcript_reset();
