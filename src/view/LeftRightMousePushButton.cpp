/*
 * Handles mouse presses without calling QPushButton's handler, so the base class never enters its
 * down state from them.
 */
#include "view/LeftRightMousePushButton.h"

#include <QMouseEvent>

LeftRightMousePushButton::LeftRightMousePushButton(QWidget* parent)
    : QPushButton(parent)
{ }

void LeftRightMousePushButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        emit clicked(true);
    } else if (e->button() == Qt::RightButton) {
        emit clicked(false);
    }
}
