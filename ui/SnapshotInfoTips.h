#pragma once

#include <QObject>
#include <QString>

#include <string>

namespace tarnwick {

class Connection;
class SnapshotList;
struct SnapshotInfo;

// What each snapshot in the list says about itself, as the entry's tooltip (folder, host,
// when, how long, entries, errors, complete or not), read each time it is asked for; a
// snapshot that says nothing shows none. Also marks an incomplete snapshot in a title.
class SnapshotInfoTips : public QObject {
    Q_OBJECT
public:
    // The snapshot the window's connection holds is read through that connection (its scan
    // keeps the file locked); every other one with a short read-only look of its own.
    SnapshotInfoTips(SnapshotList* list, Connection& connection);

    SnapshotInfo infoFor(const std::string& path) const;
    // Rich text with every value escaped; empty when the snapshot says nothing.
    QString toolTipFor(const std::string& path) const;
    // name, with " (incomplete)" when the snapshot at path says its scan did not end.
    QString chartTitle(const QString& name, const std::string& path) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnapshotList* list_;
    // Kept from the start: filters also see events while the list is being destroyed.
    QObject* viewport_;
    Connection& connection_;
};

} // namespace tarnwick
