// The call log screen (main menu L): the last calls, newest first, ten to a page, each with its
// date and time, whether it rang the program or was made by it, how it ended, and who it was.
// Opening it counts every missed call as seen; F4 removes a call from the log.
#pragma once

void call_log_screen();
