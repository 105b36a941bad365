/*
 * Turns one double click into a complete selection by issuing Begin, Append and End together, so
 * no state is carried from one event to the next.
 */
#include "view/DoubleClickMachine.h"

#include <QMouseEvent>

DoubleClickMachine::DoubleClickMachine(Qt::MouseButton button)
    : QwtPickerMachine(PointSelection)
    , button_(button)
{ }

QList<QwtPickerMachine::Command> DoubleClickMachine::transition(
    const QwtEventPattern&, const QEvent* event)
{
    QList<Command> commands;
    if (event->type() == QEvent::MouseButtonDblClick
        && static_cast<const QMouseEvent*>(event)->button() == button_) {
        commands << Begin << Append << End;
    }
    return commands;
}
