// The INCOMING CALL screen: when the telephone rings, whatever screen is up, it takes over with
// a blinking frame, the user list and the question which user answers. F10 answers by hand; with
// auto answer on the program answers at the second ring and runs an automatic call; F2 turns
// auto answer on for this call. When no ring has come for 7 seconds the caller has given up and
// the interrupted screen comes back.
#pragma once

// Runs the screen for a ring; the form editor, the function-key wait and the yes/no question
// start it, and their callers redraw their own screen afterwards (the screen has a form of its
// own and leaves theirs as it was). A ring while nobody is the User Now is ignored.
void incoming_call();
