#pragma once

#include <QLocale>
#include <QString>

namespace tarnwick {

// A shown entry's size: rounded, grouped with the locale's separator, empty for zero.
QString formatStatusSize(double size, const QLocale& locale = QLocale());

// The grid's Size column: grouped, at least one digit, negatives in parentheses.
QString formatGridSize(double size, const QLocale& locale = QLocale());

} // namespace tarnwick
