/*
 * Answers tooltip requests on the snapshot list's viewport with each snapshot's own description,
 * read again on every hover. infoFor() chooses where to read, toolTipFor() turns the text into
 * escaped rich text, and eventFilter() maps the hovered item to its path.
 */
#include "ui/SnapshotInfoTips.h"

#include "store/Connection.h"
#include "store/SnapshotInfo.h"
#include "ui/SnapshotList.h"

#include <QHelpEvent>
#include <QToolTip>

namespace tarnwick {

SnapshotInfoTips::SnapshotInfoTips(SnapshotList* list, Connection& connection)
    : QObject(list), list_(list), viewport_(list->viewport()), connection_(connection) {
    viewport_->installEventFilter(this);
}

SnapshotInfo SnapshotInfoTips::infoFor(const std::string& path) const {
    // The paths are compared as text, so only the exact path string that the connection holds is
    // read through it.
    if (connection_.connected() && connection_.database() == path) {
        return readSnapshotInfo(connection_);
    }
    return readSnapshotInfo(path);
}

QString SnapshotInfoTips::toolTipFor(const std::string& path) const {
    const std::string text = describeSnapshot(infoFor(path));
    if (text.empty()) {
        return QString();
    }
    // Names come from the file: shown as they are, never as markup.
    const QString plain = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // white-space:pre keeps the description's spacing, and newlines become <br> only after
    // escaping, so the breaks survive as markup.
    return QStringLiteral("<p style='white-space:pre'>") +
           plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

QString SnapshotInfoTips::chartTitle(const QString& name, const std::string& path) const {
    const SnapshotInfo info = infoFor(path);
    // A missing completeness value leaves the title plain; only an explicit false adds the mark.
    if (info.complete && !*info.complete) {
        return name + QStringLiteral(" (incomplete)");
    }
    return name;
}

bool SnapshotInfoTips::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewport_ || event->type() != QEvent::ToolTip) {
        return QObject::eventFilter(watched, event);
    }
    // Every tooltip event on the viewport returns true, so the list's own item tooltips never
    // show.
    auto* help = static_cast<QHelpEvent*>(event);
    const QListWidgetItem* item = list_->itemAt(help->pos());
    if (item == nullptr) {
        QToolTip::hideText();
        return true;
    }
    const QString tip = toolTipFor(list_->pathAt(list_->row(item)));
    if (tip.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(help->globalPos(), tip, list_->viewport(), list_->visualItemRect(item));
    }
    return true;
}

} // namespace tarnwick
