// ZORPROG: the main program. Opens the terminal and runs the system; it takes no arguments.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/dosfs.h"
#include "platform/terminal.h"
#include "shell/connect.h"
#include "shell/startup.h"
#include "state/lists.h"
#include "wordlist/word_order.h"

int main() {
    // A printer pipe whose reader has gone is a failed write (a printer error), not the end.
    std::signal(SIGPIPE, SIG_IGN);
    // The current drive is asked for at once; a missing folder would only bring the not-ready
    // dialog, which no diskette can answer here.
    const char current = platform::current_drive();
    if (const std::string note = platform::missing_drive_note(current); !note.empty()) {
        std::fprintf(stderr, "Zoravox cannot start: the current drive (ZOR_CURRENT_DRIVE) is %c. %s\n",
                     current, note.c_str());
        return 2;
    }
    // The language model is read once, before the first call; a missing one is said once.
    std::string model_note;
    start_word_order(&model_note);
    if (!model_note.empty()) std::fprintf(stderr, "%s\n", model_note.c_str());
    lists_reset();
    connect_subsystems();
    if (const auto missing = unconnected_hooks(); !missing.empty()) {
        for (const std::string& slot : missing)
            std::fprintf(stderr, "Zoravox cannot start: nothing is connected to %s.\n", slot.c_str());
        return 2;
    }
    if (!platform::use_terminal()) return 2;
    zorprog();
}
