// A screen with one long field on the real terminal: the program's drawing and editing path with
// nothing else around it. Each typed character is echoed as the editor draws it; F3 ends.
#include "platform/system.h"
#include "platform/terminal.h"
#include "ui/form.h"
#include "ui/screen.h"

int main() {
    if (!platform::use_terminal()) return 2;
    detect_display();
    clear_area(0, 24, 0, 79);
    show_heading("TYPE HERE");
    show_fkey(3, "Return      ", true);
    Form form;
    form.set_field(0, 10, 2, 76, "", true);
    form.set_field(1, 11, 2, 76, "", true);
    form.set_field(2, 12, 2, 76, "");
    form.count = 3;
    for (;;) {
        const FormResult r = edit_form(form);
        if (r == FORM_F3) break;
        if ((r == FORM_NEXT || r == FORM_PREV) &&
            (form.last_scan == SCAN_ENTER || form.last_scan == SCAN_TAB))
            form.current = static_cast<int16_t>(form.current + r);
    }
    platform::end_program(0, "");
}
