// Times the Changes page on the offscreen platform: an ordinary folder and one of 100,000
// children compared between two snapshots, and the history over 30 snapshots of a large
// tree. Each time runs from the page being asked to follow a folder to its results shown
// and painted. Prints medians; asserts nothing.
//
//   compare_bench ROUNDS OLD.sqlite3 NEW.sqlite3 WORKDIR
//
// OLD and NEW are two snapshots of one large tree; WORKDIR is made afresh.
#include "browse/ChangesModel.h"
#include "browse/SizeHistoryChart.h"
#include "compare/SnapshotEntries.h"
#include "platform/FileSystem.h"
#include "scan/ScanSession.h"
#include "scan/SnapshotFile.h"
#include "store/SnapshotStatements.h"
#include "store/SnapshotWriter.h"
#include "ui/ChangesTab.h"
#include "ui/SnapshotList.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts a copy and returns the element at size/2, which for an even count is the upper of the two
// middle values: for 4 values, the third smallest. It returns 0 on an empty list rather than
// reading past the end.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A snapshot of /bench holding wide/ with `files` files and narrow/ with 20; the newer one
// has every 50th file grown, 100 gone and 100 new.
void makeWide(const std::string& path, int files, bool newer) {
    ScanSession session;
    session.create(programFolder() + kTemplateFileName, path);
    SnapshotWriter writer(session.connection(), session.insert(), session.update());
    // Ids are handed out from 1 in insertion order, so the root is 1 and wide is 2. With 100,000
    // files narrow comes out as 100,003 in both snapshots, because the newer one drops 100 files
    // and adds 100.
    std::int32_t id = 0;
    std::int64_t total = 0;
    auto add = [&](std::int32_t parent, const std::string& name, std::int64_t size) {
        writer.insertEntry(EntryRow{++id, parent, name, 1, size, true, 1714979289});
        // checkpoint is called once per 10,000 rows written, at ids 10,000, 20,000 and so on.
        if (id % 10000 == 0) {
            writer.checkpoint();
        }
        return id;
    };
    add(0, "/bench", 0);
    const std::int32_t wide = add(1, "/bench/wide", 4096);
    std::int64_t wideBytes = 0;
    int wideFiles = 0;
    for (int i = 0; i < files; ++i) {
        // In the newer snapshot, indexes with remainder 7 modulo 1000 are left out, giving 100
        // files gone out of 100,000. Since 7 is no multiple of 50, a dropped file is never also
        // one that grows.
        if (newer && i % 1000 == 7) {
            continue;
        }
        // The size lies from 1,000 to 100,999. For example, i = 3 gives 1000 + 23757 = 24,757. i *
        // 7919 stays within int for i up to 100,000.
        std::int64_t size = 1000 + (i * 7919) % 100000;
        // Every 50th file grows by 12,345 bytes in the newer snapshot, so i = 0 goes from 1,000 to
        // 13,345.
        if (newer && i % 50 == 0) {
            size += 12345;
        }
        add(wide, "file-" + std::to_string(i) + ".dat", size);
        wideBytes += size;
        ++wideFiles;
    }
    // The 100 new files of 777 bytes each bring the newer wide folder back to 100,000 files.
    if (newer) {
        for (int i = 0; i < 100; ++i) {
            add(wide, "new-" + std::to_string(i) + ".dat", 777);
            wideBytes += 777;
            ++wideFiles;
        }
    }
    // The folder totals are summed from exactly the rows added, so they agree with wide's children
    // in both snapshots.
    writer.updateTotals(FolderTotalsRow{wide, wideBytes, 0, wideFiles, 0});
    const std::int32_t narrow = add(1, "/bench/narrow", 4096);
    for (int i = 0; i < 20; ++i) {
        // Sizes are 0, 100 … 1,900, which sum to 19,000. The newer snapshot adds 5 to each of the
        // 20 files, which is +100, matching the totals below.
        add(narrow, "n" + std::to_string(i), 100 * i + (newer ? 5 : 0));
    }
    writer.updateTotals(FolderTotalsRow{narrow, 19000 + (newer ? 100 : 0), 0, 20, 0});
    total = wideBytes + 19000 + (newer ? 100 : 0);
    // The root's row gets both folders' bytes, 2, and both folders' file counts together.
    writer.updateTotals(FolderTotalsRow{1, total, 2, wideFiles + 20, 0});
    writer.finish();
}

// A hard link avoids copying large snapshots. Where linking fails, for example across file
// systems, the file is copied in full. copy_file throws if the target already exists, which main
// avoids by emptying the work folder first.
void link(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) {
        fs::copy_file(from, to);
    }
}

