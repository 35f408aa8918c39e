// A driver built without the speech runtime has no captions: the folder is still checked, so
// that the line it logs says what set-up would have to do.
#include "sonakern/speech/caption_model.h"
#include "sonakern/speech/captions.h"

namespace sonakern {

std::unique_ptr<Recognizer> load_recognizer(const std::string& folder, std::string* error) {
    CaptionModel m;
    if (!check_caption_model(folder, m, error)) return nullptr;
    if (error) *error = "this driver was built without the speech runtime (run scripts/setup.sh, then build again)";
    return nullptr;
}

}  // namespace sonakern
