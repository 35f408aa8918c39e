// The start-up batch files the installer leaves on the target: ZOR.BAT in its three variants
// (it warns against Ctrl+Brk, sets ZOR and sonak, checks the voice subsystem's base modules and
// driver, loads the driver, checks for and runs ZORPROG, and returns to the root), AUTOEXEC.BAT
// on the 1.2 MB diskette and SETUPZOR.BAT on the 360 KB diskette, every line ending in CR LF.
#pragma once

#include <string>
#include <vector>

enum class BatchVariant { fixed_disk, diskette_1_2mb, diskette_360k };

// The texts, one string a line, each with its CR LF.
std::vector<std::string> zor_bat_text(BatchVariant variant);
std::vector<std::string> autoexec_bat_text();
std::vector<std::string> setupzor_bat_text();

// Writes the strings one after another into the file, created or emptied. After a disk error
// and "try again" the file is opened again, emptied, and the whole text written once more.
// 0 written, 1 failed (its message shown).
int write_batch_file(const std::string& path, const std::vector<std::string>& text);

// The batch files and directories of a diskette installation; the progress lines only with
// other than exactly one diskette drive. 0 done, 1 failed.
int write_batch_files_1_2mb(int one_drive);
int write_batch_files_360k(int one_drive);
