/*
 * Shows a scan's progress as a bar, a line of figures and the folder being read. begin resets the
 * widget and shows it. show redraws at most once per interval while running, and end hides the
 * widget and turns later show calls into no-ops. The percentage and the time left come from
 * estimateScan, measured against the optional baseline; without a baseline the bar only signals
 * activity. The folder path is elided in the middle, again after each resize.
 */
#include "ui/ScanProgress.h"

#include "browse/Formats.h"
#include "compare/ComparisonCaveats.h"
#include "platform/TextFormat.h"
#include "store/SnapshotInfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <cmath>

namespace tarnwick {

namespace {

// Redraws are throttled to this interval, so frequent yield points cost little drawing.
constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr int kBarWidth = 180;

} // namespace

ScanProgress::ScanProgress(QWidget* parent)
    : QWidget(parent), bar_(new QProgressBar(this)), figures_(new QLabel(this)),
      folder_(new QLabel(this)) {
    setObjectName(QStringLiteral("ScanProgress"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(8);
    bar_->setObjectName(QStringLiteral("ScanProgressBar"));
    bar_->setFixedWidth(kBarWidth);
    bar_->setTextVisible(true);
    figures_->setObjectName(QStringLiteral("ScanProgressFigures"));
    figures_->setTextFormat(Qt::PlainText);
    folder_->setObjectName(QStringLiteral("ScanProgressFolder"));
    folder_->setTextFormat(Qt::PlainText);
    folder_->setMinimumWidth(0);
    // An Ignored width lets a long path take no extra room; it is elided to whatever width the
    // layout gives.
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(bar_);
    layout->addWidget(figures_);
    layout->addWidget(folder_, 1);
    setVisible(false);
}

void ScanProgress::begin(std::optional<ScanBaseline> baseline) {
    baseline_ = baseline;
    start_ = std::chrono::steady_clock::now();
    // With drawn_ false, the first show after begin always draws, whatever time has passed.
    drawn_ = false;
    running_ = true;
    folderText_.clear();
    figures_->clear();
    folder_->clear();
    folder_->setToolTip(QString());
    if (baseline_) {
        bar_->setRange(0, 100);
        bar_->setValue(0);
        bar_->setFormat(QStringLiteral("%p %"));
    } else {
        // Nothing to measure against: a bar that moves without claiming how far.
        bar_->setRange(0, 0);
        bar_->setFormat(QString());
    }
    setVisible(true);
}

void ScanProgress::show(const ScanCounters& counters, std::string_view folder) {
    if (!running_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // For example, calls at 0, 40 and 120 ms after the first draw: the first draws, the second is
    // skipped and the third draws.
    if (drawn_ && now - lastDrawn_ < kRedrawInterval) {
        return;
    }
    drawn_ = true;
    lastDrawn_ = now;
    ScanSoFar soFar;
    // Each count is read as an unsigned 32-bit value and summed in 64 bits, so two counts near
    // four billion do not wrap.
    soFar.entries = static_cast<std::int64_t>(static_cast<std::uint32_t>(counters.dirs)) +
                    static_cast<std::uint32_t>(counters.files);
    soFar.bytes = counters.bytes;
    soFar.elapsed = std::chrono::duration<double>(now - start_).count();
    const ScanEstimate estimate = estimateScan(baseline_, soFar);
    QString figures =
        QStringLiteral("%1 %2 \u00b7 %3")
            .arg(QString::fromStdString(groupedCount(soFar.entries)),
                 soFar.entries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"),
                 QString::fromStdString(humanSize(soFar.bytes)));
    if (estimate.entriesPerSecond > 0) {
        figures += QStringLiteral(" \u00b7 %1/s")
                       .arg(QString::fromStdString(
                           groupedCount(static_cast<std::int64_t>(estimate.entriesPerSecond))));
    }
    figures_->setText(figures);
    // With no percent in the estimate, the bar keeps its last value and format.
    if (estimate.percent) {
        bar_->setValue(*estimate.percent);
        QString format = QStringLiteral("%p %");
        if (estimate.secondsLeft) {
            const auto seconds = static_cast<std::int64_t>(
                std::ceil(std::min(std::max(*estimate.secondsLeft, 0.0), 1.0e12)));
            format += QStringLiteral(" \u00b7 %1 left")
                          .arg(QString::fromStdString(durationText(seconds)));
        }
        bar_->setFormat(format);
    }
    const QString text = fromBytes(folder);
    // The label is re-elided only when the folder changes; resizes are handled by resizeEvent.
    if (text != folderText_) {
        folderText_ = text;
        folder_->setToolTip(folderText_);
        showFolder();
    }
}

void ScanProgress::end() {
    // Clearing running_ makes any show call that comes after end return at once.
    running_ = false;
    setVisible(false);
}

void ScanProgress::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showFolder();
}

void ScanProgress::showFolder() {
    // The text is elided to the label's current width, so each resize must redo it.
    folder_->setText(
        folder_->fontMetrics().elidedText(folderText_, Qt::ElideMiddle, folder_->width()));
}

} // namespace tarnwick