// Folders of about twenty files and no subfolders, deep in the tree: ordinary ones.
std::vector<std::int64_t> ordinaryFolders(const std::string& snapshot) {
    // This returns up to four folders with no subfolders, 18 to 25 files and at least three
    // slashes in their name, highest id first. Callers alternate between the first two.
    SnapshotReader reader(snapshot);
    Statement q(reader.connection(),
                "SELECT FILEID FROM FILELIST WHERE DIRCOUNT = 0 AND FILECOUNT BETWEEN 18 "
                "AND 25 AND FILENAME LIKE '%/%/%/%' ORDER BY FILEID DESC LIMIT 4");
    std::vector<std::int64_t> ids;
    for (q.open(); !q.eof(); q.next()) {
        ids.push_back(q.asInt64(0));
    }
    return ids;
}

std::int64_t idOf(const std::string& snapshot, const std::string& name) {
    SnapshotReader reader(snapshot);
    return reader.find({name})->id;
}

// Opens name from the window's list as a click does, with the Changes page in front.
void openFromList(TForm1& form, const std::string& name) {
    // The Changes page is put in front before the list item is chosen, so the load that the click
    // starts happens on that page. After selecting, the click handler is called directly. The loop
    // does not stop at a match, so a duplicate name would be opened twice.
    form.PageControl1->setCurrentWidget(form.changesTab);
    for (int i = 0; i < form.ListBox1->count(); ++i) {
        if (form.ListBox1->item(i)->text().toStdString() == name) {
            form.ListBox1->selectFromCode(i);
            form.ListBox1Click(form.ListBox1);
        }
    }
}

// The loop blocks for events while the page reports busy. The final processEvents handles whatever
// is still pending once it is idle, so timings include it.
void waitIdle(ChangesTab* tab) {
    while (tab->busy()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
}

struct Timing {
    double table = 0; // the rows shown and the table painted
    double all = 0;   // the history too, the chart painted
};

// shown takes the time of each model reset during the follow, so with several resets the last one
// counts. The connection is dropped before returning because the lambda refers to this function's
// local.
Timing follow(TForm1& form, const std::string& file, std::int64_t id) {
    ChangesTab* tab = form.changesTab;
    Timing timing;
    Clock::time_point shown;
    auto connection = QObject::connect(tab->model, &QAbstractItemModel::modelReset,
                                       [&] { shown = Clock::now(); });
    const auto start = Clock::now();
    tab->followFolder(file, id);
    waitIdle(tab);
    const double done = msSince(start);
    QObject::disconnect(connection);
    auto paint = Clock::now();
    // grab renders the widget to a pixmap, which forces a full paint. Each paint is timed on its
    // own.
    tab->table->grab();
    const double tablePaint = msSince(paint);
    paint = Clock::now();
    tab->sizeHistory->grab();
    const double chartPaint = msSince(paint);
    // For example, a reset at 40 ms, everything idle at 120 ms, and paints of 5 and 8 ms give
    // table = 45 and all = 133.
    timing.table = std::chrono::duration<double, std::milli>(shown - start).count() + tablePaint;
    timing.all = done + tablePaint + chartPaint;
    return timing;
}

// This is the CPU time of the calling thread only, converted to milliseconds as seconds × 1,000 +
// nanoseconds / 1,000,000.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The comparison alone, on this thread: its processor time does not depend on what else
// the machine runs, its wall time does.
void reportSession(const char* what, const ChangesSession::Request& request, int rounds) {
    // The session here is separate from the window, so only the comparison itself is timed, with
    // no model or painting. The first, untimed view leaves the same request warm for every timed
    // round.
    ChangesSession session;
    session.view(request); // opens the connections and reads the list's roots
    std::vector<double> cpu, wall;
    for (int i = 0; i < rounds; ++i) {
        const double before = threadCpuMs();
        const auto start = Clock::now();
        session.view(request);
        wall.push_back(msSince(start));
        cpu.push_back(threadCpuMs() - before);
    }
    std::printf("%-34s%7.1f  (processor time %.1f)\n", what, median(wall), median(cpu));
}

// rows is the model's row count after the last follow, so it describes the last folder followed.
void report(const char* what, const std::vector<Timing>& runs, std::size_t rows) {
    std::vector<double> table, all;
    for (const Timing& t : runs) {
        table.push_back(t.table);
        all.push_back(t.all);
    }
    std::printf("%-34s%7.1f  (with the history %.1f; %zu rows)\n", what, median(table), median(all),
                rows);
}

} // namespace

