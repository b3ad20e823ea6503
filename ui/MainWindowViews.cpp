// The main window's views of the open snapshot: the status fields, the grid and the three
// charts filled from the children statement, and the connection pointed at a file.
#include "ui/Unit1.h"

#include "browse/Formats.h"
#include "store/SnapshotInfo.h"
#include "ui/GridSelection.h"
#include "ui/ShownFolder.h"
#include "ui/StatusField.h"

#include <QCoreApplication>

namespace tarnwick {

namespace {

QString fromBytes(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

QString TForm1::applicationTitle() const {
    return applicationTitleFor(QCoreApplication::applicationFilePath());
}

QString TForm1::startupHint() {
    return QStringLiteral(
        "Seems you did not add any DB yet, Please press \"Scan & Create DB\" Button");
}

QString TForm1::statusText(int field) const {
    return statusFields_[field]->text();
}

void TForm1::setStatusText(int field, const QString& text, const std::string& raw) {
    statusFields_[field]->setText(displayText(text));
    statusRaw_[field] = raw;
}

void TForm1::showCounters(const ScanCounters& counters) {
    setStatusText(0, QString::number(counters.dirs));
    setStatusText(1, QString::number(counters.files));
    setStatusText(2, QString::number(counters.errors));
}

std::string TForm1::statusRaw(int field) const {
    // The bytes behind the text, so that a name that is no valid UTF-8, or too long to show
    // whole, reads back unchanged.
    if (!statusRaw_[field].empty() &&
        displayText(fromBytes(statusRaw_[field])) == statusText(field)) {
        return statusRaw_[field];
    }
    return statusText(field).toStdString();
}

void TForm1::clearViews() {
    DataSource1->clear();
    for (PieChart* chart : {DBChart1, DBChart2, DBChart3}) {
        chart->clear();
    }
    shownFolder_->clear();
}

void TForm1::loadViews() {
    DataSource1->load(FDQuery1);
    const auto& rows = DataSource1->rows();
    std::vector<QString> labels;
    labels.reserve(rows.size());
    std::vector<double> sizes, files, dirs;
    sizes.reserve(rows.size());
    files.reserve(rows.size());
    dirs.reserve(rows.size());
    for (const auto& row : rows) {
        labels.push_back(fromBytes(row.fixedName));
        sizes.push_back(row.size);
        files.push_back(static_cast<double>(row.fileCount));
        dirs.push_back(static_cast<double>(row.dirCount));
    }
    DBChart1->setSlices(std::move(sizes), labels);
    DBChart2->setSlices(std::move(files), labels);
    DBChart3->setSlices(std::move(dirs), std::move(labels));
    // The first record is the selected one, so that the keys move from it and Enter opens it.
    gridSelection_->selectRecord(0);
}

void TForm1::showChildren(std::int64_t id, const std::string& name) {
    {
        // One folder follows another: the pages are not told of the empty grid between.
        const QSignalBlocker quiet(shownFolder_);
        FDQuery1.close();
    }
    try {
        FDQuery1.setInt64("PARENTID", id);
        FDQuery1.setText("TRIMPATH", name);
        FDQuery1.open();
        loadViews();
    } catch (...) {
        shownFolder_->clear();
        throw;
    }
    shownName_ = name;
    shownFolder_->show(TarnwickConnection.database(), id);
}

void TForm1::setChartTitles(const QString& title) {
    for (PieChart* chart : {DBChart1, DBChart2, DBChart3}) {
        chart->setTitle(title);
    }
}

void TForm1::pointConnectionAt(const std::string& path, Connection::Mode mode) {
    if (path != TarnwickConnection.database()) {
        // The history describes places in one snapshot: another one starts it afresh.
        history_.startAfresh();
        DataSource1->setOtherFileSystems(readSnapshotInfo(path).otherFileSystems);
        DataSource1->newSnapshot();
    }
    TarnwickConnection.setDatabase(path, mode);
}

} // namespace tarnwick
