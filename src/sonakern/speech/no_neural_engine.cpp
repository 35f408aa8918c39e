// A driver built without the speech runtime has no neural voice: espeak-ng speaks.
#include "sonakern/speech/speech_engine.h"
#include "sonakern/speech/voice_model.h"

namespace sonakern {

std::unique_ptr<SpeechEngine> make_neural_engine(const std::string& folder, std::string* error) {
    VoiceModel m;
    if (!check_voice_model(folder, m, error)) return nullptr;
    if (error) *error = "this driver was built without the speech runtime (run scripts/setup.sh)";
    return nullptr;
}

}  // namespace sonakern
