#ifndef TAVU_VIEW_DOCKSCROLLAREA_H
#define TAVU_VIEW_DOCKSCROLLAREA_H

#include <QScrollArea>

class QEvent;

// Holds the content of a control dock so that the docks of one column fit
// the window: the dock may become lower than its content, which then
// scrolls vertically, but never narrower than the content needs. It follows
// the content's size as its groups are shown or hidden.
class DockScrollArea : public QScrollArea {
    Q_OBJECT

public:
    // Takes content as its widget (and its child).
    explicit DockScrollArea(QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

#endif
