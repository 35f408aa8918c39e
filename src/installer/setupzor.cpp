// Owner of the equipment: the installer's entry, from the break keys to the end, through the
// title, the program check, the choice of installation and the result line.
#include "installer/installer.h"
#include "installer/toolkit.h"
#include "platform/equipment.h"
#include "platform/system.h"
#include "ui/keys.h"
#include "ui/screen.h"

Equipment equipment;
int one_drive = 0;

namespace {

bool dos_version_ok(const platform::DosVersion& v) {
    return v.major > 2 || (v.major == 2 && v.minor >= 10);
}

}  // namespace

Equipment detect_equipment() {
    Equipment e;
    e.is_at = platform::bios_model_byte() == platform::MODEL_AT;
    const uint16_t list = platform::bios_equipment_list();
    e.diskette_drives = (list & platform::EQUIPMENT_DISKETTES)
                            ? ((list >> platform::EQUIPMENT_DRIVE_COUNT_SHIFT) & 3) + 1
                            : 0;
    int count = 0;
    e.fixed_disks = platform::fixed_disk_parameters(count) ? count : 0;
    return e;
}

void setupzor() {
    platform::ignore_break_keys();
    install_setup_error_handler();
    detect_display();
    if (!dos_version_ok(platform::dos_version())) {
        setup::clear_home();
        setup::write_console("DOS 2.1 OR HIGHER REQUIRED");
        end_setup(1);
    }
    flush_keys();
    setup_title_screen();

    setup::clear_screen();
    if (!installer_file_exists("A:", "\\ZORPROG.EXE")) {
        put_text(7, 0, setup::ATTR_CYAN, "ERROR - Could not find the file named ZORPROG.EXE.");
        put_text(9, 0, setup::ATTR_CYAN,
                 "- All ZOR files must have been copied from your original");
        put_text(10, 0, setup::ATTR_CYAN, "  ZOR diskette to the ZOR Program COPY diskette.");
        put_text(12, 0, setup::ATTR_BRIGHT_WHITE, "- Leaving SETUPZOR to DOS.");
        setup::refresh();
        end_setup(1);
    }

    equipment = detect_equipment();
    one_drive = equipment.diskette_drives == 1;
    int done = 0;
    if (equipment.fixed_disks == 0) {
        done = (equipment.is_at ? install_on_1_2mb_diskette(one_drive)
                                : install_on_360k_diskette(one_drive)) == 0;
    } else {
        switch (disk_type_choice(equipment.is_at ? 0 : 1)) {
            case DiskChoice::fixed_disk:
                done = install_on_fixed_disk() == 0;
                report_setup_result(done);
                break;
            case DiskChoice::diskette:
                done = (equipment.is_at ? install_on_1_2mb_diskette(one_drive)
                                        : install_on_360k_diskette(one_drive)) == 0;
                break;
            case DiskChoice::exit:
                break;
        }
    }
    // Only a completed installation ends with status 0.
    end_setup(done ? 0 : 1);
}
