#pragma once

#include "TestSupport.h"

#include "browse/Formats.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "scan/ScanRun.h"
#include "scan/SnapshotFile.h"
#include "store/SnapshotStatements.h"
#include "ui/Dialogs.h"
#include "ui/ShownFolder.h"
#include "ui/SizeOnDiskSwitch.h"
#include "ui/SnapshotList.h"
#include "ui/Unit1.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tarnwick::test {

// What the window asked and said, and the answers it gets.
struct DialogLog {
    std::optional<QString> folder;
    std::optional<QString> snapshot; // the answer to "open a snapshot"
    std::vector<QString> snapshotPickerFolders;
    ConfirmAnswer answer = ConfirmAnswer::Ok;
    std::function<void()> onPick;
    std::function<void()> onError; // runs while the error box would be open
    int picks = 0;
    std::vector<std::pair<QString, QString>> messages; // caption, text
    std::vector<std::pair<QString, QString>> errors;
    std::vector<bool> errorOverShownWindow; // per error: its parent stood on screen
    std::vector<QString> confirms;
};

class FakeDialogs : public Dialogs {
public:
    explicit FakeDialogs(std::shared_ptr<DialogLog> log) : log_(std::move(log)) {}
    std::optional<QString> pickFolder(QWidget*) override {
        ++log_->picks;
        if (log_->onPick) {
            log_->onPick();
        }
        return log_->folder;
    }
    std::optional<QString> pickSnapshot(QWidget*, const QString& folder) override {
        log_->snapshotPickerFolders.push_back(folder);
        return log_->snapshot;
    }
    void message(QWidget*, const QString& caption, const QString& text) override {
        log_->messages.emplace_back(caption, text);
    }
    void error(QWidget* parent, const QString& caption, const QString& text) override {
        log_->errors.emplace_back(caption, text);
        log_->errorOverShownWindow.push_back(parent != nullptr && parent->isVisible());
        if (log_->onError) {
            log_->onError();
        }
    }
    ConfirmAnswer confirm(QWidget*, const QString& text) override {
        log_->confirms.push_back(text);
        return log_->answer;
    }

private:
    std::shared_ptr<DialogLog> log_;
};

// Scans tree into programFolder/name as the Scan command would.
inline std::string makeSnapshot(const TempDir& programFolder, const std::string& name,
                                const std::string& tree) {
    std::string path = programFolder / name;
    copyFileNoOverwrite(TEMPLATE_DB, path);
    ScanObserver quiet;
    ScanOutcome outcome;
    scanTree(path, tree, quiet, outcome);
    return path;
}

// Runs SQL on a new database file made without our layer, as another program would.
inline void makeDatabase(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

inline void installTemplate(const TempDir& programFolder) {
    copyFileNoOverwrite(TEMPLATE_DB, programFolder / "Tarnwick.empty.sqlite3");
}

// A window over a program folder of its own, with recorded dialogs.
class WindowTest : public ::testing::Test {
protected:
    std::unique_ptr<TForm1> open() {
        auto form =
            std::make_unique<TForm1>(program.path() + "/", std::make_unique<FakeDialogs>(dialogs));
        form->show();
        // Error boxes of the start-up come once the window stands.
        QCoreApplication::processEvents();
        return form;
    }

    // Sparse fixtures take next to nothing on disk: tests about other things than the size on
    // disk measure apparent sizes, as the user gets by unchecking the switch.
    static void showApparentSizes(TForm1& form) {
        if (form.sizeOnDisk->isChecked()) {
            form.sizeOnDisk->click();
        }
        ASSERT_FALSE(form.sizeOnDisk->isChecked());
    }

    static std::vector<QString> listEntries(const TForm1& form) {
        std::vector<QString> entries;
        for (int i = 0; i < form.ListBox1->count(); ++i) {
            entries.push_back(form.ListBox1->item(i)->text());
        }
        return entries;
    }

    // The record index of the child called name in the shown folder, or -1.
    static int recordOf(const TForm1& form, const std::string& fixedName) {
        const auto& rows = form.DataSource1->rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].fixedName == fixedName) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    static std::int64_t idOf(const TForm1& form, const std::string& fixedName) {
        int record = recordOf(form, fixedName);
        return record < 0 ? -1 : form.DataSource1->rows()[static_cast<size_t>(record)].id;
    }

    TempDir program;
    TempDir trees;
    std::shared_ptr<DialogLog> dialogs = std::make_shared<DialogLog>();
};

} // namespace tarnwick::test
