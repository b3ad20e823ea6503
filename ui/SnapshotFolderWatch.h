#pragma once

#include <QObject>

#include <string>

class QFileSystemWatcher;
class QTimer;

namespace tarnwick {

class SnapshotList;

// Keeps the snapshot list in step with its folder while the window runs: snapshots that
// another program writes or a file manager removes come and go without a restart. The
// operating system reports changes to the folder (nothing runs while it is quiet); a burst
// of them, as a scan's copy and first writes make, is read once after it settles.
class SnapshotFolderWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 300;

    SnapshotFolderWatch(SnapshotList* list, const std::string& folder, QObject* parent = nullptr);

private:
    void settled();

    SnapshotList* list_;
    QFileSystemWatcher* watcher_;
    QTimer* settle_;
};

} // namespace tarnwick
