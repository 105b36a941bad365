/*
 * Puts the caption and the spin box into one row, whose layout makes both children of this widget,
 * so they are deleted with it.
 */
#include "view/SpinBoxWithChannel.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>

SpinBoxWithChannel::SpinBoxWithChannel(std::string channelName, QDoubleSpinBox* spinBox)
    : QWidget(nullptr)
    , label(new QLabel(QString::fromStdString(channelName)))
    , spinBox(spinBox)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(label);
    layout->addWidget(spinBox);
}
