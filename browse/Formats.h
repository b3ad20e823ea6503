#pragma once

#include <QLocale>
#include <QString>

#include <string_view>

namespace tarnwick {

// A shown entry's size: rounded, grouped with the locale's separator, empty for zero.
QString formatStatusSize(double size, const QLocale& locale = QLocale());

// The grid's Size column: grouped, at least one digit, negatives in parentheses.
QString formatGridSize(double size, const QLocale& locale = QLocale());

// Bytes from a snapshot or the file system as text: names are stored byte for byte, and
// bytes that are not UTF-8 show as replacement marks. Inline: the treemap's library uses it
// without linking the rest.
inline QString fromBytes(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Text for a label or a cell: longer than maxLength (a hostile snapshot can hold names of
// megabytes), its middle gives way to an ellipsis so that it can still be laid out.
QString displayText(const QString& text, qsizetype maxLength = 8192);

// A tooltip that shows text as it is. Qt takes a tooltip that looks like markup for rich
// text, and names are free to look so ("<font size=7>x", "&lt;x"): the text is escaped,
// its line breaks and spaces kept.
QString plainToolTip(const QString& text);

} // namespace tarnwick
