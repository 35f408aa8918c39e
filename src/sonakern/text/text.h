// Text on the line: real-time text (T.140 in RTP, its stream and its session description) and
// the text telephone (TTY) with its Baudot code.
// What the layers above use of this folder comes through this header.
#pragma once

#include "sonakern/text/t140.h"
#include "sonakern/text/text_stream.h"
#include "sonakern/text/sdp_text.h"
#include "sonakern/text/tty_line.h"
#include "sonakern/text/tty_baudot.h"
