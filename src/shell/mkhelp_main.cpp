// zor-mkhelp SOURCE.HLP.txt SOURCE.THP.txt OUTPUT_DIRECTORY: makes ZOR.HLP and ZOR.THP, and fails
// with every error of the sources listed when one breaks a format rule.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "store/help_files.h"

namespace {

bool read(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool make(const char* source, const std::string& output, HelpBuild (*build)(const std::string&)) {
    std::string text;
    if (!read(source, text)) {
        std::fprintf(stderr, "zor-mkhelp: cannot read %s\n", source);
        return false;
    }
    const HelpBuild b = build(text);
    for (const auto& e : b.errors) std::fprintf(stderr, "%s: %s\n", source, e.c_str());
    if (!b.errors.empty()) return false;
    std::ofstream out(output, std::ios::binary);
    out << b.file;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zor-mkhelp HELP-SOURCE PHONE-HELP-SOURCE OUTPUT-DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[3];
    const bool ok = make(argv[1], dir + "/ZOR.HLP", build_help_file) &&
                    make(argv[2], dir + "/ZOR.THP", build_phone_help_file);
    return ok ? 0 : 1;
}
