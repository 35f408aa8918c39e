// A listening socket handed over by the service manager that started the driver on the first
// connection to its socket (socket activation).
#pragma once

namespace sonakern {

// The inherited listening Unix stream socket, or -1 when the driver was started without one. The
// variables that announced it are removed, so programs the driver starts do not take it too.
int activated_socket();

}  // namespace sonakern
