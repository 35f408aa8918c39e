// The conversation's call as the tests set it up and read it: its parts under their own names,
// and the steps that are handed the call, with it.
#pragma once

#include <string>

#include "conversation/call.h"
#include "conversation/captioned_call.h"
#include "conversation/save_conversation_dialog.h"
#include "conversation/spelling.h"
#include "conversation/text_call.h"
#include "conversation/transcript.h"
#include "conversation/tty_call.h"

namespace call_under_test {

inline Call& call = conversation_call();
inline int16_t& call_type = call.call_type;
inline bool& something_said = call.something_said;
inline char (&last_message)[LAST_MESSAGE_SIZE] = call.last_message;
inline EndNotice& end_notice = call.end_notice;
inline char (&key_word)[KEY_WORD_SIZE] = call.key_word;
inline std::string& spelled_line = call.spelled_line;
inline std::string& spelled_overflow = call.spelled_overflow;
inline std::string& caption_partial = call.caption_partial;
inline bool& far_line_open = call.far_line_open;
inline uint16_t& spelling_flags = call.spelling_flags;
inline int16_t& hash_count = call.hash_count;

inline void start_spelling() { ::start_spelling(call); }
inline void process_keys(int16_t target) { ::process_keys(call, target); }
inline void show_other_area() { ::show_other_area(call); }
inline void start_text_call() { ::start_text_call(call); }
inline bool show_far_text() { return ::show_far_text(call); }
inline void start_captioned_call() { ::start_captioned_call(call); }
inline bool show_captions() { return ::show_captions(call); }
inline void end_captioned_call() { ::end_captioned_call(call); }
inline int save_conversation_dialog() { return ::save_conversation_dialog(call); }
inline std::string tty_greeting() { return ::tty_greeting(call); }

}  // namespace call_under_test

using namespace call_under_test;
