#ifndef TAVU_VIEW_SPINBOXWITHCHANNEL_H
#define TAVU_VIEW_SPINBOXWITHCHANNEL_H

#include <QWidget>

#include <string>

class QDoubleSpinBox;
class QLabel;

// One labelled value: the channel's name, then its number box, side by side
// with no margins.
class SpinBoxWithChannel : public QWidget {
    Q_OBJECT

public:
    // Takes the spin box into its layout.
    SpinBoxWithChannel(std::string channelName, QDoubleSpinBox* spinBox);

    QLabel* label;
    QDoubleSpinBox* spinBox;
};

#endif
