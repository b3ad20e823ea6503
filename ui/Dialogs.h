#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace tarnwick {

enum class ConfirmAnswer { Ok, Abort, Closed };

// Every modal question and message the window puts to the user; tests replace it.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The scan's folder picker: folders only; nothing when cancelled.
    virtual std::optional<QString> pickFolder(QWidget* parent);
    // A snapshot file anywhere, starting in folder; nothing when cancelled.
    virtual std::optional<QString> pickSnapshot(QWidget* parent, const QString& folder);
    // A plain message with one OK button.
    virtual void message(QWidget* parent, const QString& caption, const QString& text);
    // The error box: error icon, one OK button.
    virtual void error(QWidget* parent, const QString& caption, const QString& text);
    // A confirmation with OK (the default) and Abort.
    virtual ConfirmAnswer confirm(QWidget* parent, const QString& text);
};

// Lets no folder picker write or read a settings file, so that it remembers nothing.
void keepNoPickerSettings();

// The error box's text: a period is added when the last character's code is above the
// period's own (46), so "Failed?" becomes "Failed?." and "Done." stays as it is.
QString errorBoxText(const QString& message);

// The program file's name without its folder, cut at its first period, every character
// after the first in lower case: "MyTool.exe" gives "Mytool".
QString applicationTitleFor(const QString& programFile);

} // namespace tarnwick
