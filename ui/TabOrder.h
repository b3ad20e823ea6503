#pragma once

#include <QObject>
#include <QPointer>

#include <initializer_list>
#include <vector>

class QTabWidget;
class QWidget;

namespace tarnwick {

// Keeps the Tab key moving from `first` to the page control's tab strip, through the
// controls of the page shown, then through `then` in order; also for pages added later, from
// the moment they are shown. Hidden controls are passed over, so from the last of `then`
// Tab comes round to `first` when these are all the window's controls that take the focus.
class PageTabOrder : public QObject {
    Q_OBJECT
public:
    PageTabOrder(QWidget* first, QTabWidget* pages, std::initializer_list<QWidget*> then);

    void apply();

private:
    QPointer<QWidget> first_;
    QPointer<QTabWidget> pages_;
    std::vector<QPointer<QWidget>> then_;
};

} // namespace tarnwick
