// The telephone line: opening the driver at start-up, preparing the line for a call, taking it
// off hook, dialling with its pauses, following the call's progress until the other side
// answers, hanging up, the idle line between calls, and the tones sent on the line.
#pragma once

#include <cstdint>
#include <string>

// Call-progress results of the driver.
constexpr int PROGRESS_NOTHING = 0;
constexpr int PROGRESS_BUSY = 1;
constexpr int PROGRESS_CIRCUITS_BUSY = 2;
constexpr int PROGRESS_DIAL_TONE = 3;
constexpr int PROGRESS_RINGING = 5;
constexpr int PROGRESS_LONG_DISTANCE_TONE = 6;
// A wait left with F10.
constexpr int PROGRESS_ABANDONED = -1;

// Flags of fatal_exit used by the line: start-up after open, line control, calls in progress.
constexpr int EXIT_START_UP = 2;
constexpr int EXIT_LINE = 3;
constexpr int EXIT_CALL = 7;

// The message-line texts of a call.
constexpr const char* MSG_NO_DIAL_TONE = "There is NO DIAL TONE.";
constexpr const char* MSG_NOT_RINGING =
    "The telephone is NOT ringing - Hang up, check number and call again.";
constexpr const char* MSG_RINGING = "The telephone is RINGING.";
constexpr const char* MSG_BUSY = "The number you called is BUSY.";
constexpr const char* MSG_CIRCUITS_BUSY = "The telephone circuits are BUSY.";
constexpr const char* MSG_UNEXPECTED_DIAL_TONE = "Received an unexpected DIAL TONE.";
constexpr const char* MSG_UNEXPECTED_COMPUTER_TONE =
    "Received an unexpected Long Distance Service's Computer Tone.";
constexpr const char* MSG_DIALING = "DIALING the number now.";
constexpr const char* MSG_NOT_A_SIP_LINE =
    "This line can not call a SIP address -- Hang up and type a telephone number.";
constexpr const char* MSG_BAD_SIP_ADDRESS =
    "That SIP address can not be called -- Hang up and type sip:user@host:port.";
constexpr const char* MSG_WAIT_DIAL_TONE = "Waiting for DIAL TONE.";
constexpr const char* MSG_WAIT_COMPUTER_TONE = "Waiting for Long Distance Service's Computer Tone.";

void start_voice();
void prepare_line();
void set_dial_mode(char method);
void init_line_events();
void restore_line_events();
int go_off_hook();
// Why the line ended the call, when it did and knows (sonakern::EndReason; 0 otherwise).
uint16_t hang_up();
void line_idle();
// One call-progress detection with the driver's four words: the result, or -1 on F10.
int detect_progress(uint16_t p1, uint16_t p2, uint16_t p3, uint16_t p4);
// The message line between the end of the dialling and the first ring or answer:
// "Calling 555-1234 ...".
std::string calling_notice(const char* number);
// Dials a number with its "," and ";" pauses: 0 dialled, -1 abandoned.
int dial_number(const char* number);
int place_call(const char* number);
void end_call_attempt(bool abandoned);
void line_tone(uint16_t f1, uint16_t f2, uint16_t duration, uint16_t mode);

// The exit's own steps: they let go of the line and the driver and never fail.
void hang_up_for_exit();
void close_driver();

// Resets every piece of telephony state (tests).
void telephony_reset();

// Shared with the speech output.
void load_line_function(uint16_t device, uint16_t function, int flags);
void stop_timer_event();
// The short sleep before a request answered with "again" is sent once more.
void pause_before_retry();
