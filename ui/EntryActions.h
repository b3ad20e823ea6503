#pragma once

#include "platform/EntryCheck.h"
#include "store/SnapshotRows.h"

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QUrl;
class QWidget;

namespace tarnwick {

// The menu of what can be done with an entry of a snapshot where it lies now: open it with
// the desktop's application, open its folder, copy its path, move it to the trash. The
// actions run only where the snapshot was made on this machine and the entry still exists
// at its path with the same kind; otherwise they stand disabled, their tooltip saying why.
// Nothing ever erases outright, and the snapshot file is never touched: paths go to the
// desktop as bytes (a file URL), never through a shell.
class EntryActions : public QObject {
    Q_OBJECT
public:
    // Asks the user to confirm question; true goes on.
    using Confirmation = std::function<bool(QWidget* parent, const QString& question)>;
    // Hands url to the desktop's application for it; false when none took it.
    using Opener = std::function<bool(const QUrl& url)>;
    // Runs an action; what it throws is shown to the user.
    using Guard = std::function<void(const std::function<void()>& action)>;

    // The menu and the questions stand over window. Without guard, failures show in a
    // message box of their own.
    explicit EntryActions(QWidget* window, Guard guard = {});
    ~EntryActions() override;

    // The snapshot whose entries popup() is given from now on.
    void setSnapshot(SnapshotOrigin origin);
    // Shows the menu for the entry at relativePath below the snapshot's root (empty: the
    // root), of the kind and size the snapshot records.
    void popup(const std::vector<std::string>& relativePath, EntryKind kind, std::int64_t size,
               QPoint globalPos);
    // After an entry went to the trash, with its path below the root.
    std::function<void(const std::vector<std::string>& relativePath)> onTrashed;

    void setConfirmation(Confirmation confirm) { confirm_ = std::move(confirm); }
    void setOpener(Opener open) { open_ = std::move(open); }
    // The menu shown last; null before the first.
    QMenu* menu() const { return menu_; }

    // The question asked before moving path (bytes) of size bytes to the trash.
    static QString trashQuestion(const std::string& path, EntryKind kind, std::int64_t size);

private:
    struct Entry {
        SnapshotOrigin origin; // as it was when the menu opened
        std::vector<std::string> names;
        EntryKind kind = EntryKind::File;
        std::int64_t size = 0;
    };
    // Checks again at the moment of acting: the file system may have changed since the
    // menu opened. Throws Error when the entry may not be acted on.
    std::string checkedPath(const Entry& entry) const;
    void open(const Entry& entry);
    void openFolder(const Entry& entry);
    void copyPath(const Entry& entry);
    void moveToTrash(const Entry& entry);
    void run(const std::function<void()>& action);

    QWidget* window_;
    Guard guard_;
    Confirmation confirm_;
    Opener open_;
    SnapshotOrigin origin_;
    QPointer<QMenu> menu_;
};

// The file URL of path, its bytes percent-encoded as they are, whatever they hold.
QUrl fileUrlOf(const std::string& path);

// path as Qt's file functions name it, or nothing when its bytes would not come back
// unchanged (bytes that are not text here): acting on such a name would act on another.
std::optional<QString> qtFileName(const std::string& path);

} // namespace tarnwick
