// The prepared messages: three of the user's own, each a label and a text kept in the data file,
// and the six telephone-user help messages of ZOR.THP, which tell the hearing party how to talk
// to the program by touch tone. Their editor, the list box the editor and the call share, and the
// routine that shows a help message on the screen or speaks it.
#pragma once

constexpr int OWN_MESSAGES = 3;
constexpr int HELP_MESSAGE_FIRST = 4;  // numbers 4 to 9 are the help messages
constexpr int LAST_MESSAGE_NUMBER = 9;

// The steps the prepared messages reach in other subsystems. Upward: transcribe_spoken reaches
// the conversation's transcript; speak_text runs down to the speech output and stays so that the
// tests speak without a line. A step left empty is skipped; the program fills every slot and
// refuses to start while one is empty (shell/connect.h).
struct PreparedMessageSteps {
    // Speaks a text of the program's own ('p') or of the user ('m').
    int (*speak_text)(const char* text, char kind) = nullptr;
    // Adds the words spoken so far to the conversation's transcript.
    void (*transcribe_spoken)() = nullptr;
};
// Owner: lists/prepared_message_editor.cpp.
extern PreparedMessageSteps prepared_message_steps;

// The label of help message number (4 to 9).
const char* help_message_label(int number);
// An own message (1 to 3) is there to be chosen when its label and its text are both not blank,
// and is stored (removing it does something) when either is not blank.
bool own_message_present(int number);
bool own_message_stored(int number);
// Whether the prepared-message list has anything to choose: the help messages, or an own one.
bool prepared_message_available();
// Whether number (1 to 9) may be chosen now.
bool prepared_message_choosable(int number);

// The list box, a double-lined box with its top edge on row top.
void draw_prepared_message_list(int top);

// Shows help message k (0 to 5, for numbers 4 to 9) from row 8, or speaks it line by line when
// speak is set: 0, or 1 when a disk error cut the reading short (the caller retries through the
// disk-error dialog). A file that is missing or too short is not an error: what could be read
// is shown or spoken.
int show_help_message(int k, bool speak);

// Runs "CHANGE THE PREPARED MESSAGES" until F3.
void prepared_message_editor();

void prepared_message_editor_reset();
