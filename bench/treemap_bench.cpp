// The treemap tab in the real window (offscreen): time from showing a snapshot's root until
// its map is painted, read on the map's own thread and, as after a scan in the window, in
// slices through the window's connection; the re-layout after a resize; and the longest gap
// between two turns of the event loop meanwhile. Prints medians and maxima; asserts nothing.
#include "browse/TreemapWidget.h"
#include "ui/TreemapTab.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

struct Run {
    double ms = 0;     // until the map is painted
    double maxGap = 0; // longest gap between event-loop turns meanwhile
};

// Starts something that ends in a new map, turns the event loop until the map is ready,
// paints it, and times the whole.
Run timeMap(TreemapWidget* map, const std::function<void()>& start) {
    bool ready = false;
    const auto connection = QObject::connect(map, &TreemapWidget::mapReady, [&] { ready = true; });
    // A short timer wakes the loop, so that every turn is seen without spinning.
    QTimer tick;
    tick.setInterval(2);
    tick.start();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    Run run;
    start();
    while (!ready || map->isLoading()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 now = clock.nsecsElapsed();
        run.maxGap = std::max(run.maxGap, (now - last) / 1e6);
        last = now;
        if (clock.elapsed() > 60000) {
            std::fprintf(stderr, "no map after 60 s\n");
            std::exit(1);
        }
    }
    map->repaint();
    run.ms = clock.nsecsElapsed() / 1e6;
    run.maxGap = std::max(run.maxGap, (clock.nsecsElapsed() - last) / 1e6);
    QObject::disconnect(connection);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, const std::vector<Run>& runs) {
    std::vector<double> ms, gaps;
    for (const Run& r : runs) {
        ms.push_back(r.ms);
        gaps.push_back(r.maxGap);
    }
    std::printf("%-40s %7.1f  (min %.1f, max %.1f; longest loop gap %.1f)\n", what, median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                *std::max_element(gaps.begin(), gaps.end()));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: treemap_bench ROUNDS SNAPSHOT...\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    std::printf("window 1200 x 860; milliseconds, median of %d rounds\n", rounds);
    for (int arg = 2; arg < argc; ++arg) {
        const fs::path snapshot = fs::absolute(argv[arg]);
        const fs::path dir = fs::temp_directory_path() / "tarnwick-treemap-bench";
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_symlink(snapshot, dir / "a.sqlite3");

        TForm1 form(dir.string() + "/", nullptr);
        form.resize(1200, 860);
        form.Splitter2->setSizes({180, 640});
        form.show();
        form.PageControl1->setCurrentWidget(form.TreemapSheet);
        TreemapWidget* map = form.Treemap;
        // The first map also pays for the page cache and the fonts.
        timeMap(map, [&] { form.ShowFolder(true, 1); });
        const TreemapTree* tree = map->tree();
        std::printf("\n%s: %zu entries, %zu tiles drawn, map %d x %d\n", snapshot.c_str(),
                    tree != nullptr ? tree->size() : 0,
                    map->layout() != nullptr ? map->layout()->tiles.size() : 0,
                    map->canvasRect().width(), map->canvasRect().height());

        std::vector<Run> threaded, sliced, resized;
        for (int i = 0; i < rounds; ++i) {
            threaded.push_back(timeMap(map, [&] { form.ShowFolder(true, 1); }));
        }
        for (int i = 0; i < rounds; ++i) {
            // Each size differs from the last, so that every resize lays the map out anew.
            const int width = i % 2 == 0 ? 1100 : 1200;
            resized.push_back(timeMap(map, [&] { form.resize(width, 860); }));
        }
        if (form.width() != 1200) {
            timeMap(map, [&] { form.resize(1200, 860); });
        }
        map->setThreadedReading(false);
        for (int i = 0; i < rounds; ++i) {
            sliced.push_back(timeMap(map, [&] { form.ShowFolder(true, 1); }));
        }
        map->setThreadedReading(true);
        report("root on screen, read on the map's thread", threaded);
        report("root on screen, read in slices", sliced);
        report("re-layout after a resize", resized);
        fs::remove_all(dir);
    }
    return 0;
}
