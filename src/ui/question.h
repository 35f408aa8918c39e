// The yes/no question on the message line.
#pragma once

#include <cstdint>

// Shared beginnings of questions.
constexpr const char* ASK_ARE_YOU_SURE = "Are you sure you want to ";
constexpr const char* ASK_REMOVE_THIS = "Are you sure you want to Remove this ";
constexpr const char* ASK_RETURN = "Are you sure you want to Return";

// Owner: ui/question.cpp. Set when a ringing telephone cut the last question short.
extern uint8_t yes_no_interrupted;

int ask_yes_no(const char* first, const char* second);
