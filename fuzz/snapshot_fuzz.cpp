// libFuzzer target: any bytes as a snapshot file, opened from the list and browsed (the root,
// its first child, back) in the real window on the offscreen platform, then read whole
// through the reader every other view uses.
#include "browse/TreemapTree.h"
#include "store/SnapshotReader.h"
#include "store/SubtreeLoader.h"
#include "ui/Dialogs.h"
#include "ui/SnapshotList.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QTableView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

// Errors are expected here; they go nowhere.
class Silent : public tarnwick::Dialogs {
public:
    std::optional<QString> pickFolder(QWidget*) override { return std::nullopt; }
    void message(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString&) override {}
    tarnwick::ConfirmAnswer confirm(QWidget*, const QString&) override {
        return tarnwick::ConfirmAnswer::Abort;
    }
};

struct Harness {
    std::string folder;
    std::string snapshot;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<tarnwick::TForm1> form;
};

Harness* harness = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    harness = new Harness;
    harness->app = std::make_unique<QApplication>(*argc, *argv);
    char pattern[] = "/tmp/tarnwick-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    harness->folder = std::string(pattern) + "/";
    harness->snapshot = harness->folder + "input.sqlite3";
    std::ofstream(harness->snapshot) << "";
    harness->form = std::make_unique<tarnwick::TForm1>(harness->folder, std::make_unique<Silent>());
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(harness->folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnwick::TForm1& form = *harness->form;
    // The connection lets go of the previous input before its file is replaced.
    form.TarnwickConnection.close();
    {
        std::ofstream out(harness->snapshot, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    form.ListBox1->selectFromCode(0);
    emit form.ListBox1->userClicked();
    tarnwick::ShiftState left;
    left.left = true;
    emit form.DBChart1->sliceClicked(0, Qt::LeftButton, left, QPoint());
    tarnwick::ShiftState right;
    right.right = true;
    emit form.DBChart3->pressed(right, QPoint());
    form.cxGrid1->grab();
    form.DBChart1->grab();
    try {
        tarnwick::SnapshotReader reader(harness->snapshot);
        tarnwick::LoadedTree tree = tarnwick::loadSubtree(reader, reader.root());
        tarnwick::treemapTreeOf(std::move(tree));
    } catch (const std::exception&) {
        // Refused or damaged: said in words, which is all that is asked here.
    }
    return 0;
}
