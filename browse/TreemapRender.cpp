#include "browse/TreemapRender.h"

#include "browse/Formats.h"
#include "browse/Saturate.h"
#include "platform/TextFormat.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tarnwick {

namespace {

// Cushion shading (van Wijk and van de Wetering, 1999): every tile adds a parabolic ridge
// in x and in y to the surface of its parents, lower the deeper it lies; a pixel's
// brightness is the light falling on that surface. The surface is
// z = ax x^2 + bx x + ay y^2 + by y.
struct Cushion {
    double ax = 0, bx = 0, ay = 0, by = 0;
};

constexpr double kRidgeHeight = 0.42;
constexpr double kRidgeFalloff = 0.72; // each level's ridge is this much lower
constexpr double kTileRidge = 0.5;     // a file's own, or a merged area's
constexpr double kAmbient = 0.40;
constexpr double kDiffuse = 0.63;
// Light from the upper left, mostly from the front.
const double kLightNorm = std::sqrt(1.0 + 1.5 * 1.5 + 7.0 * 7.0);
const double kLightX = -1.0 / kLightNorm, kLightY = -1.5 / kLightNorm, kLightZ = 7.0 / kLightNorm;

// A tile's own ridge: full on small tiles, which need it to stand apart, lower on large
// ones, which would otherwise be mostly shadow.
double tileRidge(const TreemapRect& r) {
    return kTileRidge * std::clamp(120.0 / std::max(1.0, std::min(r.w, r.h)), 0.3, 1.0);
}

Cushion withRidge(Cushion c, const TreemapRect& r, double height) {
    if (r.w > 0) {
        c.bx += 4 * height * (2 * r.x + r.w) / r.w;
        c.ax -= 4 * height / r.w;
    }
    if (r.h > 0) {
        c.by += 4 * height * (2 * r.y + r.h) / r.h;
        c.ay -= 4 * height / r.h;
    }
    return c;
}

int clampToImage(double v, int limit) {
    return std::clamp(saturated<int>(v), 0, limit);
}

// Shades the rectangle's pixels in base colour on the cushion. hatch darkens every fourth
// diagonal, for merged areas.
void shade(QImage& image, const TreemapRect& r, const Cushion& c, QColor base, bool hatch,
           std::vector<double>& columnSlope) {
    const int x0 = clampToImage(r.x, image.width()), x1 = clampToImage(r.right(), image.width());
    const int y0 = clampToImage(r.y, image.height()), y1 = clampToImage(r.bottom(), image.height());
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    columnSlope.resize(static_cast<std::size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        columnSlope[static_cast<std::size_t>(x - x0)] = -(2 * c.ax * (x + 0.5) + c.bx);
    }
    const double red = base.red(), green = base.green(), blue = base.blue();
    for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double ny = -(2 * c.ay * (y + 0.5) + c.by);
        const double lightY = ny * kLightY + kLightZ;
        const double ny2 = ny * ny + 1;
        for (int x = x0; x < x1; ++x) {
            const double nx = columnSlope[static_cast<std::size_t>(x - x0)];
            const double cosine = (nx * kLightX + lightY) / std::sqrt(nx * nx + ny2);
            double f = kAmbient + kDiffuse * std::max(0.0, cosine);
            if (hatch && ((x + y) & 3) == 0) {
                f *= 0.9;
            }
            line[x] = qRgb(std::min(255, static_cast<int>(red * f)),
                           std::min(255, static_cast<int>(green * f)),
                           std::min(255, static_cast<int>(blue * f)));
        }
    }
}

void fill(QImage& image, const TreemapRect& r, QRgb colour) {
    const int x0 = clampToImage(r.x, image.width()), x1 = clampToImage(r.right(), image.width());
    const int y0 = clampToImage(r.y, image.height()), y1 = clampToImage(r.bottom(), image.height());
    for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + x0, line + x1, colour);
    }
}

