// The installer's title screen: the program's own, with "Setup" under the version and the
// frame in the installer's cyan. Waits for Enter and discards every other key.
#include "installer/installer.h"
#include "installer/toolkit.h"
#include "shell/title_screen.h"
#include "ui/keys.h"
#include "ui/screen.h"

void setup_title_screen() {
    draw_title_screen(setup::draw_box);
    put_text(17, 37, setup::ATTR_LIGHT_CYAN, "Setup");
    setup::refresh();
    setup::set_cursor_shape(CURSOR_HIDDEN);
    while (key_scan(read_key()) != 28) {
    }
    setup::clear_home();
}
