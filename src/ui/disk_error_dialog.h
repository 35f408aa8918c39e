// The screen side of storage: the disk-error dialog, the error messages of the critical-error
// handler and the notices of what storage is doing. Storage itself draws nothing; the shell
// installs this side at start-up, before anything is read.
#pragma once

#include "store/disk.h"

// Points storage's hooks (store/disk.h) at the screen: the policy becomes the dialog below.
void install_storage_screen();

// Waits 2 seconds (unless the interval timer is running), then asks "Enter to try again or
// F3 to Exit ZOR". Enter returns for a retry; F3 ends the program with "DISK ERROR" through the
// screens' upward hook (ui/hooks.h), and gives up only where that hook is missing.
DiskErrorAnswer disk_error_dialog();
