// The SIP line: its account settings and the line that places and takes calls over SIP.
// What the layers above use of this folder comes through this header.
#pragma once

#include "sonakern/sip/sip_config.h"
#include "sonakern/sip/sip_line.h"
