// Who is calling, as the line reports it: the number and the name of the caller that rings the
// program (or rang it, for the call just answered). A driver that does not know the caller
// request, or a line that was not told, reports neither.
#pragma once

#include <string>

struct CallerId {
    std::string number;  // printable text, may be empty
    std::string name;    // printable text, may be empty
};

// Asks the driver; never ends the program.
CallerId read_caller_id();
