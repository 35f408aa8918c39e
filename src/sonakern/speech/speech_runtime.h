// The speech runtime (its C interface, from the wheel set-up installs) is opened when it is
// first needed, not linked: a driver on a machine without it runs, without what needs it, and
// says why. It is looked for in $ZOR_SPEECH_RUNTIME (the folder of libsherpa-onnx-c-api.so), in
// the project's virtual environment it was built with, then in the one the installed package's
// captions set-up makes (${XDG_DATA_HOME:-~/.local/share}/zoravox/speech/runtime).
#pragma once

#include <string>

namespace sonakern {

// The address of one of the runtime's functions, or nullptr with the reason (the runtime is not
// there, or lacks the function).
void* speech_runtime_symbol(const char* name, std::string* error);

// A typed function of the runtime, named as its header declares it:
// `auto decode = SPEECH_RUNTIME_FUNCTION(SherpaOnnxDecodeOfflineStream, &error)`. The
// declaration gives only the type; nothing links to the library.
#define SPEECH_RUNTIME_FUNCTION(fn, error) \
    reinterpret_cast<decltype(&fn)>(::sonakern::speech_runtime_symbol(#fn, error))

}  // namespace sonakern
