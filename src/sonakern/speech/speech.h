// Speech: the engines that make it and the playback that paces it onto the line, the voices
// and their model files, the far end's voice, and the captions of what the far end says.
// What the layers above use of this folder comes through this header.
#pragma once

#include "sonakern/speech/speech_engine.h"
#include "sonakern/speech/speech_playback.h"
#include "sonakern/speech/voice_model.h"
#include "sonakern/speech/caption_model.h"
#include "sonakern/speech/captions.h"
#include "sonakern/speech/far_voice.h"
