#include "ui/SnapshotFolderWatch.h"

#include "ui/SnapshotList.h"

#include <QFileSystemWatcher>
#include <QTimer>

namespace tarnwick {

SnapshotFolderWatch::SnapshotFolderWatch(SnapshotList* list, const std::string& folder,
                                         QObject* parent)
    : QObject(parent), list_(list), watcher_(new QFileSystemWatcher(this)),
      settle_(new QTimer(this)) {
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &SnapshotFolderWatch::settled);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
    // A folder that cannot be watched leaves the list as the start read it.
    watcher_->addPath(QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())));
}

void SnapshotFolderWatch::settled() {
    list_->followFolder();
}

} // namespace tarnwick
