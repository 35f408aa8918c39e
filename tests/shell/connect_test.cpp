// The joining of the subsystems: every slot of every hook table is filled, and a slot left empty
// is named, so that the program refuses to start rather than run a step that does nothing.
#include "shell/connect.h"

#include <string>
#include <vector>

#include "lists/emergency_call_screen.h"
#include "shell/owner_information.h"
#include "store/disk.h"
#include "support/rig.h"
#include "telephony/call_steps.h"
#include "ui/form.h"
#include "ui/hooks.h"

namespace {

using Connect = testing_rig::Rig;
using Strings = std::vector<std::string>;

TEST_F(Connect, EverySlotIsFilledAndAnEmptyOneIsNamed) {
    connect_subsystems();
    EXPECT_EQ(unconnected_hooks(), Strings{});
    struct Case {
        void (*empty)();
        const char* slot;
    };
    const Case cases[] = {
        {[] { emergency_call_steps.place_call = nullptr; }, "emergency_call_steps.place_call"},
        {[] { owner_information_steps.set_voice = nullptr; }, "owner_information_steps.set_voice"},
        {[] { call_steps.far_text = nullptr; }, "call_steps.far_text"},
        {[] { storage_hooks.disk_error_policy = nullptr; }, "storage_hooks.disk_error_policy"},
        {[] { incoming_call_handler = nullptr; }, "incoming_call_handler"},
    };
    for (const Case& c : cases) {
        connect_subsystems();
        c.empty();
        EXPECT_EQ(unconnected_hooks(), Strings{c.slot});
    }
    // Two empty slots are both named, in the order of the tables.
    connect_subsystems();
    call_steps.open_transcript = nullptr;
    screen_hooks.end_after_disk_error = nullptr;
    EXPECT_EQ(unconnected_hooks(),
              (Strings{"call_steps.open_transcript", "screen_hooks.end_after_disk_error"}));
}

}  // namespace
