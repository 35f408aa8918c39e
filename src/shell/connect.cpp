// The one place where the program's subsystems are joined: each start-up step, menu letter and
// exit step is pointed at the function that carries it out.
#include "shell/connect.h"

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
        .hangup_requested = [] { return hangup_requested ? 1 : 0; },
        .hangup_notice = [] { return hangup_notice ? 1 : 0; },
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
        .write_user_word_length_table = write_user_word_length_table,
        .call_log_screen = call_log_screen,
    };
    screen_hooks = {
        .show_help = show_help,
        .data_drive_free_space = [] { return free_disk_space(data_directory[0]); },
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
        .write_prepared_messages = write_prepared_messages,
        .speak_text = speak_text,
        .transcribe_spoken = [] { transcribe_spoken(spoken_index); },
    };
    emergency_call_steps = {
        .write_emergency_calls = write_emergency_calls,
        .place_call = place_call,
    };
    word_list_editor_steps = {
        .edit_word = edit_word,
        .save_word_index = save_word_index,
        .data_drive_free_space = [] { return free_disk_space(data_directory[0]); },
    };
    user_list_writers = {
        .write_users = write_users,
        .write_user_now = write_user_now,
    };
    directory_writers = {
        .write_directory = write_directory,
    };
    owner_information_steps = {
        .write_owner_information = write_owner_information,
        .set_voice = set_voice,
    };
    auto_answer_writers = {
        .write_auto_answer_message = write_auto_answer_message,
    };
    exit_steps = {
        .hang_up = hang_up_for_exit,
        .close_driver = close_driver,
        .save_word_index = [] { save_word_index_with_retry('1'); },
    };

    incoming_call_handler = incoming_call;
}
