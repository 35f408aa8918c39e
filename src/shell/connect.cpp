// The one place where the program's subsystems are joined: each start-up step, menu letter and
// exit step is pointed at the function that carries it out.
#include "shell/connect.h"

#include "conversation/conversation.h"
#include "conversation/call_notices.h"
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
#include "shell/change_lists_menu.h"
#include "shell/help.h"
#include "shell/locate_and_load.h"
#include "shell/main_menu.h"
#include "shell/owner_information.h"
#include "shell/startup.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "telephony/call_progress.h"
#include "telephony/call_steps.h"
#include "telephony/fatal_exit.h"
#include "telephony/line_state.h"
#include "telephony/speech.h"
#include "transcripts/index.h"
#include "transcripts/transcript_screen.h"
#include "ui/form.h"
#include "wordlist/word_list.h"

void connect_subsystems() {
    startup_steps.install_critical_error_handler = install_critical_error_handler;
    startup_steps.locate_and_load = locate_and_load;
    startup_steps.user_list_editor_change = [] { user_list_editor(false); };
    startup_steps.owner_information = owner_information;
    startup_steps.count_messages = [] { count_messages(); };
    startup_steps.count_conversations = [] { count_conversations(); };
    startup_steps.start_voice = start_voice;
    startup_steps.line_idle = line_idle;

    call_steps.open_transcript = open_transcript;
    call_steps.close_transcript = close_transcript;
    call_steps.delete_transcript = delete_transcript;
    call_steps.run_conversation = run_conversation;
    call_steps.transcribe_spoken = transcribe_spoken;
    call_steps.new_paragraph = new_paragraph;
    call_steps.hangup_requested = [] { return hangup_requested ? 1 : 0; };
    call_steps.hangup_notice = [] { return hangup_notice ? 1 : 0; };
    call_steps.keep_alive = keep_conversation_alive;
    call_steps.call_notices = show_call_notices;
    call_steps.far_text = far_text_event;

    menu_functions.open_transcript = open_transcript;
    menu_functions.run_conversation = run_conversation;
    menu_functions.delete_transcript = delete_transcript;
    menu_functions.show_help = show_help;
    menu_functions.line_idle = line_idle;
    menu_functions.change_lists_menu = change_lists_menu;
    menu_functions.user_list_editor_identify = [] { user_list_editor(true); };
    menu_functions.make_a_call_screen = make_a_call_screen;
    menu_functions.auto_answer_message_editor_turn_on = [] { auto_answer_message_editor(false); };
    change_lists_functions.auto_answer_message_editor_change = [] { auto_answer_message_editor(true); };
    menu_functions.data_drive_free_space = [] { return free_disk_space(data_directory[0]); };
    menu_functions.write_user_word_length_table = write_user_word_length_table;
    menu_functions.transcript_screen_conversations = [] { transcript_screen(TranscriptKind::conversation); };
    menu_functions.transcript_screen_messages = [] { transcript_screen(TranscriptKind::message); };

    change_lists_functions.auto_answer_message_editor_change = [] { auto_answer_message_editor(true); };
    change_lists_functions.directory_editor = directory_editor;
    menu_functions.emergency_call_screen_make = [] { emergency_call_screen(true); };
    change_lists_functions.emergency_call_screen_edit = [] { emergency_call_screen(false); };
    change_lists_functions.prepared_message_editor = prepared_message_editor;
    change_lists_functions.word_list_editor = word_list_editor;
    conversation_hooks.prepared_message_step = prepared_message_step;
    conversation_hooks.prepared_message_available = prepared_message_available;
    conversation_hooks.help_step = show_help_in_call;

    prepared_message_steps.write_prepared_messages = write_prepared_messages;
    prepared_message_steps.speak_text = speak_text;
    prepared_message_steps.transcribe_spoken = [] { transcribe_spoken(spoken_index); };
    emergency_call_steps.write_emergency_calls = write_emergency_calls;
    emergency_call_steps.place_call = place_call;
    word_list_editor_steps.edit_word = edit_word;
    word_list_editor_steps.save_word_index = save_word_index;
    word_list_editor_steps.data_drive_free_space = [] { return free_disk_space(data_directory[0]); };

    incoming_call_handler = incoming_call;

    user_list_writers.write_users = write_users;
    user_list_writers.write_user_now = write_user_now;
    directory_writers.write_directory = write_directory;
    owner_information_steps.write_owner_information = write_owner_information;
    auto_answer_writers.write_auto_answer_message = write_auto_answer_message;
    owner_information_steps.set_voice = set_voice;

    exit_steps.hang_up = hang_up_for_exit;
    exit_steps.close_driver = close_driver;
    exit_steps.save_word_index = [] { save_word_index_with_retry('1'); };
}
