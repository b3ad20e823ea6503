#pragma once

#include "browse/ChildrenModel.h"
#include "browse/History.h"
#include "browse/PieChart.h"
#include "scan/ScanRun.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "ui/Dialogs.h"
#include "ui/PushButton.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QSortFilterProxyModel;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;

namespace tarnwick {

class ChangesTab;
class FilesTab;
class ColumnShares;
class EntryActions;
class EntryMenuKeys;
class GridSelection;
class MouseRouting;
class ScanProgress;
class ScanStopper;
class ShownFolder;
class SizeOnDiskSwitch;
class SnapshotInfoTips;
class SnapshotList;
class StatusField;
class TreemapTab;
class TreemapWidget;

// The main window. It owns the snapshot connection with its statements, the snapshot list,
// the grid, the three charts and the status bar; every operation runs in one of its
// handlers. An exception that leaves a handler is shown in the error box and the window
// goes on with whatever the handler had done. This file's class holds the handlers and
// their wiring; the widgets are built in MainWindowLayout.cpp, filled in MainWindowViews.cpp,
// and the pages follow the shown folder (ShownFolder) on their own.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // snapshotFolder holds the template and the snapshots; it ends in "/". The dialogs are
    // the window's (tests pass their own). The creation handler runs before this returns;
    // an error box it raised waits until the window is first shown.
    TForm1(std::string snapshotFolder, std::unique_ptr<Dialogs> dialogs, QWidget* parent = nullptr);
    // Snapshots in snapshotFolder (ending in "/"), each a copy of templatePath.
    TForm1(std::string snapshotFolder, std::string templatePath, std::unique_ptr<Dialogs> dialogs,
           QWidget* parent = nullptr);
    // Likewise, opening the snapshot at openAtStart in place of the list's first entry; when
    // it cannot be opened the error box says why and the first entry opens.
    TForm1(std::string snapshotFolder, std::string templatePath, std::unique_ptr<Dialogs> dialogs,
           std::string openAtStart, QWidget* parent = nullptr);
    ~TForm1() override;

    // Grid columns, in order; 0 is the id that opening a row reads.
    enum GridColumn {
        cxGrid1DBTableView1FILEID,
        cxGrid1DBTableView1PARENTID,
        cxGrid1DBTableView1FILENAME,
        cxGrid1DBTableView1DIRCOUNT,
        cxGrid1DBTableView1FILECOUNT,
        cxGrid1DBTableView1ERRORCOUNT,
        cxGrid1DBTableView1FILESIZE,
        cxGrid1DBTableView1FILEDATETIME,
        cxGrid1DBTableView1DISKSIZE,
    };

    // Components.
    QStatusBar* StatusBar1 = nullptr;
    Connection TarnwickConnection;
    Statement InsertToFilelist;
    Statement UpdateFileSize;
    QTableView* cxGrid1 = nullptr;
    ChildrenModel* DataSource1 = nullptr;
    QSortFilterProxyModel* cxGrid1DBTableView1 = nullptr;
    Statement FDQuery1;
    QSplitter* Splitter1 = nullptr;
    Statement FDSelectByID;
    QSplitter* Splitter2 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    PieChart* DBChart1 = nullptr;
    PieChart* DBChart2 = nullptr;
    PieChart* DBChart3 = nullptr;
    TreemapTab* TreemapSheet = nullptr;
    TreemapWidget* Treemap = nullptr;
    QWidget* Panel2 = nullptr;
    PushButton* Button1 = nullptr;
    SnapshotList* ListBox1 = nullptr;
    ColumnShares* columnShares = nullptr;
    ChangesTab* changesTab = nullptr;       // the "Changes" page
    FilesTab* filesTab = nullptr;           // the "Files" page
    SizeOnDiskSwitch* sizeOnDisk = nullptr; // the tab strip's corner: what the pages measure
    // Open, copy the path of, trash an entry; its menu by keyboard in the grid and treemap.
    EntryActions* entryActions = nullptr;
    EntryMenuKeys* entryMenuKeys = nullptr;

