#include "scan/SnapshotFile.h"

#include "platform/Error.h"
#include "platform/FileSystem.h"

#include <cstdio>

namespace tarnwick {

std::string snapshotFileName(const LocalTime& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d-%02d-%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return std::string(buffer) + kSnapshotExtension;
}

std::string missingTemplateMessage(const std::string& templatePath) {
    return templatePath + "\r\nDo not exist, stopping scan";
}

void createSnapshotFile(const std::string& templatePath, const std::string& target) {
    if (!fileExists(templatePath)) {
        throw Error(missingTemplateMessage(templatePath));
    }
    copyFileNoOverwrite(templatePath, target);
}

} // namespace tarnwick
