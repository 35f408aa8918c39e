// Connects the subsystems to the start-up steps, the main menu letters and the exit routine.
#pragma once

void connect_subsystems();
