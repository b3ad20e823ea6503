// Opening a snapshot by its path: from the command line, and Ctrl+O.
#include "ui/Unit1.h"

#include "browse/Formats.h"
#include "compare/Catalogue.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "store/SnapshotInfo.h"
#include "ui/SnapshotInfoTips.h"
#include "ui/SnapshotList.h"

namespace tarnwick {

void TForm1::OpenSnapshotFile(const std::string& given) {
    if (scanning_) {
        return; // nothing may re-point the connection while the walk writes through it
    }
    const std::string path = absoluteFolder(given);
    std::optional<std::size_t> listed = ListBox1->catalogue().findPath(path);
    if (!listed && path.rfind(snapshotFolder_, 0) == 0) {
        // Made since the list last followed the folder.
        ListBox1->followFolder();
        listed = ListBox1->catalogue().findPath(path);
    }
    if (listed) {
        ListBox1->selectFromCode(static_cast<int>(*listed));
        ComboBox1Select(this);
        return;
    }
    if (!fileExists(path)) {
        throw Error(path + " does not exist");
    }
    // Checked before anything shown goes: a file that is no snapshot leaves the window as
    // it was.
    if (!readCatalogueEntry(path).root) {
        throw Error(path + " is not a snapshot that can be read");
    }
    ListBox1->selectFromCode(-1);
    TarnwickConnection.close();
    pointConnectionAt(path, Connection::Mode::ReadOnly);
    TarnwickConnection.connect();
    Button2Click(this);
    setChartTitles(snapshotTips_->chartTitle(fromBytes(path), path));
}

void TForm1::OpenSnapshotClick(QObject*) {
    if (scanning_) {
        return;
    }
    std::optional<QString> file = dialogs_->pickSnapshot(this, fromBytes(snapshotFolder_));
    if (!file) {
        return;
    }
    OpenSnapshotFile(file->toUtf8().toStdString());
}

} // namespace tarnwick
