// zor-command BATCH-FILE [PARAMETERS] | zor-command /c COMMAND-LINE | zor-command: runs a batch
// file of the installed system (a DOS path such as C:\ZOR.BAT, whose drive becomes the current
// drive, as at that drive's prompt), one command line, or the lines typed at its prompt until
// "exit" or the end of the input.
#include <cstdio>
#include <string>
#include <vector>

#include "command/command.h"
#include "platform/dosfs.h"

// A typed line, of which only what a command line holds is kept however long it is.
static bool read_line(std::string& line) {
    line.clear();
    int c;
    while ((c = std::getchar()) != EOF && c != '\n')
        if (line.size() < command::LINE_MAX) line.push_back(static_cast<char>(c));
    return c != EOF || !line.empty();
}

int main(int argc, char** argv) {
    command::Interpreter interpreter;
    if (argc < 2) {
        std::string line;
        while (!interpreter.exited()) {
            std::printf("%c>", platform::current_drive());
            std::fflush(stdout);
            if (!read_line(line)) break;
            interpreter.run_line(line);
        }
        return 0;
    }
    const std::string first = argv[1];
    if (first == "/c" || first == "/C") {
        std::string line;
        for (int i = 2; i < argc; ++i) line += (i > 2 ? " " : "") + std::string(argv[i]);
        interpreter.run_line(line);
        return interpreter.errorlevel();
    }
    std::string path = first;
    if (path.size() >= 2 && path[1] == ':') platform::set_current_drive(path[0]);
    const size_t name = path.find_last_of("\\/:");
    if (path.find('.', name == std::string::npos ? 0 : name) == std::string::npos) path += ".BAT";
    std::vector<std::string> parameters(argv + 2, argv + argc);
    return interpreter.run_batch(path, parameters);
}
