#pragma once

#include <QPushButton>

namespace tarnwick {

// A push button that, while it has the focus, clicks on Space and also on Enter or Return
// pressed with no modifier key held.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tarnwick
