// The CHANGE THE WORD LIST screen: the user looks a word up, adds a word of their own or removes
// one they added, so that the hearing party's key sequences find the user's names and terms. A
// one-field form on a small loop of its own; the work is the word list's edit requests.
#pragma once

#include <cstdint>

// The steps the screen reaches in the word list. Not upward: they run down to the word list;
// they stay so that the screen's tests answer its requests (an empty edit step finds nothing).
// The program fills every slot and refuses to start while one is empty (shell/connect.h).
struct WordListEditorSteps {
    int (*edit_word)(const char* word, char command) = nullptr;
    int (*save_word_index)(char final) = nullptr;
};
// Owner: lists/word_list_editor.cpp.
extern WordListEditorSteps word_list_editor_steps;

// Runs the screen until the user leaves with F3; saves the snapshot on the way out when a word
// was added or removed.
void word_list_editor();

// One edit request on the first word of the field's text ('S' look for, 'A' add, 'D' remove),
// with "Please Wait" shown while it runs.
int word_request(const char* text, char command);

void word_list_editor_reset();
