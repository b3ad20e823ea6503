#pragma once

#include <Qt>

namespace tarnwick {

// Item and header role of a table model whose column has a short form of its cells (a
// date without its seconds, a size in binary units): each cell's short form, and in the
// header the widest of them. Where the room is short, ColumnShares narrows such a column
// to its short form before the names are cut below their floor.
constexpr int ShortTextRole = Qt::UserRole + 16;

} // namespace tarnwick
