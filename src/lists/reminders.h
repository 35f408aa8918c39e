// The reminders of what the lists still lack before the telephone can be used: a User Now, then
// the owner's address.
#pragma once

// The reminder of a missing User Now, else of a missing owner address (null when neither is
// missing), and the same shown on the message line.
const char* reminder_text();
void show_reminder();
