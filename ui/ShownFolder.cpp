/*
 * Stores the shown file and entry id, forces id 0 for an empty file, and announces every set.
 */
#include "ui/ShownFolder.h"

namespace tarnwick {

void ShownFolder::show(const std::string& file, std::int64_t id) {
    file_ = file;
    id_ = file.empty() ? 0 : id;
    emit changed(file_, id_);
}

void ShownFolder::clear() {
    show(std::string(), 0);
}

} // namespace tarnwick
