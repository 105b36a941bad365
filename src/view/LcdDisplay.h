#ifndef TAVU_VIEW_LCDDISPLAY_H
#define TAVU_VIEW_LCDDISPLAY_H

#include <QLCDNumber>

// Flat yellow-on-black seven-segment digits (silver when disabled), with
// small decimal points between them.
class LcdDisplay : public QLCDNumber {
    Q_OBJECT

public:
    explicit LcdDisplay(QWidget* parent = nullptr);
};

#endif
