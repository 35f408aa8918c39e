// Owner of what the search for the data files found.
#include "store/located_files.h"

char current_directory[DOS_PATH_SIZE] = "";
uint8_t no_environment = 0;
char help_file_path[DOS_PATH_SIZE] = "";
char phone_help_file_path[DOS_PATH_SIZE] = "";
uint8_t data_status = DATA_PRESENT;
uint8_t help_missing = 0;
uint8_t phone_help_missing = 0;
uint8_t word_list_missing = 0;
uint8_t first_error_page = 1;

void located_files_reset() {
    current_directory[0] = 0;
    no_environment = 0;
    help_file_path[0] = phone_help_file_path[0] = 0;
    data_status = DATA_PRESENT;
    help_missing = phone_help_missing = word_list_missing = 0;
    first_error_page = 1;
}
