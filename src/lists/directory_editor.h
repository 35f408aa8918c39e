// The telephone directory's editor, reached from the change-lists menu and from the call screen:
// an entry is chosen by typing its nickname, then removed (F4) or added or changed (F9) in a form
// of nickname, name and number.
#pragma once

// Runs the editor until F3.
void directory_editor();

void directory_editor_reset();
