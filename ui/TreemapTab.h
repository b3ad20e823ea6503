#pragma once

#include "browse/TreemapWidget.h"

#include <QWidget>

#include <cstdint>
#include <string>

namespace tarnwick {

class Connection;
class ShownFolder;

// The Treemap page: the map fills it and shows the folder the window shows. It reads the
// snapshot on its own, or through the window's connection while the window's scan holds
// the file.
class TreemapTab : public QWidget {
    Q_OBJECT
public:
    explicit TreemapTab(Connection& connection, QWidget* parent = nullptr);

    TreemapWidget* map() const { return map_; }
    // From now on the map shows what shown holds, as it changes.
    void follow(const ShownFolder* shown);

private:
    void showFolder(const std::string& file, std::int64_t id);

    TreemapWidget* map_;
};

} // namespace tarnwick
