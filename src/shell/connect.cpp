// The one place where the program's subsystems are joined: each start-up step, menu letter and
// exit step is pointed at the function that carries it out, and storage is given its screen.
#include "shell/connect.h"

#include <string>
#include <vector>

#include "conversation/call_notices.h"
#include "conversation/call_records.h"
#include "conversation/conversation_screen.h"
#include "conversation/incoming_call.h"
#include "conversation/make_a_call_screen.h"
#include "conversation/transcript.h"
#include "lists/directory_editor.h"
#include "lists/auto_answer_message_editor.h"
#include "conversation/prepared_message_chooser.h"
#include "lists/emergency_call_screen.h"
#include "lists/prepared_message_editor.h"
#include "lists/user_list_editor.h"
#include "lists/word_list_editor.h"
#include "shell/call_log_screen.h"
#include "shell/change_lists_menu.h"
#include "shell/help.h"
#include "shell/locate_and_load.h"
#include "shell/main_menu.h"
#include "shell/owner_information.h"
#include "shell/startup.h"
#include "store/call_log.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "telephony/call_progress.h"
#include "telephony/call_steps.h"
#include "telephony/fatal_exit.h"
#include "state/line_state.h"
#include "telephony/speech.h"
#include "store/transcript_index.h"
#include "transcripts/transcript_screen.h"
#include "ui/disk_error_dialog.h"
#include "ui/form.h"
#include "ui/hooks.h"
#include "wordlist/word_list.h"

// Each table is written whole, its members in their declared order: a member named twice, or out of
// its place, does not compile.
void connect_subsystems() {
    startup_steps = {
        .install_critical_error_handler = install_critical_error_handler,
        .start_voice = start_voice,
        .locate_and_load = locate_and_load,
        .line_idle = line_idle,
        .user_list_editor_change = [] { user_list_editor(false); },
        .owner_information = owner_information,
        .count_messages = [] { count_messages(); },
        .count_conversations = [] { count_conversations(); },
        .load_call_log = load_call_log,
    };
    call_steps = {
        .open_transcript = open_transcript,
        .close_transcript = close_transcript,
        .delete_transcript = delete_transcript,
        .run_conversation = run_conversation,
        .transcribe_spoken = transcribe_spoken,
        .new_paragraph = new_paragraph,
        .hangup_requested = [] { return conversation_call().hangup_requested ? 1 : 0; },
        .hangup_notice = [] { return conversation_call().hangup_notice ? 1 : 0; },
        .keep_alive = keep_conversation_alive,
        .call_notices = show_call_notices,
        .far_text = far_text_event,
        .call_placed = log_outgoing_call,
    };
    menu_functions = {
        .auto_answer_message_editor_turn_on = [] { return auto_answer_message_editor(false); },
        .change_lists_menu = change_lists_menu,
        .emergency_call_screen_make = [] { emergency_call_screen(true); },
        .user_list_editor_identify = [] { user_list_editor(true); },
        .open_transcript = open_transcript,
        .run_conversation = run_conversation,
        .delete_transcript = delete_transcript,
        .line_idle = line_idle,
        .make_a_call_screen = make_a_call_screen,
        .transcript_screen_messages = [] { transcript_screen(TranscriptKind::message); },
        .transcript_screen_conversations = [] { transcript_screen(TranscriptKind::conversation); },
        .write_user_word_length_table = [] { write_user_word_length_table(); },
        .call_log_screen = call_log_screen,
    };
    screen_hooks = {
        .show_help = show_help,
        .end_after_disk_error = [] { fatal_exit(EXIT_CLOSE_DRIVER, "DISK ERROR"); },
    };
    change_lists_functions = {
        .auto_answer_message_editor_change = [] { auto_answer_message_editor(true); },
        .emergency_call_screen_edit = [] { emergency_call_screen(false); },
        .prepared_message_editor = prepared_message_editor,
        .directory_editor = directory_editor,
        .word_list_editor = word_list_editor,
    };
    conversation_hooks = {
        .prepared_message_step = prepared_message_step,
        .prepared_message_available = prepared_message_available,
        .help_step = show_help_in_call,
    };
    prepared_message_steps = {
        .speak_text = speak_text,
        .transcribe_spoken = [] { transcribe_spoken(spoken_index); },
    };
    emergency_call_steps = {
        .place_call = place_call,
    };
    word_list_editor_steps = {
        .edit_word = edit_word,
        .save_word_index = save_word_index,
    };
    owner_information_steps = {
        .set_voice = set_voice,
    };
    exit_steps = {
        .hang_up = hang_up_for_exit,
        .close_driver = close_driver,
        .save_word_index = [] { save_word_index_with_retry('1'); },
    };

    incoming_call_handler = incoming_call;
    install_storage_screen();
}

