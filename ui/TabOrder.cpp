/*
 * Rebuilds the focus chain each time the shown page changes: first, the tab strip, the current
 * page's focusable widgets, then the 'then' widgets still alive. setTabOrder links each
 * neighbouring pair in turn.
 */
#include "ui/TabOrder.h"

#include <QTabWidget>
#include <QWidget>

#include <vector>

namespace tarnwick {

PageTabOrder::PageTabOrder(QWidget* first, QTabWidget* pages, std::initializer_list<QWidget*> then)
    : QObject(pages), first_(first), pages_(pages), then_(then.begin(), then.end()) {
    connect(pages, &QTabWidget::currentChanged, this, &PageTabOrder::apply);
    apply();
}

void PageTabOrder::apply() {
    // The QPointer fields read null once either widget is destroyed, and nothing is linked then.
    if (!first_ || !pages_) {
        return;
    }
    std::vector<QWidget*> chain{first_, pages_};
    if (QWidget* page = pages_->currentWidget()) {
        const QList<QWidget*> inside = page->findChildren<QWidget*>();
        for (QWidget* widget : inside) {
            // A combo box's list is a window of its own: it takes no part in the page's order.
            if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr &&
                widget->window() == page->window()) {
                chain.push_back(widget);
            }
        }
    }
    for (const QPointer<QWidget>& widget : then_) {
        if (widget) {
            chain.push_back(widget);
        }
    }
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i], chain[i + 1]);
    }
}

} // namespace tarnwick
