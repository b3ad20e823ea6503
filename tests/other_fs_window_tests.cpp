// A folder that a scan staying on one file system left unscanned looks like an empty folder
// of 0 B in the grid: its name's tooltip says why.
#include "WindowFixture.h"

#include "ui/Unit1.h"

#include <QAbstractItemModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace tarnwick::test {
namespace {

TEST_F(WindowTest, AFolderOnAnotherFileSystemSaysSoInItsTooltip) {
    const std::string tree = trees / "R";
    makeFolder(tree + "/mnt");
    makeFolder(tree + "/here");
    writeFile(tree + "/here/h", "hh");
    const std::string path = makeSnapshot(program, "2020-01-01 00-00-00.sqlite3", tree);
    // As a scan with -x records it: the unscanned folders' ids.
    makeDatabase(path, "insert into SNAPSHOTINFO (NAME, VALUE) select 'other_file_systems', "
                       "FILEID from FILELIST where FILENAME = '" +
                           tree + "/mnt'");
    auto form = open();
    QAbstractItemModel* model = form->cxGrid1->model();
    ASSERT_EQ(model->rowCount(), 2);
    int marked = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex name = model->index(r, TForm1::cxGrid1DBTableView1FILENAME);
        const QString tip = name.data(Qt::ToolTipRole).toString();
        if (name.data().toString().endsWith(QStringLiteral("/mnt"))) {
            EXPECT_EQ(tip, name.data().toString() +
                               QStringLiteral("\n(other file system, not scanned)"));
            ++marked;
        } else {
            EXPECT_EQ(tip, name.data().toString());
        }
    }
    EXPECT_EQ(marked, 1);
}

} // namespace
} // namespace tarnwick::test
