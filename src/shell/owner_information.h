// The owner information: the owner's address and telephone number, which the emergency calls
// speak, the dialling method of the line and the loudness of the computer voice.
#pragma once

// The speech output's voice setting, which the screen sets once the owner block is written (the
// store's writer is called directly). Not upward: it runs down to the line; it stays so that the
// screen's tests save without one. The program fills it and refuses to start while it is empty
// (shell/connect.h).
struct OwnerInformationSteps {
    int (*set_voice)(int mode) = nullptr;
};
// Owner: shell/owner_information.cpp.
extern OwnerInformationSteps owner_information_steps;

// Runs the owner form until it is saved or left.
void owner_information();

void owner_information_reset();
