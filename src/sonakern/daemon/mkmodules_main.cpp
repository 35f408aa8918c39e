// zor-mkmodules FOLDER: writes the ten base modules and the twelve further modules of the voice
// subsystem into FOLDER, as the SONX delivery diskette holds them in its SONAK folder.
#include <cstdio>
#include <fstream>
#include <string>

#include "sonakern/modules.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zor-mkmodules FOLDER\n");
        return 2;
    }
    auto write = [&](const char* name, char kind, int number) {
        const auto bytes = sonakern::make_module(kind, number);
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "zor-mkmodules: cannot write %s in %s\n", name, argv[1]);
            return false;
        }
        return true;
    };
    for (int i = 0; i < sonakern::BASE_MODULE_COUNT; ++i)
        if (!write(sonakern::BASE_MODULES[i], 'B', i + 1)) return 1;
    for (int i = 0; i < sonakern::FURTHER_MODULE_COUNT; ++i)
        if (!write(sonakern::FURTHER_MODULES[i], 'E', i + 1)) return 1;
    return 0;
}
