// The owner information: the owner's address and telephone number, which the emergency calls
// speak, the dialling method of the line and the loudness of the computer voice.
#pragma once

// What the screen saves through: the data file store's writer of the owner block, and the
// speech output's voice setting. Start-up points them at those subsystems; tests at recorders.
struct OwnerInformationSteps {
    int (*set_voice)(int mode) = nullptr;
};
// Owner: shell/owner_information.cpp.
extern OwnerInformationSteps owner_information_steps;

// Runs the owner form until it is saved or left.
void owner_information();

void owner_information_reset();
