#ifndef TAVU_VIEW_NOWHEELSPINBOX_H
#define TAVU_VIEW_NOWHEELSPINBOX_H

#include <QDoubleSpinBox>

class QWheelEvent;

// A number box that ignores the mouse wheel: a wheel turn over it neither
// changes its value nor reaches the widget behind it, so scrolling through a
// list of such boxes never alters a value by accident.
class NoWheelSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    NoWheelSpinBox();

protected:
    void wheelEvent(QWheelEvent* event) override;
};

#endif
