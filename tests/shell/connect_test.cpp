// The joining of the subsystems: every slot of every hook table is filled, and a slot left empty
// is named, so that the program refuses to start rather than run a step that does nothing.
#include "shell/connect.h"

#include <string>
#include <vector>

#include "lists/auto_answer_message_editor.h"
#include "lists/directory_editor.h"
#include "lists/user_list_editor.h"
#include "store/disk.h"
#include "support/rig.h"
#include "telephony/call_steps.h"
#include "ui/form.h"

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
        {[] { directory_writers.write_directory = nullptr; }, "directory_writers.write_directory"},
        {[] { user_list_writers.write_user_now = nullptr; }, "user_list_writers.write_user_now"},
        {[] { auto_answer_writers.write_auto_answer_message = nullptr; },
         "auto_answer_writers.write_auto_answer_message"},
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
    user_list_writers.write_users = nullptr;
    directory_writers.write_directory = nullptr;
    EXPECT_EQ(unconnected_hooks(),
              (Strings{"user_list_writers.write_users", "directory_writers.write_directory"}));
}

}  // namespace
