// The call steps the tests stand in for.
#include "line_rig.h"

namespace telephony_testing {

StepLog steps;

// Each hook only notes its call in steps, except that opening a transcript still prepares the
// line, so those requests reach the test's driver.
void install_call_steps() {
    call_steps.open_transcript = [] {
        ++steps.opened;
        prepare_line();
    };
    call_steps.close_transcript = [] { ++steps.closed; };
    call_steps.delete_transcript = [] { ++steps.deleted; };
    call_steps.run_conversation = [] {
        ++steps.conversations;
        // Telephony's SetUp leaves this function empty, and calling an empty std::function would
        // throw.
        if (steps.conversation) steps.conversation();
    };
    call_steps.transcribe_spoken = [](int upto) { steps.transcribed.push_back(upto); };
    call_steps.new_paragraph = [] { ++steps.paragraphs; };
    call_steps.hangup_requested = [] { return steps.hangup_asked; };
    call_steps.hangup_notice = [] { return steps.notice; };
}

}  // namespace telephony_testing
