// Time to show a folder: the two queries, the grid's rows and the three pies loaded, and
// the grid and the shown pie painted offscreen. Also the start to the root of a large
// snapshot. Prints medians; asserts nothing.
#include "platform/FileSystem.h"
#include "scan/ScanSession.h"
#include "scan/SnapshotFile.h"
#include "store/Connection.h"
#include "store/SnapshotStatements.h"
#include "store/SnapshotWriter.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

// A snapshot whose root holds folder 2 with `wide` files and folder 3 with `narrow`, then
// `filler` more rows spread over small folders.
void makeSnapshot(const std::string& templatePath, const std::string& path, int wide, int narrow,
                  int filler) {
    ScanSession session;
    session.create(templatePath, path);
    SnapshotWriter writer(session.connection(), session.insert(), session.update());
    std::int32_t id = 0;
    auto add = [&](std::int32_t parent, const std::string& name, std::int64_t size) {
        writer.insertEntry(EntryRow{++id, parent, name, 1, size, true, 1714979289});
        if (id % 10000 == 0) {
            writer.checkpoint();
        }
        return id;
    };
    add(0, "/bench", 0);
    std::int32_t wideId = add(1, "/bench/wide", 4096);
    std::int32_t narrowId = add(1, "/bench/narrow", 4096);
    for (int i = 0; i < wide; ++i) {
        add(wideId, "file-" + std::to_string(i) + ".dat", 1000 + (i * 7919) % 100000);
    }
    for (int i = 0; i < narrow; ++i) {
        add(narrowId, "file-" + std::to_string(i) + ".dat", 1000 + (i * 7919) % 100000);
    }
    std::int32_t folder = 0;
    for (int i = 0; i < filler; ++i) {
        if (i % 100 == 0) {
            folder = add(1, "/bench/f" + std::to_string(i), 4096);
        } else {
            add(folder, "x" + std::to_string(i), i);
        }
    }
    writer.updateTotals(FolderTotalsRow{wideId, 50000LL * wide, 0, wide, 0});
    writer.updateTotals(FolderTotalsRow{narrowId, 50000LL * narrow, 0, narrow, 0});
    writer.finish();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Parts {
    double show = 0, grid = 0, chart = 0;
    double total() const { return show + grid + chart; }
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Parts showMs(TForm1& form, std::int64_t id) {
    Parts parts;
    auto start = Clock::now();
    form.ShowFolder(true, id);
    parts.show = msSince(start);
    start = Clock::now();
    form.cxGrid1->grab();
    parts.grid = msSince(start);
    start = Clock::now();
    form.DBChart1->grab();
    parts.chart = msSince(start);
    return parts;
}

// Medians of the total and of each part.
void report(const char* what, const std::vector<Parts>& runs) {
    auto med = [&](auto field) {
        std::vector<double> v;
        for (const Parts& p : runs) {
            v.push_back(field(p));
        }
        return median(v);
    };
    std::printf(
        "%-28s%.1f  (query and load %.1f, grid %.1f, pie %.1f)\n", what,
        med([](const Parts& p) { return p.total(); }), med([](const Parts& p) { return p.show; }),
        med([](const Parts& p) { return p.grid; }), med([](const Parts& p) { return p.chart; }));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    const int large = argc > 2 ? std::atoi(argv[2]) : 1000000;

    const std::string dir =
        (std::filesystem::temp_directory_path() / "tarnwick-browse-bench").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string templatePath = programFolder() + kTemplateFileName;
    makeSnapshot(templatePath, dir + "/a.sqlite3", 100000, 1000, std::max(0, large - 101003));

    // Start: window built, the list read, the first snapshot opened at its root and painted.
    std::vector<double> starts;
    for (int i = 0; i < std::max(3, rounds / 3); ++i) {
        auto start = Clock::now();
        TForm1 form(dir + "/", nullptr);
        form.show();
        form.grab();
        starts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    TForm1 form(dir + "/", nullptr);
    form.resize(1200, 800);
    form.show();
    QApplication::processEvents();
    std::vector<Parts> wide, narrow;
    // Warm up first: the first shows also pay for the allocator and font caches.
    for (int i = 0; i < 3; ++i) {
        showMs(form, 2);
        showMs(form, 3);
    }
    // Each show follows one of the 1,000-children folder, so that neither pays for letting
    // go of 100,000 rows; that cost is measured on its own.
    std::vector<Parts> afterWide;
    for (int i = 0; i < rounds; ++i) {
        showMs(form, 3);
        wide.push_back(showMs(form, 2));
        afterWide.push_back(showMs(form, 3));
        narrow.push_back(showMs(form, 3));
    }
    std::printf("rows in snapshot            %d\n", std::max(large, 101003));
    std::printf("start to root shown (ms)    %.1f\n", median(starts));
    report("show 100,000 children (ms)", wide);
    report("show 1,000 children (ms)", narrow);
    report("  the same, after 100,000 (ms)", afterWide);
    std::filesystem::remove_all(dir);
    return 0;
}
