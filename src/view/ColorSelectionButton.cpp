#include "view/ColorSelectionButton.h"

#include <QPalette>

namespace {

constexpr int ButtonSide = 30;

// Whether black text reads well on the colour (its perceived brightness is
// at least half); white text is used on darker colours.
bool isLight(const QColor& color)
{
    if (!color.isValid()) {
        return true;
    }
    return 299 * color.red() + 587 * color.green() + 114 * color.blue() >= 128 * 1000;
}

} // namespace

ColorSelectionButton::ColorSelectionButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    setFixedSize(ButtonSide, ButtonSide);
    setAutoFillBackground(true);
    setColor(Qt::white);
}

void ColorSelectionButton::setColor(const QColor& color)
{
    QPalette p = palette();
    p.setBrush(QPalette::All, QPalette::Button, QBrush(color, Qt::SolidPattern));
    // The channel number stays readable on dark colours.
    p.setColor(QPalette::All, QPalette::ButtonText, isLight(color) ? Qt::black : Qt::white);
    setPalette(p);
    update();
}
