// The line and its media: what a party on the line is (party.h), RTP and G.711 with the
// paced audio stream (rtp.h), the audio session description (sdp.h), the call recording, and
// the one reading of a dial string that every line dials by (dialing.h).
// What the layers above use of this folder comes through this header.
#pragma once

#include "sonakern/media/party.h"
#include "sonakern/media/rtp.h"
#include "sonakern/media/sdp.h"
#include "sonakern/media/call_recording.h"
#include "sonakern/media/dialing.h"
