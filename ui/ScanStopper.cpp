/*
 * Turns the window's Scan button and Escape key into a stop control while one scan runs. begin()
 * resets the token and relabels the button, stop() asks that token to stop whichever input calls
 * it, and end() disables Escape and puts the label back.
 */
#include "ui/ScanStopper.h"

#include <QPushButton>
#include <QShortcut>

namespace tarnwick {

ScanStopper::ScanStopper(QPushButton* button, QWidget* window)
    : QObject(window), button_(button),
      escape_(new QShortcut(QKeySequence(Qt::Key_Escape), window)) {
    control_.stop = &token_;
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, &ScanStopper::stop);
}

void ScanStopper::begin() {
    token_.reset();
    active_ = true;
    // Saved here so that end() restores whatever label the button had rather than a fixed text.
    idleText_ = button_->text();
    button_->setText(QStringLiteral("Stop scan"));
    button_->setEnabled(true);
    escape_->setEnabled(true);
}

void ScanStopper::end() {
    if (!active_) {
        return;
    }
    active_ = false;
    escape_->setEnabled(false);
    button_->setText(idleText_);
    button_->setEnabled(true);
}

void ScanStopper::stop() {
    if (active_) {
        token_.requestStop();
    }
}

QString ScanStopper::stoppedText(const QString& name) {
    return QStringLiteral("Scan stopped: %1 holds what was read until then").arg(name);
}

} // namespace tarnwick
