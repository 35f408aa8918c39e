// Diskettes in diskette drives. A diskette drive's folder (the drive's directory of dosfs.h) is a
// link to the folder of the diskette inserted in it: inserting a diskette points the link at
// that folder, ejecting removes the link, and a drive without its link is not ready.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Inserts the diskette whose files are in `folder` into the drive (nullopt: ejects it). The link
// is replaced in one step. DOS_ACCESS_DENIED when the drive's folder is a real directory (a
// drive that takes no diskettes), DOS_INVALID_DRIVE for a letter outside A to P,
// DOS_PATH_NOT_FOUND when the diskette's folder is no directory.
int insert_diskette(char drive, const std::optional<std::string>& folder);

}  // namespace platform
