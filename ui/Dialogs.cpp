/*
 * Wraps the window's modal dialogs and two text helpers. The pickers return nothing when the user
 * cancels. The boxes block until they are closed. Each picker first points the settings path away
 * so that it keeps no history.
 */
#include "ui/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace tarnwick {

void keepNoPickerSettings() {
    // Qt's file dialog keeps its history, last folder and view in the user's settings file
    // ("QtProject"). This program keeps no settings: that file goes where none can be made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

// The dialog starts in the home folder. Symlinks are not resolved, so a chosen link comes back as
// the link's own path.
std::optional<QString> Dialogs::pickFolder(QWidget* parent) {
    keepNoPickerSettings();
    QString folder = QFileDialog::getExistingDirectory(
        parent, QStringLiteral("Select Path to be scanned"), QDir::homePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks | QFileDialog::ReadOnly);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

// Both suffix cases are listed so that a case-sensitive filter still matches, and the second
// filter lets any file be chosen.
std::optional<QString> Dialogs::pickSnapshot(QWidget* parent, const QString& folder) {
    keepNoPickerSettings();
    QString file = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Open a snapshot"), folder,
        QStringLiteral("Snapshots (*.sqlite3 *.SQLITE3);;All files (*)"), nullptr,
        QFileDialog::ReadOnly);
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file;
}

void Dialogs::message(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void Dialogs::error(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

// With no escape button, Escape or closing the box leaves clickedButton null, and that case comes
// back as Closed.
ConfirmAnswer Dialogs::confirm(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                    QMessageBox::Ok | QMessageBox::Abort, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    int answer = box.exec();
    if (box.clickedButton() == box.button(QMessageBox::Ok)) {
        return ConfirmAnswer::Ok;
    }
    if (box.clickedButton() == box.button(QMessageBox::Abort)) {
        return ConfirmAnswer::Abort;
    }
    static_cast<void>(answer);
    return ConfirmAnswer::Closed;
}

// A message ending in "!" (code 33) is below 46, so it is returned unchanged, and so is an empty
// message.
QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + u'.';
    }
    return message;
}

// With no slash, lastIndexOf gives -1 and mid(0) keeps the whole string. The first character keeps
// its case: "du" stays "du", and ".hidden" cuts to an empty name.
QString applicationTitleFor(const QString& programFile) {
    QString name = programFile.mid(programFile.lastIndexOf(u'/') + 1);
    qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) {
        name.truncate(dot);
    }
    if (name.size() > 1) {
        name = name.left(1) + name.mid(1).toLower();
    }
    return name;
}

} // namespace tarnwick
