#include "view/NoWheelSpinBox.h"

#include <QWheelEvent>

NoWheelSpinBox::NoWheelSpinBox()
    : QDoubleSpinBox(nullptr)
{ }

void NoWheelSpinBox::wheelEvent(QWheelEvent* event)
{
    // Taken and dropped: an accepted event is not passed to the parent.
    event->accept();
}
