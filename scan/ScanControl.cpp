/*
 * Binds a ScanControl to one tree's root, recording the root's device when one file system is
 * asked for, so that readers can query it.
 */
#include "scan/ScanControl.h"

#include <sys/stat.h>

namespace tarnwick {

ReadScope::ReadScope(const ScanControl& control, std::string root)
    : control_(control), root_(std::move(root)) {
    struct stat st {};
    if (control_.rules.oneFileSystem() && ::stat(root_.c_str(), &st) == 0) {
        rootDevice_ = st.st_dev;
    }
}

bool ReadScope::filter(std::string_view relativeFolder, FolderListing& listing) const {
    return !control_.rules.hasExcludes() ||
           control_.rules.filter(relativeFolder, listing, control_.stop);
}

bool ReadScope::outsideFileSystem(int fd) const {
    if (!rootDevice_) {
        return false;
    }
    struct stat st {};
    // A failed fstat answers false, the same as a folder on the root's device.
    return ::fstat(fd, &st) == 0 && st.st_dev != *rootDevice_;
}

} // namespace tarnwick
