#include "view/ColorSelectionButton.h"

#include <QPalette>

namespace {

constexpr int buttonSide = 30;

} // namespace

ColorSelectionButton::ColorSelectionButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    setFixedSize(buttonSide, buttonSide);
    setAutoFillBackground(true);
    setColor(Qt::white);
}

void ColorSelectionButton::setColor(const QColor& color)
{
    QPalette p = palette();
    p.setBrush(QPalette::All, QPalette::Button, QBrush(color, Qt::SolidPattern));
    setPalette(p);
    update();
}