// a + (b - a) * t, channel by channel.
QColor mixed(const QColor& a, const QColor& b, double t) {
    auto channel = [t](int x, int y) {
        return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255);
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

bool sameRect(const TreemapRect& a, const TreemapRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

bool isDark(const QColor& c) {
    return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue() < 150;
}

// The text whole where it fits (elidedText measures differently and may cut a text that
// fits exactly), else cut in its middle.
QString fitted(const QFontMetrics& metrics, const QString& text, int width) {
    return metrics.horizontalAdvance(text) <= width
               ? text
               : metrics.elidedText(text, Qt::ElideMiddle, width);
}

QString sizeText(double bytes) {
    return QString::fromStdString(humanSize(saturated<std::int64_t>(bytes)));
}

} // namespace

TreemapOptions TreemapStyle::options() const {
    TreemapOptions o;
    o.minTile = 3;
    o.border = 1;
    o.frameMinSide = 12;
    o.header = header;
    o.headerMinWidth = 6 * header;
    o.headerMinHeight = 4 * header;
    return o;
}

QColor treemapTypeColor(int rank) {
    static const std::array<QColor, kTreemapNamedTypes> palette = {
        QColor(0x4C, 0x78, 0xA8), QColor(0xF5, 0x85, 0x18), QColor(0x54, 0xA2, 0x4B),
        QColor(0xE4, 0x57, 0x56), QColor(0x72, 0xB7, 0xB2), QColor(0xEE, 0xCA, 0x3B),
        QColor(0xB2, 0x79, 0xA2), QColor(0xFF, 0x9D, 0xA6), QColor(0x9D, 0x75, 0x5D),
        QColor(0x8C, 0xD1, 0x7D),
    };
    if (rank >= 0 && rank < kTreemapNamedTypes) {
        return palette[static_cast<std::size_t>(rank)];
    }
    return QColor(0xB0, 0xA8, 0xA0);
}

QColor treemapMergedColor(const TreemapStyle& style) {
    return mixed(style.base, style.text, 0.18);
}

QColor treemapHeaderColor(const TreemapStyle& style, int depth) {
    // Outer strips stand further from the base, so that nesting reads at a glance.
    return mixed(style.base, style.text, std::max(0.035, 0.16 - 0.03 * (depth - 1)));
}

QColor treemapFrameColor(const TreemapStyle& style, int depth) {
    // Frames are darker than their strips in any palette, outer ones most.
    return mixed(treemapHeaderColor(style, depth), Qt::black,
                 std::max(0.4, 0.67 - 0.05 * (depth - 1)));
}

QImage renderTreemap(const TreemapTree& tree, const TreemapLayout& layout,
                     const TreemapStyle& style, const std::function<bool()>& cancelled) {
    const int width = saturated<int>(layout.bounds.w), height = saturated<int>(layout.bounds.h);
    if (width <= 0 || height <= 0) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(style.background);
    const auto& tiles = layout.tiles;
    if (tiles.empty() || !(tree.node(0).size > 0)) {
        return image;
    }

    std::vector<Cushion> cushions(tiles.size());
    std::vector<double> columnSlope;
    std::array<QColor, kTreemapNamedTypes + 1> typeColors;
    for (int i = 0; i <= kTreemapNamedTypes; ++i) {
        typeColors[static_cast<std::size_t>(i)] = treemapTypeColor(i);
    }
    auto colorOf = [&](const TreemapTree::Node& node) {
        return typeColors[static_cast<std::size_t>(std::min(node.type, kTreemapNamedTypes))];
    };
    const QColor merged = treemapMergedColor(style);
    auto ridge = [](int depth) { return kRidgeHeight * std::pow(kRidgeFalloff, depth); };

    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (cancelled && i % 2048 == 2047 && cancelled()) {
            return {};
        }
        const TreemapTile& tile = tiles[i];
        const Cushion parent =
            tile.parent == TreemapLayout::kNone ? Cushion{} : cushions[tile.parent];
        const TreemapTree::Node& node = tree.node(tile.node);
        if (!node.isFolder()) {
            // A file's own cushion stands out whatever its depth: neighbours of one colour
            // stay apart.
            shade(image, tile.rect, withRidge(parent, tile.rect, tileRidge(tile.rect)),
                  colorOf(node), false, columnSlope);
            continue;
        }
        cushions[i] = withRidge(parent, tile.rect, ridge(tile.depth));
        if (tile.depth > 0) {
            // The frame: what of the tile its content leaves, the name strip on top.
            const TreemapRect& r = tile.rect;
            const TreemapRect& c = tile.content;
            const QRgb frame = treemapFrameColor(style, tile.depth).rgb();
            fill(image, {r.x, r.y, r.w, c.y - r.y}, frame);
            fill(image, {r.x, c.bottom(), r.w, r.bottom() - c.bottom()}, frame);
            fill(image, {r.x, c.y, c.x - r.x, c.h}, frame);
            fill(image, {c.right(), c.y, r.right() - c.right(), c.h}, frame);
            if (tile.header) {
                fill(image, {c.x, c.y - style.header, c.w, static_cast<double>(style.header)},
                     treemapHeaderColor(style, tile.depth).rgb());
            }
        }
        if (tile.childCount == 0 && tile.rest.isEmpty()) {
            // Nothing inside could be drawn: the folder is one merged area.
            shade(image, tile.content,
                  withRidge(cushions[i], tile.content, tileRidge(tile.content)), merged, true,
                  columnSlope);
        } else if (!tile.rest.isEmpty()) {
            shade(image, tile.rest, withRidge(cushions[i], tile.rest, tileRidge(tile.rest)), merged,
                  true, columnSlope);
        }
    }

    // Names: folders in their strips, files on tiles large enough to hold two lines.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(style.font);
    const QFontMetrics metrics(style.font);
    const int line = metrics.height();
    for (std::size_t i = 1; i < tiles.size(); ++i) {
        if (cancelled && i % 2048 == 2047 && cancelled()) {
            return {};
        }
        const TreemapTile& tile = tiles[i];
        const TreemapTree::Node& node = tree.node(tile.node);
        if (tile.header) {
            const QRect strip(saturated<int>(tile.content.x) + 3,
                              saturated<int>(tile.content.y) - style.header,
                              saturated<int>(tile.content.w) - 6, style.header);
            const QString size = sizeText(node.size);
            const int sizeWidth = metrics.horizontalAdvance(size);
            // Folders that hold nothing but this one share its strip: "a/b/c".
            QString name = fromBytes(tree.name(tile.node));
            for (std::uint32_t up = tile.parent;
                 up != TreemapLayout::kNone && tiles[up].depth > 0 &&
                 sameRect(tiles[up].rect, tile.rect);
                 up = tiles[up].parent) {
                name = fromBytes(tree.name(tiles[up].node)) + QStringLiteral("/") + name;
            }
            int nameRoom = strip.width();
            if (metrics.horizontalAdvance(name) + sizeWidth + 12 <= strip.width()) {
                painter.setPen(mixed(style.text, treemapHeaderColor(style, tile.depth), 0.35));
                painter.drawText(strip, Qt::AlignRight | Qt::AlignVCenter, size);
                nameRoom -= sizeWidth + 12;
            }
            painter.setPen(style.text);
            painter.drawText(strip, Qt::AlignLeft | Qt::AlignVCenter,
                             fitted(metrics, name, nameRoom));
        } else if (!node.isFolder() && tile.rect.h >= 2 * line + 6) {
            const QRect box = QRect(saturated<int>(tile.rect.x), saturated<int>(tile.rect.y),
                                    saturated<int>(tile.rect.w), saturated<int>(tile.rect.h))
                                  .adjusted(4, 2, -4, -2);
            const QString size = sizeText(node.size);
            const QString full = fromBytes(tree.name(tile.node));
            const QString name = fitted(metrics, full, box.width());
            // A name cut to a stub says nothing: such tiles stay plain.
            if (metrics.horizontalAdvance(size) > box.width() ||
                (name != full && name.size() < 8)) {
                continue;
            }
            const QRect text(box.x(), box.center().y() - line, box.width(), 2 * line);
            if (isDark(colorOf(node))) {
                painter.setPen(QColor(0, 0, 0, 110));
                painter.drawText(text.translated(1, 1), Qt::AlignHCenter | Qt::AlignTop, name);
                painter.drawText(text.translated(1, 1), Qt::AlignHCenter | Qt::AlignBottom, size);
                painter.setPen(Qt::white);
            } else {
                painter.setPen(QColor(0x1F, 0x23, 0x28));
            }
            painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop, name);
            painter.drawText(text, Qt::AlignHCenter | Qt::AlignBottom, size);
        }
    }
    painter.end();
    return image;
}

} // namespace tarnwick
