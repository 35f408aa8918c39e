// The DATA FILE ERROR page: which files are missing or bad, and what the user can do.
#include <string>

#include "shell/locate_and_load.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/screen.h"

void draw_data_file_error_page(Form& form) {
    clear_area(0, 24, 0, 79);
    if (first_error_page) {
        first_error_page = 0;
    } else {
        show_message("Missing or Bad ZOR file(s).", ATTR_ERROR);
    }
    show_heading("DATA FILE ERROR");
    put_text(3, 0, ATTR_HEADING,
             "- There was an Error while Loading or Locating the following file(s):");
    int row = 4;
    auto problem = [&row](const char* name, const char* state) {
        put_text(row, 27, ATTR_TEXT, name);
        put_text(row, 67, ATTR_ERROR, state);
        ++row;
    };
    if (help_missing) problem("Help Information File (ZOR.HLP)", " MISSING ");
    if (phone_help_missing) problem("Telephone User Help File (ZOR.THP)", " MISSING ");
    if (data_status == DATA_MISSING) problem("Data Information File (ZOR.DAT)", " MISSING ");
    if (data_status == DATA_BAD) problem("Data Information File (ZOR.DAT)", "   BAD   ");
    if (word_list_missing) problem("Word List Files (S__.WRD)", " MISSING ");
    put_text(8, 0, ATTR_HEADING,
             "- Your ZOR Data Files must all be on the same diskette in the ZOR subdirectory.");
    int r = 11;
    if (word_list_missing) {
        put_text(10, 0, ATTR_HEADING, "- You CAN NOT continue without the Word List Files.");
        r = 12;
    }
    put_text(r, 0, ATTR_HEADING, "- You can do one of the following things:");
    put_text(r + 2, 3, ATTR_HEADING, "(1) ");
    put_text(r + 2, 8, ATTR_TEXT,
             "Type a drive letter (A through P) where the ZOR Data Files are located,");
    put_text(r + 3, 8, ATTR_TEXT, "then press Enter (    ).");
    const uint8_t arrow[4] = {17, 196, 196, 217};
    for (int i = 0; i < 4; ++i) put_char(r + 3, 26 + i, ATTR_HEADING, arrow[i]);
    put_text(r + 5, 0, ATTR_HEADING, "Drive Letter: [ ]");
    put_text(r + 7, 3, ATTR_HEADING, "(2) ");
    put_text(r + 7, 8, ATTR_TEXT, "Press F3 to Exit ZOR.");
    if (!word_list_missing) {
        show_fkey(10, "Continue", true);
        put_text(19, 3, ATTR_HEADING, "(3) ");
        put_text(19, 8, ATTR_TEXT, "You can press F10 to continue without the following:");
        std::string missing;
        if (help_missing) missing += "Help Information File  ";
        if (phone_help_missing) missing += "Telephone User Help File  ";
        if (data_status != DATA_PRESENT) missing += "Data Information File  ";
        put_text(20, 6, ATTR_HEADING, missing.c_str());
    }
    show_fkey(1, "Help        ", true);
    show_fkey(3, "Exit ZOR    ", true);
    // The drive-letter field keeps its text between pages.
    form.fields[0].row = static_cast<int16_t>(r + 5);
    form.fields[0].column = 15;
    form.fields[0].width = 1;
    form.fields[0].continues = 0;
    form.count = 1;
    form.current = 0;
    form.cursor = 0;
    form.changed = 1;
    form.attribute = ATTR_CAPTION;
    refresh_screen();
    flush_keys();
}
