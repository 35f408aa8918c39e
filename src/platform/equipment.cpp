// The equipment settings and the BIOS answers made from them.
#include "platform/equipment.h"

#include <cstdlib>
#include <string>

#include "platform/system.h"

namespace platform {

namespace {

std::optional<MachineSettings> forced;

// A whole number from a setting, or the default when it is unset or no number in range.
int number_setting(const char* name, int fallback, int low, int high) {
    const auto v = get_env(name);
    if (!v || v->empty()) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    if (*end != 0 || n < low || n > high) return fallback;
    return static_cast<int>(n);
}

}  // namespace

MachineSettings machine_settings() {
    if (forced) return *forced;
    MachineSettings s;
    if (const auto m = get_env("ZOR_MACHINE"); m && (*m == "PC" || *m == "pc")) s.at = false;
    s.diskette_drives = number_setting("ZOR_DISKETTE_DRIVES", 2, 0, 4);
    s.fixed_disks = number_setting("ZOR_FIXED_DISKS", 1, 0, 8);
    return s;
}

void set_machine_settings(std::optional<MachineSettings> settings) {
    forced = settings;
}

uint8_t bios_model_byte() {
    return machine_settings().at ? MODEL_AT : MODEL_PC;
}

uint16_t bios_equipment_list() {
    const int drives = machine_settings().diskette_drives;
    if (drives <= 0) return 0;
    return static_cast<uint16_t>(EQUIPMENT_DISKETTES | (drives - 1) << EQUIPMENT_DRIVE_COUNT_SHIFT);
}

bool fixed_disk_parameters(int& count) {
    count = machine_settings().fixed_disks;
    return count > 0;
}

}  // namespace platform
