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

void ReadScope::filter(const std::string& folderPath, FolderListing& listing) const {
    if (!control_.rules.hasExcludes()) {
        return;
    }
    // Paths below the root all begin with the root's path as given.
    std::string_view relative;
    if (folderPath.size() > root_.size()) {
        relative = std::string_view(folderPath).substr(root_.size());
        if (!relative.empty() && relative.front() == '/') {
            relative.remove_prefix(1);
        }
    }
    control_.rules.filter(relative, listing);
}

bool ReadScope::outsideFileSystem(int fd) const {
    if (!rootDevice_) {
        return false;
    }
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev != *rootDevice_;
}

} // namespace tarnwick
