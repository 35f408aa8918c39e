// The prompt to insert the data diskette, shown when no ZOR variable names the data drive.
#include "shell/locate_and_load.h"
#include "platform/keyboard.h"
#include "ui/keys.h"
#include "ui/screen.h"

int insert_prompt() {
    clear_area(0, 24, 0, 79);
    flush_keys();
    draw_box(8, 10, 7, 60, true, true, "");
    put_text(10, 15, ATTR_HEADING, "Insert");
    put_text(10, 22, ATTR_COLUMN, "your ZOR Data Diskette in your current drive.");
    put_text(12, 15, ATTR_COLUMN, "Press Enter (    ) to continue or F3 to exit ZOR.");
    const uint8_t arrow[4] = {17, 196, 196, 217};
    for (int i = 0; i < 4; ++i) put_char(12, 28 + i, ATTR_HEADING, arrow[i]);
    show_fkey(3, "Exit ZOR    ", true);
    refresh_screen();
    set_cursor_shape(CURSOR_HIDDEN);
    for (;;) {
        const int scan = key_scan(read_key());
        if (scan == SCAN_F3) return 1;
        if (scan == SCAN_ENTER) break;
    }
    clear_area(0, 24, 0, 79);
    put_text(1, 1, ATTR_HEADING + ATTR_BLINK, "Locating and loading ZOR files");
    refresh_screen();
    return 0;
}
