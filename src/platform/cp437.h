// Code page 437 to Unicode and back.
#pragma once

#include <cstdint>

namespace platform {

char32_t cp437_to_unicode(uint8_t c);
// The code page character of a typed Unicode character, or -1 when it has none. Control
// characters (below 32) are never produced: they come from keys, not from text.
int unicode_to_cp437(char32_t u);

}  // namespace platform
