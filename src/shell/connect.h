// Connects the subsystems to the start-up steps, the main menu letters and the exit routine, and
// gives storage its screen.
#pragma once

#include <string>
#include <vector>

void connect_subsystems();

// The slots of the hook tables that nothing fills, as table.slot: a slot left empty would make
// its step do nothing (an editor would say saved and write nothing), so the program refuses to
// start while this is not empty.
std::vector<std::string> unconnected_hooks();
