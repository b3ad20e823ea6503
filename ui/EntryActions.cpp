/*
 * Builds the context menu for an entry of a snapshot and runs its actions against the real file
 * system. popup checks the entry once against the snapshot's origin and this machine, and from
 * that check it enables or disables each action and sets its tooltip. A chosen action runs through
 * run(), which hands it to the guard or catches and shows what it throws. Each action calls
 * checkedPath again before touching anything. Paths leave as byte-exact file URLs. qtFileName
 * decides whether a path can also pass through Qt's text file names, and both the clipboard text
 * and the trash depend on that.
 */
#include "ui/EntryActions.h"

#include "browse/Formats.h"
#include "platform/Error.h"
#include "platform/MachineName.h"
#include "platform/TextFormat.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

namespace tarnwick {

namespace {

// Capitalises only the first character of a refusal reason so it reads as a sentence. An empty
// reason stays empty.
QString sentence(const std::string& reason) {
    QString text = fromBytes(reason);
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

// A path for a message: its control characters and bytes that are not text escaped, so
// that a name holding a line break cannot pass for two lines.
QString shownPath(const std::string& path) {
    return fromBytes(terminalSafe(path));
}

// "/home/a/b.txt" gives "/home/a". "/home" (slash at 0) and a path with no slash both give "/".
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Cancel is the default button, so Enter does not trash. The result is true only when the trash
// button itself was clicked, and any other way of closing gives false.
bool askWithMessageBox(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Move to Trash"), question,
                    QMessageBox::NoButton, parent);
    QPushButton* trash = box.addButton(QStringLiteral("Move to Trash"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.exec();
    return box.clickedButton() == trash;
}

} // namespace

// Every byte outside letters, digits, "-._~" and "/" is written as %XX from its two nibbles. A
// space gives "%20", and byte 0xE9 gives "%E9" (0xE9>>4 = 14 is 'E', 0xE9&15 = 9). StrictMode
// makes fromEncoded take these escapes as they stand.
QUrl fileUrlOf(const std::string& path) {
    static const char* const hex = "0123456789ABCDEF";
    QByteArray encoded("file://");
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            encoded.append(c);
        } else {
            encoded.append('%').append(hex[byte >> 4]).append(hex[byte & 15]);
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

// Decodes with Qt's local file-name encoding and encodes again. When a byte is not valid there, it
// does not come back the same, and the path is refused.
std::optional<QString> qtFileName(const std::string& path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) != bytes) {
        return std::nullopt;
    }
    return name;
}

// The menu's parent is window. Confirmation defaults to askWithMessageBox and opening defaults to
// the desktop services, and the setters replace both.
EntryActions::EntryActions(QWidget* window, Guard guard)
    : QObject(window), window_(window), guard_(std::move(guard)), confirm_(askWithMessageBox),
      open_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

// menu_ is a QPointer. If the window already deleted its child menu, the pointer is null and the
// delete does nothing.
EntryActions::~EntryActions() {
    delete menu_;
}

void EntryActions::setSnapshot(SnapshotOrigin origin) {
    origin_ = std::move(origin);
}

// Gives the kind's question, the escaped path and the recorded size, each separated by a blank
// line.
QString EntryActions::trashQuestion(const std::string& path, EntryKind kind, std::int64_t size) {
    const QString what = kind == EntryKind::Folder
                             ? QStringLiteral("Move this folder and everything in it to the trash?")
                             : QStringLiteral("Move this file to the trash?");
    return QStringLiteral("%1\n\n%2\n\n%3 when scanned.")
        .arg(what, shownPath(path), QString::fromStdString(humanSize(size)));
}

// entry copies origin_ now, so a later setSnapshot does not change what an open menu acts on. The
// menu is made once and cleared on each call.
void EntryActions::popup(const std::vector<std::string>& relativePath, EntryKind kind,
                         std::int64_t size, QPoint globalPos) {
    const Entry entry{origin_, relativePath, kind, size};
    const EntryCheck check =
        checkEntry(origin_, relativePath, kind == EntryKind::Folder, machineName());
    if (!menu_) {
        menu_ = new QMenu(window_);
        menu_->setObjectName(QStringLiteral("EntryActions"));
        menu_->setToolTipsVisible(true);
    }
    menu_->clear();
    // A refusal of the whole entry overrides an action's own reason. An action's own reason
    // applies only when the entry itself is allowed.
    const QString refusal = sentence(check.refusal);
    auto add = [&](const QString& text, const char* name, void (EntryActions::*act)(const Entry&),
                   const QString& ownRefusal = QString()) {
        QAction* action = menu_->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        const QString why = refusal.isEmpty() ? ownRefusal : refusal;
        action->setEnabled(why.isEmpty());
        // The reason may quote the snapshot (a machine's name): shown as the text it is.
        action->setToolTip(plainToolTip(displayText(why, 1024)));
        // The lambda copies entry and the member pointer, so it still holds them when triggered
        // after popup returned.
        connect(action, &QAction::triggered, this,
                [this, entry, act] { run([&] { (this->*act)(entry); }); });
        return action;
    };
    add(QStringLiteral("&Open"), "open", &EntryActions::open);
    add(QStringLiteral("Open containing &folder"), "openFolder", &EntryActions::openFolder);
    QAction* copy = add(QStringLiteral("&Copy path"), "copyPath", &EntryActions::copyPath);
    // A path that is not text can still be opened and copied (as a URL), but it cannot be moved to
    // the trash.
    const bool asText = check.allowed() && qtFileName(check.path).has_value();
    if (check.allowed() && !asText) {
        copy->setToolTip(QStringLiteral("The name is not valid text: copied as a file address "
                                        "with its bytes %-escaped"));
    }
    menu_->addSeparator();
    add(QStringLiteral("Move to &Trash"), "moveToTrash", &EntryActions::moveToTrash,
        asText || !check.allowed()
            ? QString()
            : QStringLiteral("Its name holds bytes that are not text here, which the trash "
                             "cannot take without changing them"));
    if (!check.allowed()) {
        // The reason in words where a keyboard user sees it too.
        menu_->addSeparator();
        QString line = displayText(refusal, 200);
        // "&" is doubled so the reason shows literally instead of marking a shortcut key.
        menu_->addAction(line.replace(QLatin1Char('&'), QStringLiteral("&&")))->setEnabled(false);
    }
    menu_->popup(globalPos);
}

// With a guard, the guard alone deals with failures. Without one, an std::exception becomes a
// critical box over window.
void EntryActions::run(const std::function<void()>& action) {
    if (guard_) {
        guard_(action);
        return;
    }
    try {
        action();
    } catch (const std::exception& e) {
        QMessageBox::critical(window_, QString(), QString::fromUtf8(e.what()));
    }
}

std::string EntryActions::checkedPath(const Entry& entry) const {
    const EntryCheck check =
        checkEntry(entry.origin, entry.names, entry.kind == EntryKind::Folder, machineName());
    if (!check.allowed()) {
        // An empty path in the check gives the message "The entry: <reason>".
        const std::string what = check.path.empty() ? std::string("The entry") : check.path;
        throw Error(terminalSafe(what) + ": " + check.refusal);
    }
    return check.path;
}

void EntryActions::open(const Entry& entry) {
    const std::string path = checkedPath(entry);
    // The opener returning false, with no application taking the URL, becomes an Error for run()
    // to show.
    if (!open_(fileUrlOf(path))) {
        throw Error("No application could open " + terminalSafe(path));
    }
}

void EntryActions::openFolder(const Entry& entry) {
    // The parent is taken from the freshly checked path, so it is the entry's current folder.
    const std::string folder = parentOf(checkedPath(entry));
    if (!open_(fileUrlOf(folder))) {
        throw Error("No application could open " + terminalSafe(folder));
    }
}

void EntryActions::copyPath(const Entry& entry) {
    const std::string path = checkedPath(entry);
    const QUrl url = fileUrlOf(path);
    // The clipboard takes ownership of data. Its URL keeps every byte, while its text is the plain
    // name where possible.
    auto* data = new QMimeData;
    data->setUrls({url});
    // A name that is not text cannot be pasted as one: its address keeps every byte.
    const std::optional<QString> name = qtFileName(path);
    data->setText(name ? *name : QString::fromLatin1(url.toEncoded()));
    QApplication::clipboard()->setMimeData(data);
}

void EntryActions::moveToTrash(const Entry& entry) {
    std::string path = checkedPath(entry);
    // Refused before asking, so the user is never asked about a move that cannot happen.
    if (!qtFileName(path)) {
        throw Error(terminalSafe(path) +
                    ": its name holds bytes that are not text here, which the trash cannot take "
                    "without changing them");
    }
    if (!confirm_(window_, trashQuestion(path, entry.kind, entry.size))) {
        return;
    }
    // The question may have stood open for a while.
    path = checkedPath(entry);
    const std::optional<QString> name = qtFileName(path);
    // Where the home trash's folder is missing, Qt moves the file into "files" below the
    // working folder and calls it done: the folder is made first, as the desktop would.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) {
        throw Error("Could not move " + terminalSafe(path) +
                    " to the trash: there is no folder for it (" +
                    QFile::encodeName(data).toStdString() + ")");
    }
    // After a successful move QFile renames itself to where the item went.
    QFile file(*name);
    if (!file.moveToTrash()) {
        throw Error("Could not move " + terminalSafe(path) +
                    " to the trash: " + file.errorString().toStdString());
    }
    // A relative name there means the item landed below the working folder instead of the trash,
    // and this is reported as an error.
    if (!QDir::isAbsolutePath(file.fileName())) {
        throw Error(
            "Moved " + terminalSafe(path) + " to " +
            terminalSafe(QFile::encodeName(QDir::current().absoluteFilePath(file.fileName()))
                             .toStdString()) +
            " instead of the trash");
    }
    // Called only after the move succeeded into an absolute location.
    if (onTrashed) {
        onTrashed(entry.names);
    }
}

} // namespace tarnwick
