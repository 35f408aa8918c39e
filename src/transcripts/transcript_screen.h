// The screens of the kept transcripts: the list of saved conversations or of received messages
// (main menu S and R), ten to a page and newest first, from which one is read on the screen,
// printed or removed; the reading screen; and the printout.
#pragma once

#include "store/transcript_index.h"

// Outcomes of the actions, shown on the list's message line on the next pass.
constexpr int TRANSCRIPT_DONE = 0;
constexpr int TRANSCRIPT_PRINTER_ERROR = 1;  // not ready, or a fault during the printout
constexpr int TRANSCRIPT_DISK_ERROR = 2;     // the file could not be read
constexpr int TRANSCRIPT_NOT_FOUND = 3;      // no such file; the entry stays
constexpr int TRANSCRIPT_INDEX_ERROR = 4;
constexpr int TRANSCRIPT_OUT_OF_PAPER = 5;   // the printer ran out of paper during the printout
constexpr int TRANSCRIPT_NO_NUMBER = 6;      // no entry with that number
constexpr int TRANSCRIPT_REMOVED = 7;
constexpr int TRANSCRIPT_RETRY = 9;          // a critical error: the dialog, then read again

// Help topics of the list and the reading screen.
constexpr int HELP_CONVERSATIONS = 21;
constexpr int HELP_MESSAGES = 19;
constexpr int HELP_READ_CONVERSATION = 22;
constexpr int HELP_READ_MESSAGE = 20;

// Runs the list until the user leaves it with F3.
void transcript_screen(TranscriptKind mode);
// The reading screen of the slot's transcript, 16 lines a page: 0, 2, 3, 4 or 9. Leaving it marks
// a message read.
int read_transcript(TranscriptKind mode, int slot);
// Prints the slot's transcript: 0, 1, 2 (a read failure), 3, 4, or 5 when the printer is out of
// paper once the printout has gone out. A message becomes read only with 0.
int print_transcript(TranscriptKind mode, int slot);
