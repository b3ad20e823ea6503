#pragma once

#include <QCheckBox>

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

class ShownFolder;

// "Size on disk": whether the treemap, the Changes page and its size chart measure the
// space entries take on disk or the sizes their files give. On by default where the open
// snapshot records sizes on disk; off, and not to be switched on, where it does not (its
// tooltip says why). toggled(bool) reports every change of what the views should measure.
class SizeOnDiskSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit SizeOnDiskSwitch(QWidget* parent = nullptr);

    // From now on the switch follows the snapshot shown holds; hasDiskSize tells whether
    // the open snapshot records sizes on disk (it may throw: the snapshot then counts as
    // not recording them).
    void follow(const ShownFolder* shown, std::function<bool()> hasDiskSize);
    // The open snapshot records sizes on disk (true) or not (false); nothing: none is open.
    void setSnapshot(std::optional<bool> hasDiskSize);

    // True when the views measure by size on disk.
    bool onDisk() const { return isEnabled() && isChecked(); }

private:
    void shownChanged(const std::string& file);

    std::function<bool()> hasDiskSize_;
    std::string file_;   // the snapshot last looked at
    bool wanted_ = true; // the user's choice, kept from snapshot to snapshot
};

} // namespace tarnwick
