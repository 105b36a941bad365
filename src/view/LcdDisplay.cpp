/*
 * Sets the look once, at construction; the fixed vertical policy keeps layouts from stretching the
 * digits beyond their hinted height.
 */
#include "view/LcdDisplay.h"

LcdDisplay::LcdDisplay(QWidget* parent)
    : QLCDNumber(parent)
{
    setStyleSheet("QWidget{color: yellow; background-color: black;} QWidget:disabled{color: "
                  "silver;}");
    setFrameShadow(QFrame::Plain);
    setSegmentStyle(QLCDNumber::Flat);
    setSmallDecimalPoint(true);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}
