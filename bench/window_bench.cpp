// The longest gap between two turns of the window's event loop during a scan driven through
// the Scan button. Prints the figures; asserts nothing.
#include "platform/FileSystem.h"
#include "scan/SnapshotFile.h"
#include "ui/Dialogs.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace tarnwick;

namespace {

// Answers every folder pick with the tree named on the command line, so the Scan button starts a
// scan without a dialog. Messages and errors are printed to stderr instead of being shown.
class PickTree : public Dialogs {
public:
    explicit PickTree(QString tree) : tree_(std::move(tree)) {}
    std::optional<QString> pickFolder(QWidget*) override { return tree_; }
    void message(QWidget*, const QString&, const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void error(QWidget*, const QString&, const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }

private:
    QString tree_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench TREE\n");
        return 2;
    }
    const std::string dir =
        (std::filesystem::temp_directory_path() / "tarnwick-window-bench").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The template file is placed in the window's folder before the window is built.
    copyFileNoOverwrite(programFolder() + kTemplateFileName, dir + "/" + kTemplateFileName);

    TForm1 form(dir + "/", std::make_unique<PickTree>(QString::fromLocal8Bit(argv[1])));
    form.show();
    QApplication::processEvents();

    // A zero-interval timer fires once per turn of the event loop.
    std::vector<qint64> turns;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { turns.push_back(clock.nsecsElapsed()); });
    tick.start();
    QElapsedTimer scan;
    scan.start();
    // The stamps taken just before and just after the click bound the first and last gaps. The
    // tick can only fire while the click itself turns the event loop, so each gap is a stretch in
    // which the loop did not turn.
    turns.push_back(clock.nsecsElapsed());
    form.Button1->click();
    turns.push_back(clock.nsecsElapsed());
    const double seconds = scan.nsecsElapsed() / 1e9;
    tick.stop();

    std::vector<double> gaps;
    for (size_t i = 1; i < turns.size(); ++i) {
        gaps.push_back((turns[i] - turns[i - 1]) / 1e6);
    }
    std::sort(gaps.begin(), gaps.end());
    // The quantile is taken by nearest rank below, at index q × (n − 1) truncated. For example,
    // with 201 gaps p99 is index 198. There are always at least two stamps, so gaps is never
    // empty.
    auto at = [&](double q) { return gaps[static_cast<size_t>(q * (gaps.size() - 1))]; };
    std::printf("tree                         %s\n", argv[1]);
    std::printf("rows written                 %d\n", form.lastScan().lastId);
    std::printf("scan in the window (s)       %.2f\n", seconds);
    std::printf("event-loop turns             %zu\n", gaps.size());
    std::printf("gap median / p99 / max (ms)  %.1f / %.1f / %.1f\n", at(0.5), at(0.99),
                gaps.back());
    std::filesystem::remove_all(dir);
    return 0;
}
