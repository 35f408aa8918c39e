// Help: a full page of text for the screen the user is on, from the help file, and the page of
// the data-file error screen, which is built in because it must work without the help file.
#pragma once

constexpr int HELP_DATA_FILE_ERROR = -1;  // the built-in page
constexpr int HELP_PAGE_LINES = 18;

// Shows the page of the topic until F3.
void show_help(int topic);
// The same during a call: a telephone event does not redraw the page but goes to
// `line_event`, which handles it behind the page; when it answers true (the call is over) the
// page ends as if F3 had been pressed.
void show_help_in_call(int topic, bool (*line_event)());
// Draws the page of the topic from the help file on rows 3 to 20.
void read_help_page(int topic);
