// The Files page in the real window (offscreen): time from showing a snapshot's root until
// its largest files are on screen, and the longest gap between two turns of the event loop
// while a name is typed into the filter key by key. Prints medians and maxima; asserts
// nothing.
#include "browse/FilesModel.h"
#include "ui/FilesTab.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

struct Run {
    double ms = 0;     // until the results are painted
    double cpuMs = 0;  // processor time of the whole process meanwhile (every thread)
    double maxGap = 0; // longest gap between event-loop turns meanwhile
};

double processCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Turns the event loop until done() holds, timing the whole and the longest gap.
Run turnUntil(const std::function<bool()>& done, const std::function<void()>& start,
              QWidget* paint) {
    QTimer tick; // a short timer wakes the loop, so that every turn is seen without spinning
    tick.setInterval(2);
    tick.start();
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = processCpuMs();
    qint64 last = 0;
    Run run;
    start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 now = clock.nsecsElapsed();
        run.maxGap = std::max(run.maxGap, (now - last) / 1e6);
        last = now;
        if (clock.elapsed() > 60000) {
            std::fprintf(stderr, "no result after 60 s\n");
            std::exit(1);
        }
    }
    paint->repaint();
    run.ms = clock.nsecsElapsed() / 1e6;
    run.cpuMs = processCpuMs() - cpuBefore;
    run.maxGap = std::max(run.maxGap, (clock.nsecsElapsed() - last) / 1e6);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, const std::vector<Run>& runs) {
    std::vector<double> ms, cpu, gaps;
    for (const Run& r : runs) {
        ms.push_back(r.ms);
        cpu.push_back(r.cpuMs);
        gaps.push_back(r.maxGap);
    }
    std::printf("%-48s CPU %7.1f  wall %7.1f  (wall min %.1f, max %.1f; longest loop gap %.1f)\n",
                what, median(cpu), median(ms), *std::min_element(ms.begin(), ms.end()),
                *std::max_element(ms.begin(), ms.end()),
                *std::max_element(gaps.begin(), gaps.end()));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: files_bench ROUNDS SNAPSHOT TEXT\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    const fs::path snapshot = fs::absolute(argv[2]);
    const QString typed = QString::fromLocal8Bit(argv[3]);
    const fs::path dir = fs::temp_directory_path() / "tarnwick-files-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_symlink(snapshot, dir / "a.sqlite3");

    TForm1 form(dir.string() + "/", nullptr);
    form.resize(1200, 860);
    form.show();
    form.PageControl1->setCurrentWidget(form.filesTab);
    FilesTab* tab = form.filesTab;
    QWidget* table = tab->table;
    auto settled = [&] { return !tab->busy() && tab->model->rowCount() > 0; };
    turnUntil(
        settled, [&] { form.ShowFolder(true, form.CurrentID()); }, table);
    const std::int64_t root = form.CurrentID();
    // A child folder to go to between rounds, so that each round reads the root anew.
    const std::int64_t child = tab->model->entry(0)->folderId;
    std::printf("milliseconds, median of %d rounds; %s\n", rounds, snapshot.c_str());

    std::vector<Run> first, typing;
    for (int i = 0; i < rounds; ++i) {
        turnUntil([&] { return !tab->busy(); }, [&] { form.ShowFolder(true, child); }, table);
        first.push_back(turnUntil(
            settled, [&] { form.ShowFolder(true, root); }, table));
    }
    for (int i = 0; i < rounds; ++i) {
        // Key by key, 60 ms apart (a quick typist), then the filter cleared; until the last
        // result is on screen.
        // The keys come from a timer, so that the loop's gaps are measured while they do.
        QTimer keys;
        keys.setInterval(60);
        int next = 0;
        QObject::connect(&keys, &QTimer::timeout, [&] {
            if (next < typed.size()) {
                QTest::keyClicks(tab->nameFilter, QString(typed[next]));
            } else {
                tab->nameFilter->clear();
                keys.stop();
            }
            ++next;
        });
        typing.push_back(turnUntil([&] { return next > typed.size() && !tab->busy(); },
                                   [&] { keys.start(); }, table));
    }
    report("root's largest files on screen", first);
    report("typing a name into the filter, then clearing it", typing);
    fs::remove_all(dir);
    return 0;
}
