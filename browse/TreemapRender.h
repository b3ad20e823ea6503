#pragma once

#include "browse/TreemapLayout.h"
#include "browse/TreemapTree.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <functional>

namespace tarnwick {

// How a treemap is drawn. The font is for folder names and the names on large tiles. The
// three colours come from the widget's palette; folder frames, name strips and merged areas
// are made from them, so that a dark palette gets a dark map. The file types keep their
// colours.
struct TreemapStyle {
    QFont font;
    int header = 16;                     // height of a folder's name strip, in image pixels
    QColor background{0xF4, 0xF4, 0xF4}; // around and behind the map
    QColor base{0xFF, 0xFF, 0xFF};       // what the name strips are lightened from
    QColor text{0x1F, 0x23, 0x28};       // folder names

    // The layout rules that go with this style.
    TreemapOptions options() const;
};

// The colour of a file type by its rank in TreemapTree::types(); types ranked
// kTreemapNamedTypes and beyond share one colour.
constexpr int kTreemapNamedTypes = 10;
QColor treemapTypeColor(int rank);
// The colour of an area that merges entries too small to draw.
QColor treemapMergedColor(const TreemapStyle& style);
// The colour of a folder's name strip at depth (1 for the shown folder's children), and of
// the frame around it.
QColor treemapHeaderColor(const TreemapStyle& style, int depth);
QColor treemapFrameColor(const TreemapStyle& style, int depth);

// Paints the laid-out tree into a new image the size of layout.bounds: every file a
// cushion-shaded tile in its type's colour, folders framed with their names where there is
// room, merged areas in their own colour. Safe on any thread. Returns a null image when
// cancelled() says so (it is asked now and then).
QImage renderTreemap(const TreemapTree& tree, const TreemapLayout& layout,
                     const TreemapStyle& style, const std::function<bool()>& cancelled = {});

} // namespace tarnwick
