// Inserting and ejecting diskettes by changing the link that is the drive's folder.
#include "platform/diskette.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/dosfs.h"

namespace platform {

// The three ways in which the slot may stand are told apart before anything changes: a link,
// nothing, or something else that is refused.
int insert_diskette(char drive, const std::optional<std::string>& folder) {
    const auto slot = drive_directory(drive);
    if (!slot) return DOS_INVALID_DRIVE;
    struct stat st {};
    // Examines the entry itself, so a link to a directory still passes as a diskette slot.
    if (::lstat(slot->c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return DOS_ACCESS_DENIED;
    if (!folder) {
        // Ejecting from an empty drive succeeds.
        if (::unlink(slot->c_str()) != 0 && errno != ENOENT) return DOS_ACCESS_DENIED;
        return DOS_OK;
    }
    std::error_code ec;
    // A relative link target would be read from the link's own folder.
    const auto target = std::filesystem::absolute(*folder, ec);
    if (ec || !std::filesystem::is_directory(target, ec)) return DOS_PATH_NOT_FOUND;
    const auto parent = std::filesystem::path(*slot).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // symlink cannot replace an entry but rename can, so the new link is made beside the slot
    // first.
    const std::string fresh = *slot + ".inserting." + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) != 0) return DOS_ACCESS_DENIED;
    if (::rename(fresh.c_str(), slot->c_str()) != 0) {
        ::unlink(fresh.c_str());
        return DOS_ACCESS_DENIED;
    }
    return DOS_OK;
}

}  // namespace platform
