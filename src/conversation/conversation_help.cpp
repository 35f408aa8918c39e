// The help page during a call. The conversation screen is kept in a copy of the screen buffer;
// each telephone event is handled with that copy in the buffer and the display held, so that
// what the event draws goes to the conversation screen and the page stays on the display.
#include "conversation/conversation_help.h"

#include <cstring>

#include "conversation/conversation_screen.h"
#include "ui/screen.h"

namespace {

uint8_t behind_page[platform::SCREEN_BYTES];
uint8_t page[platform::SCREEN_BYTES];
void (*call_event)() = nullptr;
// The call behind the page.
const Call* page_call = nullptr;

bool event_behind_page() {
    std::memcpy(page, screen_buffer, sizeof page);
    std::memcpy(screen_buffer, behind_page, sizeof behind_page);
    hold_screen(true);
    call_event();
    hold_screen(false);
    std::memcpy(behind_page, screen_buffer, sizeof behind_page);
    std::memcpy(screen_buffer, page, sizeof page);
    refresh_screen();
    return page_call->call_ending;
}

}  // namespace

void conversation_help(const Call& call, void (*line_event)()) {
    if (!conversation_hooks.help_step) return;
    std::memcpy(behind_page, screen_buffer, sizeof behind_page);
    call_event = line_event;
    page_call = &call;
    conversation_hooks.help_step(HELP_CONVERSATION, event_behind_page);
    call_event = nullptr;
    page_call = nullptr;
    std::memcpy(screen_buffer, behind_page, sizeof behind_page);
    set_conversation_keys();
    set_cursor_shape(CURSOR_HIDDEN);
    refresh_screen();
}