namespace {

// Each table's slots are named below one by one; a slot added to a table without its name here
// does not compile.
template <typename Table>
constexpr bool named(size_t slots) {
    return sizeof(Table) == slots * sizeof(void (*)());
}
static_assert(named<StartupSteps>(9) && named<CallSteps>(12) && named<MenuFunctions>(13) &&
              named<ScreenHooks>(2) && named<ChangeListsFunctions>(5) &&
              named<ConversationHooks>(3) && named<PreparedMessageSteps>(2) &&
              named<EmergencyCallSteps>(1) && named<WordListEditorSteps>(2) &&
              named<OwnerInformationSteps>(1) &&
              named<ExitSteps>(3) && named<StorageHooks>(3));

}  // namespace

std::vector<std::string> unconnected_hooks() {
    std::vector<std::string> missing;
    const auto need = [&](const char* slot, bool filled) {
        if (!filled) missing.emplace_back(slot);
    };
#define ZOR_SLOT(table, slot) need(#table "." #slot, table.slot != nullptr)
    ZOR_SLOT(startup_steps, install_critical_error_handler);
    ZOR_SLOT(startup_steps, start_voice);
    ZOR_SLOT(startup_steps, locate_and_load);
    ZOR_SLOT(startup_steps, line_idle);
    ZOR_SLOT(startup_steps, user_list_editor_change);
    ZOR_SLOT(startup_steps, owner_information);
    ZOR_SLOT(startup_steps, count_messages);
    ZOR_SLOT(startup_steps, count_conversations);
    ZOR_SLOT(startup_steps, load_call_log);
    ZOR_SLOT(call_steps, open_transcript);
    ZOR_SLOT(call_steps, close_transcript);
    ZOR_SLOT(call_steps, delete_transcript);
    ZOR_SLOT(call_steps, run_conversation);
    ZOR_SLOT(call_steps, transcribe_spoken);
    ZOR_SLOT(call_steps, new_paragraph);
    ZOR_SLOT(call_steps, hangup_requested);
    ZOR_SLOT(call_steps, hangup_notice);
    ZOR_SLOT(call_steps, keep_alive);
    ZOR_SLOT(call_steps, call_notices);
    ZOR_SLOT(call_steps, far_text);
    ZOR_SLOT(call_steps, call_placed);
    ZOR_SLOT(menu_functions, auto_answer_message_editor_turn_on);
    ZOR_SLOT(menu_functions, change_lists_menu);
    ZOR_SLOT(menu_functions, emergency_call_screen_make);
    ZOR_SLOT(menu_functions, user_list_editor_identify);
    ZOR_SLOT(menu_functions, open_transcript);
    ZOR_SLOT(menu_functions, run_conversation);
    ZOR_SLOT(menu_functions, delete_transcript);
    ZOR_SLOT(menu_functions, line_idle);
    ZOR_SLOT(menu_functions, make_a_call_screen);
    ZOR_SLOT(menu_functions, transcript_screen_messages);
    ZOR_SLOT(menu_functions, transcript_screen_conversations);
    ZOR_SLOT(menu_functions, write_user_word_length_table);
    ZOR_SLOT(menu_functions, call_log_screen);
    ZOR_SLOT(screen_hooks, show_help);
    ZOR_SLOT(screen_hooks, end_after_disk_error);
    ZOR_SLOT(change_lists_functions, auto_answer_message_editor_change);
    ZOR_SLOT(change_lists_functions, emergency_call_screen_edit);
    ZOR_SLOT(change_lists_functions, prepared_message_editor);
    ZOR_SLOT(change_lists_functions, directory_editor);
    ZOR_SLOT(change_lists_functions, word_list_editor);
    ZOR_SLOT(conversation_hooks, prepared_message_step);
    ZOR_SLOT(conversation_hooks, prepared_message_available);
    ZOR_SLOT(conversation_hooks, help_step);
    ZOR_SLOT(prepared_message_steps, speak_text);
    ZOR_SLOT(prepared_message_steps, transcribe_spoken);
    ZOR_SLOT(emergency_call_steps, place_call);
    ZOR_SLOT(word_list_editor_steps, edit_word);
    ZOR_SLOT(word_list_editor_steps, save_word_index);
    ZOR_SLOT(owner_information_steps, set_voice);
    ZOR_SLOT(exit_steps, hang_up);
    ZOR_SLOT(exit_steps, close_driver);
    ZOR_SLOT(exit_steps, save_word_index);
    ZOR_SLOT(storage_hooks, disk_error_policy);
    ZOR_SLOT(storage_hooks, disk_error_met);
    ZOR_SLOT(storage_hooks, storage_step);
#undef ZOR_SLOT
    need("incoming_call_handler", incoming_call_handler != nullptr);
    return missing;
}
