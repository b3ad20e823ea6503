/*
 * Turns sizes and names into display text: sizes are grouped by the locale, huge names are cut in
 * the middle, and tooltips are kept literal.
 */
#include "browse/Formats.h"

#include <QTextDocument>

#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

QString grouped(double magnitude, const QLocale& locale) {
    double rounded = std::round(magnitude);
    // Below about 9.2e18 the value fits a qlonglong and gets integer grouping; larger values go
    // through the double overload with no decimals.
    if (rounded < 9.2e18) {
        return locale.toString(static_cast<qlonglong>(rounded));
    }
    return locale.toString(rounded, 'f', 0);
}

} // namespace

QString formatStatusSize(double size, const QLocale& locale) {
    if (!std::isfinite(size)) {
        return QString();
    }
    double rounded = std::round(size);
    // Rounding comes first, so 0.4 shows as empty while -1234.6 becomes the sign plus "1,235" in
    // an English locale.
    if (rounded == 0) {
        return QString();
    }
    QString digits = grouped(std::fabs(rounded), locale);
    return rounded < 0 ? locale.negativeSign() + digits : digits;
}

QString formatGridSize(double size, const QLocale& locale) {
    if (!std::isfinite(size)) {
        return QString();
    }
    double rounded = std::round(size);
    QString digits = grouped(std::fabs(rounded), locale);
    return rounded < 0 ? QStringLiteral("(") + digits + QStringLiteral(")") : digits;
}

QString displayText(const QString& text, qsizetype maxLength) {
    if (text.size() <= maxLength) {
        return text;
    }
    // Two thirds of the room go to the head and the rest, less one, to the tail, leaving space for
    // the ellipsis: at 9 the head is 6 and the tail 2.
    const qsizetype head = maxLength * 2 / 3;
    const qsizetype tail = maxLength - head - 1;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

QString plainToolTip(const QString& text) {
    // Qt's own test decides how a tooltip is shown; a text it takes for plain stays as it is.
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

} // namespace tarnwick
