// The title screen: the logo, the product name in a double frame, the version, and the Enter
// prompt. It waits for Enter and discards every other key.
#include "shell/title_screen.h"

#include <cstring>

#include "ui/keys.h"
#include "ui/screen.h"

namespace {

constexpr uint8_t HALF_BLOCK = 220;
constexpr uint8_t LOGO_ATTR = 15;

// The logo in lower half blocks ('#'), drawn as if from column 19: it spells ZORAVOX on rows 2-8
// over a bar on row 9. Rows 4-7 begin two columns in, at column 21.
constexpr const char* logo[7] = {
    "#######   #####   ######    ####   ##   ##   #####   ##   ##",
    "     ##  ##   ##  ##   ##  ##  ##  ##   ##  ##   ##   ## ##",
    "    ##   ##   ##  ##   ##  ##  ##  ##   ##  ##   ##    ###",
    "   ##    ##   ##  ######   ######  ##   ##  ##   ##    ###",
    "  ##     ##   ##  ##  ##   ##  ##   ## ##   ##   ##   ## ##",
    "  ##     ##   ##  ##   ##  ##  ##    ###    ##   ##  ##   ##",
    "#######   #####   ##   ##  ##  ##     #      #####   ##   ##",
};

void draw_logo() {
    for (int i = 0; i < 7; ++i) {
        const int row = 2 + i;
        const int skip = (row >= 4 && row <= 7) ? 2 : 0;
        for (int k = skip; logo[i][k]; ++k)
            if (logo[i][k] == '#') put_char(row, 19 + k, LOGO_ATTR, HALF_BLOCK);
    }
    for (int k = 0; k < 60; ++k) put_char(9, 19 + k, LOGO_ATTR, HALF_BLOCK);
}

}  // namespace

void draw_title_screen(TitleBoxDrawer box) {
    clear_area(0, 24, 0, 79);
    draw_logo();
    put_text(11, 31, 2, "Talk on the telephone");
    box(14, 16, 6, 48, true, true, "");
    const char* name = "Zoravox";
    // Centred between columns 16 and 63.
    put_text(15, 16 + (48 - static_cast<int>(std::strlen(name))) / 2, 11, name);
    put_text(16, 23, 11, "for the Hearing and Speech Impaired");
    put_text(18, 34, 3, "Version 1.00");
    put_text(24, 0, 11, "Press Enter (    ) to continue");
    const uint8_t arrow[4] = {17, 196, 196, 217};
    for (int i = 0; i < 4; ++i) put_char(24, 13 + i, 15, arrow[i]);
}

void title_screen() {
    draw_title_screen();
    refresh_screen();
    set_cursor_shape(CURSOR_HIDDEN);
    while (key_scan(read_key()) != 28) {
    }
    flush_keys();
}
