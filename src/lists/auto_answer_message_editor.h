// The editor of the auto-answer message, the 224 characters spoken to a caller when the program
// answers by itself. One form is the whole screen. In its change mode (from the change-lists
// menu) it edits and saves the message; in its turn-on mode (from the main menu, each time auto
// answer is switched on) it shows the message for review, offers the stored one back after
// changes, and is left with F10 to use the message or F3 to decline.
#pragma once

// Runs the editor until it is left; returns the scan code of the key that left it (SCAN_F3
// when the user declined).
int auto_answer_message_editor(bool change_mode);

void auto_answer_message_editor_reset();
