// The disk type choice screen: fixed disk (y) or diskette drive (n), or F3 to leave.
#include "installer/installer.h"
#include "installer/toolkit.h"
#include "platform/keyboard.h"
#include "ui/keys.h"
#include "ui/screen.h"

DiskChoice disk_type_choice(int diskette_wording) {
    setup::clear_screen();
    put_text(8, 23, setup::ATTR_CYAN, "Zoravox (ZOR) SETUP");
    put_text(9, 33, setup::ATTR_CYAN, "Disk type choice");
    put_text(12, 17, setup::ATTR_CYAN, "Do you want ZOR to run on your fixed disk ?");
    put_text(14, 27, setup::ATTR_CYAN, "'y' for fixed disk");
    put_text(15, 37, setup::ATTR_CYAN, "or");
    put_text(16, 27, setup::ATTR_CYAN,
             diskette_wording ? "'n' for diskette drive " : "'n' for 1.2 MB diskette drive");
    put_text(18, 18, setup::ATTR_BRIGHT_WHITE, "Enter (y or n)  [ ]");
    setup::prompt_frame(5, 6, 17, 70);
    setup::set_cursor(18, 35);
    for (;;) {
        const int key = read_key();
        const int scan = key_scan(key), ch = key_char(key);
        if (scan == SCAN_Y && (ch == 'y' || ch == 'Y')) {
            setup::clear_home();
            return DiskChoice::fixed_disk;
        }
        if (scan == SCAN_N && (ch == 'n' || ch == 'N')) {
            setup::clear_home();
            return DiskChoice::diskette;
        }
        if (scan == SCAN_F3 && ch == 0) {
            setup::clear_screen();
            return DiskChoice::exit;
        }
    }
}
