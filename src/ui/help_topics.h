// The topics of the help file ZOR.HLP, one page each, in the file's order (data/help/ZOR.HLP.txt
// marks each page "=== topic N: ... ==="). F1 on a screen shows its topic through the screens'
// hook (ui/hooks.h).
#pragma once

enum HelpTopic : int {
    HELP_DATA_FILE_ERROR = -1,  // the built-in page of the DATA FILE ERROR page, not in the file
    HELP_MAIN_MENU = 0,
    HELP_USER_LIST_IDENTIFY = 1,
    HELP_DIRECTORY_FORM = 2,
    HELP_CHANGE_LISTS_MENU = 3,
    HELP_WORD_LIST_EDITOR = 4,
    HELP_EMERGENCY_LIST_MAKE = 5,
    HELP_EMERGENCY_FORM_MAKE = 6,
    HELP_PREPARED_MESSAGE_LIST = 7,
    HELP_PREPARED_MESSAGE_FORM = 8,  // also the help message screen
    HELP_AUTO_ANSWER_TURN_ON = 9,
    HELP_AUTO_ANSWER_CHANGE = 10,
    HELP_USER_LIST_CHANGE = 11,
    HELP_USER_FORM = 12,
    HELP_EMERGENCY_LIST_CHANGE = 13,
    HELP_EMERGENCY_FORM = 14,  // add or change
    HELP_DIRECTORY_LIST = 15,
    HELP_OWNER_INFORMATION = 16,
    HELP_MAKE_A_CALL = 17,
    HELP_SAVE_CONVERSATION = 18,
    HELP_MESSAGES = 19,
    HELP_READ_MESSAGE = 20,
    HELP_CONVERSATIONS = 21,
    HELP_READ_CONVERSATION = 22,
    HELP_CONVERSATION = 23,  // the conversation screen, during a call
    HELP_CALL_LOG = 24,
    HELP_TOPIC_COUNT = 25,  // the pages of the file
};
