// The built-in far-end parties, reached by dialling their numbers (see README.md).
#include "sonakern/daemon_internal.h"

namespace sonakern {

std::unique_ptr<Party> make_demo_party(const std::string& number, LineControl& line) {
    (void)number;
    (void)line;
    return nullptr;
}

}  // namespace sonakern
