// Module files: making them for the delivery diskette, and reading and checking the installed
// ones before the driver loads.
#include "sonakern/modules.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sonakern {

namespace {

struct Part {
    const char* name;
    uint8_t function;
    uint32_t size;  // body bytes
};

// The parts the base modules hold, in list order, and the further modules' parts.
constexpr std::array<Part, BASE_MODULE_COUNT> base_parts = {{
    {"DRIVER CORE", 0, 36000},
    {"LINE EVENTS", 1, 9200},
    {"CALL PROGRS", 3, 14100},
    {"TOUCH TONES", 1, 6400},
    {"DIALLER", 3, 5000},
    {"SPEECH", 10, 33000},
    {"TEXT RULES", 10, 22500},
    {"INDEX MARKS", 10, 3100},
    {"LINE DEVICE", 0, 7700},
    {"VOLUME", 10, 1900},
}};
constexpr uint32_t further_size = 4096;

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The host name of a DOS file in a folder, matched without regard to case.
std::optional<std::string> find_entry(const std::string& folder, const std::string& name) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* e = ::readdir(d)) {
        std::string host = e->d_name, upper = host;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == name && (!found || host == name)) found = host;
    }
    ::closedir(d);
    return found;
}

std::string problem_of(const char* name, const std::string& what) {
    return std::string(name) + " is " + what;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<uint8_t> make_module(char kind, int number) {
    const bool base = kind == 'B';
    const Part part = base ? base_parts[number - 1] : Part{"EXTRA", 0, further_size};
    char text[64];
    std::snprintf(text, sizeof text, "Sonaris voice subsystem, module %c%d: %s\r\n", kind, number,
                  part.name);
    std::vector<uint8_t> file(MODULE_HEADER_SIZE + part.size, 0);
    uint8_t* body = file.data() + MODULE_HEADER_SIZE;
    const size_t n = std::min<size_t>(part.size, std::strlen(text));
    std::memcpy(body, text, n);
    // The rest of the body: a fixed pseudo-random sequence of its own for each module.
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(number + (base ? 0 : 100));
    for (size_t i = n; i < part.size; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        body[i] = static_cast<uint8_t>(x);
    }
    std::memcpy(file.data(), "SONX", 4);
    file[4] = MODULE_FORMAT;
    file[5] = static_cast<uint8_t>(kind);
    file[6] = static_cast<uint8_t>(number);
    file[7] = part.function;
    file[8] = DRIVER_RELEASE & 0xFF;
    file[9] = DRIVER_RELEASE >> 8;
    put32(&file[12], part.size);
    put32(&file[16], crc32(body, part.size));
    std::memset(&file[20], ' ', 12);
    std::memcpy(&file[20], part.name, std::min<size_t>(12, std::strlen(part.name)));
    return file;
}

ModuleCheck check_module(const std::vector<uint8_t>& file, char kind, int number) {
    ModuleCheck c;
    if (file.size() < MODULE_HEADER_SIZE || std::memcmp(file.data(), "SONX", 4) != 0 ||
        file[4] != MODULE_FORMAT) {
        c.problem = "damaged";
        return c;
    }
    ModuleHeader& h = c.header;
    h.kind = static_cast<char>(file[5]);
    h.number = file[6];
    h.function = file[7];
    h.release = static_cast<uint16_t>(file[8] | file[9] << 8);
    h.body_length = get32(&file[12]);
    h.body_crc = get32(&file[16]);
    h.part.assign(reinterpret_cast<const char*>(&file[20]), 12);
    while (!h.part.empty() && h.part.back() == ' ') h.part.pop_back();
    if (h.kind != kind || h.number != number) {
        c.problem = std::string("not module ") + kind + std::to_string(number);
        return c;
    }
    if (h.release != DRIVER_RELEASE) {
        c.problem = "of another release";
        return c;
    }
    const bool function_ok =
        h.function == 0 || h.function == 1 || h.function == 3 || h.function == 10;
    if (!function_ok || file.size() - MODULE_HEADER_SIZE != h.body_length ||
        crc32(file.data() + MODULE_HEADER_SIZE, h.body_length) != h.body_crc) {
        c.problem = "damaged";
        return c;
    }
    c.ok = true;
    return c;
}

InstalledModules read_installed_modules(const std::string& host_folder) {
    InstalledModules out;
    auto check = [&](const char* name, char kind, int number, bool required) {
        const auto entry = find_entry(host_folder, name);
        if (!entry) {
            if (required) out.error = problem_of(name, "missing");
            return !required;
        }
        std::ifstream in(host_folder + "/" + *entry, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const ModuleCheck c = check_module(file, kind, number);
        if (!c.ok) {
            out.error = problem_of(name, c.problem);
            return false;
        }
        const int fn = c.header.function;
        if (fn && std::find(out.functions.begin(), out.functions.end(), fn) == out.functions.end())
            out.functions.push_back(fn);
        return true;
    };
    for (int i = 0; i < BASE_MODULE_COUNT; ++i)
        if (!check(BASE_MODULES[i], 'B', i + 1, true)) return out;
    for (int i = 0; i < FURTHER_MODULE_COUNT; ++i)
        if (!check(FURTHER_MODULES[i], 'E', i + 1, false)) return out;
    std::sort(out.functions.begin(), out.functions.end());
    out.ok = true;
    return out;
}

}  // namespace sonakern