int main(int argc, char** argv) {
    // Exactly four arguments are required. A ROUNDS that atoi cannot read gives 0 and is raised to
    // 1 below.
    if (argc != 5) {
        std::fprintf(stderr, "usage: compare_bench ROUNDS OLD.sqlite3 NEW.sqlite3 WORKDIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = std::max(1, std::atoi(argv[1]));
    const std::string oldSnap = argv[2];
    const std::string newSnap = argv[3];
    const std::string work = argv[4];
    fs::remove_all(work);
    const std::string pair = work + "/pair/";
    const std::string many = work + "/many/";
    fs::create_directories(pair);
    fs::create_directories(many);
    // The two given snapshots and the two wide ones made below share one folder, so the window
    // lists all four.
    link(oldSnap, pair + "2026-01-01 00-00-00.sqlite3");
    link(newSnap, pair + "2026-02-01 00-00-00.sqlite3");
    makeWide(pair + "2026-01-02 00-00-00.sqlite3", 100000, false);
    makeWide(pair + "2026-02-02 00-00-00.sqlite3", 100000, true);
    // The names run months 1 to 10 (1 + i/3) and days 1, 10 and 19 (1 + 9 × (i mod 3)). i = 29
    // gives 2025-10-19, the last name, which is the one opened for the history. Even i links the
    // new snapshot and odd i the old.
    for (int i = 0; i < 30; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2025-%02d-%02d 00-00-00.sqlite3", 1 + i / 3,
                      1 + 9 * (i % 3));
        link(i % 2 == 0 ? newSnap : oldSnap, many + name);
    }

    const std::string bigNew = pair + "2026-02-01 00-00-00.sqlite3";
    const std::string wideNew = pair + "2026-02-02 00-00-00.sqlite3";
    const std::vector<std::int64_t> ordinary = ordinaryFolders(bigNew);
    const std::int64_t wide = idOf(wideNew, "wide");
    const std::int64_t narrow = idOf(wideNew, "narrow");
    // Two are needed because the rounds below alternate between ordinary[0] and ordinary[1].
    if (ordinary.size() < 2) {
        std::fprintf(stderr, "compare_bench: no ordinary folders in %s\n", bigNew.c_str());
        return 1;
    }

    {
        TForm1 form(pair, nullptr);
        form.resize(1200, 800);
        form.show();
        openFromList(form, "2026-02-01 00-00-00.sqlite3");
        waitIdle(form.changesTab);
        std::vector<Timing> small;
        for (int i = 0; i < rounds + 2; ++i) {
            // Alternating between two folders makes each follow change folder instead of repeating
            // the one already shown. Rounds 0 and 1 are run but not kept.
            Timing t = follow(form, bigNew, ordinary[static_cast<std::size_t>(i) % 2]);
            if (i >= 2) {
                small.push_back(t); // the first two warm the caches
            }
        }
        report("ordinary folder (ms)", small,
               static_cast<std::size_t>(form.changesTab->model->rowCount()));

        openFromList(form, "2026-02-02 00-00-00.sqlite3");
        waitIdle(form.changesTab);
        std::vector<Timing> large;
        for (int i = 0; i < rounds; ++i) {
            follow(form, wideNew, narrow); // each large one follows a small one
            large.push_back(follow(form, wideNew, wide));
        }
        report("folder of 100,000 children (ms)", large,
               static_cast<std::size_t>(form.changesTab->model->rowCount()));

        // The request compares wide between the older and newer makeWide snapshots, with only
        // those two files in the catalogue.
        ChangesSession::Request request;
        request.openFile = wideNew;
        request.entryId = wide;
        request.catalogue = {pair + "2026-01-02 00-00-00.sqlite3", wideNew};
        reportSession("  its comparison alone (ms)", request, rounds);
        request.openFile = bigNew;
        request.entryId = ordinary[0];
        request.catalogue = {pair + "2026-01-01 00-00-00.sqlite3", bigNew};
        reportSession("  an ordinary one's alone (ms)", request, rounds);
    }
    {
        TForm1 form(many, nullptr);
        form.resize(1200, 800);
        form.show();
        const std::string open = "2025-10-19 00-00-00.sqlite3";
        const std::string openFile = many + open;
        const std::vector<std::int64_t> deep = ordinaryFolders(openFile);
        // This first follow is timed in a fresh window, so it includes reading the list's roots,
        // which later follows in the same window do not pay again.
        const auto coldStart = Clock::now();
        openFromList(form, open);
        waitIdle(form.changesTab);
        const double cold = msSince(coldStart);
        std::vector<double> history;
        for (int i = 0; i < rounds; ++i) {
            history.push_back(follow(form, openFile, deep[static_cast<std::size_t>(i) % 2]).all);
        }
        std::printf("%-34s%7.1f  (%zu points; a fresh window's first, with the list's roots "
                    "read: %.1f)\n",
                    "history over 30 snapshots (ms)", median(history),
                    form.changesTab->sizeHistory->points().size(), cold);
    }
    fs::remove_all(work);
    return 0;
}
