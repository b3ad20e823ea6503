// Tarnwick: program start.
#include "platform/DataFolder.h"
#include "platform/Error.h"
#include "platform/Limits.h"
#include "ui/Dialogs.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <string>

namespace {

// An exception that escapes an event handler is shown in the error box; the loop goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            report(QString::fromUtf8(e.what()));
        } catch (...) {
            report(QStringLiteral("Unknown error"));
        }
        return false;
    }

    static void report(const QString& message) {
        tarnwick::Dialogs().error(QApplication::activeWindow(),
                                  tarnwick::applicationTitleFor(applicationFilePath()),
                                  tarnwick::errorBoxText(message));
    }
};

} // namespace

int main(int argc, char** argv) {
    // One argument at most, a snapshot to open. Qt gets only the program's name: its own
    // options (-stylesheet FILE, -reverse, -qwindowtitle, ...) take no effect.
    if (argc > 2) {
        std::fputs("Usage: tarnwick [FILE]\n", stderr);
        return 2;
    }
    const std::string openAtStart = argc == 2 ? std::string(argv[1]) : std::string();
    char noName[] = "";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : noName, nullptr};
    int qtArgc = 1;
    Application app(qtArgc, qtArgv);
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
    tarnwick::raiseOpenFileLimit();

    tarnwick::SnapshotPlace place;
    try {
        place = tarnwick::snapshotPlaceFor(TARNWICK_SHARE_FROM_PROGRAM);
        tarnwick::createFolders(place.folder);
    } catch (const std::exception& e) {
        Application::report(QString::fromUtf8(e.what()));
        return 1;
    }
    tarnwick::TForm1 Form1(place.folder, place.templatePath, std::make_unique<tarnwick::Dialogs>(),
                           openAtStart);
    Form1.show();
    QApplication::exec();
    return 0;
}
