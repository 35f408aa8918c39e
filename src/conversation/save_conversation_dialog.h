// The dialog that keeps a conversation when it ends: an automatically answered call becomes a
// received message without a question; after any other call the user is asked whether to save
// it and names it with a DOS file name of up to 8 characters.
#pragma once

// Runs the dialog; 1 when a telephone event interrupted it, else 0. Notes end_notice saved when
// the transcript was stored. A `notice` (why the call ended) stands above the question while it
// is asked.
int save_conversation_dialog(const char* notice = nullptr);

// Whether a character may stand in a conversation's name.
bool name_character_allowed(char c);
// Whether a name (any letter case) is taken: by a kept conversation of the index, or by a file
// of that name with ".CNV" in the data directory.
bool conversation_name_used(const char* name);
