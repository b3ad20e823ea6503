#include "ui/SizeOnDiskSwitch.h"

#include "ui/ShownFolder.h"

#include <exception>

namespace tarnwick {

SizeOnDiskSwitch::SizeOnDiskSwitch(QWidget* parent)
    : QCheckBox(QStringLiteral("Size on disk"), parent) {
    setObjectName(QStringLiteral("sizeOnDisk"));
    // Only a person's click changes the choice; a snapshot without sizes on disk does not.
    connect(this, &QCheckBox::clicked, this, [this](bool checked) { wanted_ = checked; });
    setSnapshot(std::nullopt);
}

void SizeOnDiskSwitch::follow(const ShownFolder* shown, std::function<bool()> hasDiskSize) {
    hasDiskSize_ = std::move(hasDiskSize);
    connect(shown, &ShownFolder::changed, this,
            [this](const std::string& file, std::int64_t) { shownChanged(file); });
    shownChanged(shown->file());
}

void SizeOnDiskSwitch::shownChanged(const std::string& file) {
    if (file == file_ && !file.empty()) {
        return; // another folder of the same snapshot
    }
    file_ = file;
    if (file.empty()) {
        setSnapshot(std::nullopt);
        return;
    }
    bool has = false;
    try {
        has = hasDiskSize_ && hasDiskSize_();
    } catch (const std::exception&) {
        // The views say what is wrong with the file; the switch only stays off.
    }
    setSnapshot(has);
}

void SizeOnDiskSwitch::setSnapshot(std::optional<bool> hasDiskSize) {
    const bool has = hasDiskSize.value_or(false);
    // Disabled first, so that a listener of toggled() already reads onDisk() as it will be.
    setEnabled(has);
    setChecked(has && wanted_);
    if (!hasDiskSize) {
        setToolTip(QStringLiteral("No snapshot is open."));
    } else if (has) {
        setToolTip(QStringLiteral(
            "The treemap, the changes, the size chart and the files found measure the space "
            "each entry takes on disk; a hard-linked file counts once.\nOff: the sizes the files give. The pies "
            "and the status bar always show the sizes the files give."));
    } else {
        setToolTip(QStringLiteral(
            "This snapshot does not record sizes on disk: it was made before Tarnwick "
            "recorded them, and knows only the sizes the files give."));
    }
}

} // namespace tarnwick
