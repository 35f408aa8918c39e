// The machine's equipment as the BIOS reported it, for the installer: the model byte, the
// equipment list word with its diskette drive count, and the fixed disk count of the first fixed
// disk's parameter query. On Linux the machine is described by settings: ZOR_MACHINE (AT or PC,
// default AT), ZOR_DISKETTE_DRIVES (0 to 4, default 2) and ZOR_FIXED_DISKS (default 1).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Model bytes at F000:FFFE.
constexpr uint8_t MODEL_PC = 0xFF;
constexpr uint8_t MODEL_AT = 0xFC;

// Bits of the equipment list word: diskette drives present, and the drive count less one.
constexpr uint16_t EQUIPMENT_DISKETTES = 0x0001;
constexpr int EQUIPMENT_DRIVE_COUNT_SHIFT = 6;

struct MachineSettings {
    bool at = true;
    int diskette_drives = 2;  // 0 to 4
    int fixed_disks = 1;
};

// The settings in force: the environment's, or those set for a test.
MachineSettings machine_settings();
void set_machine_settings(std::optional<MachineSettings> settings);

uint8_t bios_model_byte();
uint16_t bios_equipment_list();
// The first fixed disk's parameter query: false when it fails (there is no fixed disk), else
// true with the number of fixed disks.
bool fixed_disk_parameters(int& count);

}  // namespace platform
