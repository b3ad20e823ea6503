/*
 * Fills the page with one treemap bound to the given connection and keeps it in step with a
 * ShownFolder: each change shows that folder, or clears the map when the file is empty.
 */
#include "ui/TreemapTab.h"

#include "ui/ShownFolder.h"

#include <QVBoxLayout>

namespace tarnwick {

TreemapTab::TreemapTab(Connection& connection, QWidget* parent)
    : QWidget(parent), map_(new TreemapWidget) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(map_);
    map_->setObjectName(QStringLiteral("Treemap"));
    map_->setConnection(&connection);
}

void TreemapTab::follow(const ShownFolder* shown) {
    connect(shown, &ShownFolder::changed, this, &TreemapTab::showFolder);
    // The connection covers later changes only, so the folder held now is shown at once.
    showFolder(shown->file(), shown->id());
}

void TreemapTab::showFolder(const std::string& file, std::int64_t id) {
    // An empty file means no snapshot is shown.
    if (file.empty()) {
        map_->clear();
    } else {
        map_->showFolder(file, id);
    }
}

} // namespace tarnwick
