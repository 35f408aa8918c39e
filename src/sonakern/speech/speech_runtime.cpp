// Opening the speech runtime, once, from the first place that has it.
#include "sonakern/speech/speech_runtime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace sonakern {

namespace {

// Finds the speech library and looks up its functions by name. The first lookup runs the search,
// once however many threads ask together, and leaves either a handle or a reason; both stay
// unchanged afterwards, so later lookups read them without a lock. A failed search is not
// repeated.
constexpr const char* LIBRARY = "libsherpa-onnx-c-api.so";

std::once_flag opened;
void* library = nullptr;
std::string why_not;

void open_runtime() {
    std::vector<std::string> folders;
    if (const char* set = std::getenv("ZOR_SPEECH_RUNTIME"); set && *set) folders.push_back(set);
#ifdef ZOR_SPEECH_RUNTIME_BUILT
    folders.push_back(ZOR_SPEECH_RUNTIME_BUILT);
#endif
    // An XDG path that is not absolute is passed over in favour of HOME.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
        folders.push_back(std::string(x) + "/zoravox/speech/runtime");
    else if (const char* home = std::getenv("HOME"); home && *home)
        folders.push_back(std::string(home) + "/.local/share/zoravox/speech/runtime");
    for (const std::string& f : folders) {
        const std::string path = f + "/" + LIBRARY;
        // RTLD_NOW makes a library with unresolved functions fail here, where the next folder can
        // still be tried, not at a later call.
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library) return;
    }
    why_not = "the speech runtime is not installed (scripts/setup.sh installs it; ZOR_SPEECH_RUNTIME names its folder)";
}

}  // namespace

void* speech_runtime_symbol(const char* name, std::string* error) {
    std::call_once(opened, open_runtime);
    if (!library) {
        if (error) *error = why_not;
        return nullptr;
    }
    void* f = ::dlsym(library, name);
    if (!f && error) *error = std::string("the speech runtime has no ") + name + " (another version than set-up installs?)";
    return f;
}

}  // namespace sonakern