    // Handlers.
    void Button1Click(QObject* sender);
    void cxGrid1DBTableView1CellDblClick(QObject* sender);
    void Button2Click(QObject* sender);
    void cxGrid1DBTableView1DblClick(QObject* sender);
    void cxGrid1DBTableView1EditKeyPress(QObject* sender, QChar& key);
    void FormKeyPress(QObject* sender, QChar& key);
    void FormKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);
    void FormMouseDown(QObject* sender, Qt::MouseButton button, const ShiftState& shift, int x,
                       int y);
    void ComboBox1DropDown(QObject* sender);
    void ComboBox1Select(QObject* sender);
    void FormCreate(QObject* sender);
    void ListBox1Click(QObject* sender);
    void ListBox1KeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);
    void Series1BeforeDrawValues(QObject* sender);
    void Series2BeforeDrawValues(QObject* sender);
    void Series1Click(QObject* sender, int valueIndex, Qt::MouseButton button,
                      const ShiftState& shift, int x, int y);
    // Opens the snapshot at path, wherever it lies: a listed one as a click on its entry
    // does, any other one with its full path as the charts' title and no entry selected.
    // Throws, leaving what is shown as it was, when path is no snapshot.
    void OpenSnapshotFile(const std::string& path);
    // Ctrl+O: asks for a snapshot anywhere and opens it.
    void OpenSnapshotClick(QObject* sender);

    // Shows the entry id: its figures in the status fields, its children in the grid and
    // the charts; with push the entry shown until now goes on the history. An id with no
    // row changes nothing, and so does any id while no snapshot is open.
    void ShowFolder(bool push, std::int64_t id);
    // One step back through the history; its bottom entry is never taken.
    void GoBack();

    // The selected entry's text, or empty text when none is selected.
    QString GetSelectedName() const;

    // State read by tests and the status bar.
    QString statusText(int field) const;
    const History& history() const { return history_; }
    std::int64_t CurrentID() const { return history_.CurrentID; }
    bool scanning() const { return scanning_; }
    const ScanOutcome& lastScan() const { return lastScan_; }
    const std::string& snapshotFolder() const { return snapshotFolder_; }
    // The folder the grid, the charts and the pages show.
    const ShownFolder& shownFolder() const { return *shownFolder_; }
    // How far the running scan is; hidden while none runs.
    const ScanProgress& scanProgress() const { return *scanProgress_; }
    QString applicationTitle() const;
    // The start-up hint shown when the folder holds no snapshot.
    static QString startupHint();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void wire();
    // Runs a handler; an escaping exception goes to the error box, which waits for the
    // window to be shown when the start-up raised it.
    void guarded(const std::function<void()>& handler);
    void showError(const QString& message);
    void setStatusText(int field, const QString& text, const std::string& raw = std::string());
    // The scan's counters in the three fields.
    void showCounters(const ScanCounters& counters);
    std::string statusRaw(int field) const;
    void clearViews();
    void loadViews();
    // Reads the children of entry id (whose FILENAME is name) into the grid and the charts
    // and makes it the shown folder.
    void showChildren(std::int64_t id, const std::string& name);
    // Grid keys that open the selected row as a double-click does.
    bool opensRow(int key, Qt::KeyboardModifiers modifiers) const;
    void setChartTitles(const QString& title);
    // Points the connection at the snapshot file, or at none for an empty path; the
    // history describes places in one snapshot, so another snapshot starts it afresh.
    void pointConnectionAt(const std::string& path,
                           Connection::Mode mode = Connection::Mode::Write);
    bool snapshotOpen() const { return !TarnwickConnection.database().empty(); }

    std::string snapshotFolder_; // where the snapshots are
    std::string templatePath_;
    std::string openAtStart_;
    std::unique_ptr<Dialogs> dialogs_;
    StatusField* statusFields_[3] = {nullptr, nullptr, nullptr};
    MouseRouting* mouseRouting_ = nullptr;
    ShownFolder* shownFolder_ = nullptr;
    std::unique_ptr<GridSelection> gridSelection_;
    std::string shownName_;     // FILENAME of the shown folder, byte for byte
    QStringList pendingErrors_; // raised by the start-up, shown once the window is
    bool startingUp_ = false;
    std::string statusRaw_[3];
    History history_;
    ScanOutcome lastScan_;
    bool scanning_ = false;
    bool closeAfterScan_ = false;
    ScanStopper* scanStopper_ = nullptr;
    ScanProgress* scanProgress_ = nullptr;
    SnapshotInfoTips* snapshotTips_ = nullptr;
};

} // namespace tarnwick
