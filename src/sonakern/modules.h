// The voice subsystem's files as they are delivered and installed: the driver SONAKERN.COM, ten
// base modules, twelve further modules and the voice utility (the far-end phone), all in the
// SONAK folder. The installer copies them by these names, the start-up batch file checks the
// base modules by them, and the driver reads and checks the module files before it loads.
//
// Module file: a 32-byte header, then the body.
//   OFFSET SIZE MEANING
//   0      4    magic "SONX"
//   4      1    format (MODULE_FORMAT)
//   5      1    kind: 'B' base module, 'E' further module
//   6      1    number in its list, 1 to 10 (base) or 1 to 12 (further)
//   7      1    the driver function the module serves (1 line events, 3 call progress,
//               10 speech), 0 for the driver's own parts
//   8      2    release, BCD: 0100h for 1.00
//   10     2    reserved, 0
//   12     4    body length in bytes
//   16     4    CRC-32 (IEEE) of the body
//   20     12   the part's name, padded with spaces
// Worked example: SONAB02.MOD begins 53 4F 4E 58 01 42 02 01 00 01 00 00, then the body length
// and CRC, then "LINE EVENTS ".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonakern {

constexpr const char* DRIVER_FILE = "SONAKERN.COM";
constexpr const char* VOICE_UTILITY_FILE = "SONAFONE.EXE";
constexpr const char* VOICE_FOLDER = "SONAK";

constexpr int BASE_MODULE_COUNT = 10;
constexpr int FURTHER_MODULE_COUNT = 12;
constexpr std::array<const char*, BASE_MODULE_COUNT> BASE_MODULES = {
    "SONAB01.MOD", "SONAB02.MOD", "SONAB03.MOD", "SONAB04.MOD", "SONAB05.MOD",
    "SONAB06.MOD", "SONAB07.MOD", "SONAB08.MOD", "SONAB09.MOD", "SONAB10.MOD"};
constexpr std::array<const char*, FURTHER_MODULE_COUNT> FURTHER_MODULES = {
    "SONAE01.MOD", "SONAE02.MOD", "SONAE03.MOD", "SONAE04.MOD", "SONAE05.MOD", "SONAE06.MOD",
    "SONAE07.MOD", "SONAE08.MOD", "SONAE09.MOD", "SONAE10.MOD", "SONAE11.MOD", "SONAE12.MOD"};

constexpr size_t MODULE_HEADER_SIZE = 32;
constexpr uint8_t MODULE_FORMAT = 1;
constexpr uint16_t DRIVER_RELEASE = 0x0100;

struct ModuleHeader {
    char kind = 'B';  // 'B' or 'E'
    uint8_t number = 1;
    uint8_t function = 0;  // 0, 1, 3 or 10
    uint16_t release = DRIVER_RELEASE;
    uint32_t body_length = 0;
    uint32_t body_crc = 0;
    std::string part;  // up to 12 characters
};

uint32_t crc32(const uint8_t* data, size_t size);

// The whole file of module `number` of the kind, as the delivery diskette holds it.
std::vector<uint8_t> make_module(char kind, int number);

// What a module file holds, or why it cannot be used.
struct ModuleCheck {
    bool ok = false;
    ModuleHeader header;
    std::string problem;  // "missing", "damaged", "of another release", "not module B3"
};
ModuleCheck check_module(const std::vector<uint8_t>& file, char kind, int number);

// The installed voice subsystem in a folder: every base module must be there and sound, a
// further module that is there must be sound. On success `functions` holds the functions the
// modules serve; otherwise `error` names the first file at fault.
struct InstalledModules {
    bool ok = false;
    std::vector<int> functions;
    std::string error;
};
InstalledModules read_installed_modules(const std::string& host_folder);

}  // namespace sonakern
