// SETUPZOR: the installer. Opens the terminal and runs the installation; it takes no arguments.
#include "installer/installer.h"
#include "platform/terminal.h"

int main() {
    if (!platform::use_terminal()) return 2;
    setupzor();
}
