// The one place where the program's subsystems are joined: each start-up step, menu letter and
// exit step is pointed at the function that carries it out.
#include "shell/connect.h"

#include "lists/user_list_editor.h"
#include "shell/change_lists_menu.h"
#include "shell/main_menu.h"
#include "shell/owner_information.h"
#include "shell/startup.h"
#include "store/data_file.h"
#include "telephony/fatal_exit.h"

void connect_subsystems() {
    startup_steps.user_list_editor_change = [] { user_list_editor(false); };
    startup_steps.owner_information = owner_information;
    menu_functions.change_lists_menu = change_lists_menu;
    menu_functions.user_list_editor_identify = [] { user_list_editor(true); };
    // The editors write the data file once start-up locates and loads it.
    if (startup_steps.locate_and_load) {
        user_list_writers.write_users = write_users;
        user_list_writers.write_user_now = write_user_now;
        owner_information_steps.write_owner_information = write_owner_information;
    }
}
