/*
 * Maps the stimulus range of a voltage-clamp protocol onto the voltage-range combo, and combo
 * positions onto range indexes.
 */
#include "view/protocol/VoltageProtocolWidget.h"

#include <QComboBox>

VoltageProtocolWidget::VoltageProtocolWidget()
{
    holdingLabelText = QStringLiteral("V-Hold");
    holding.unit = "V";
}

void VoltageProtocolWidget::setStimulusRangeIdx(int idx)
{
    if (voltageRangeComboBox != nullptr) {
        voltageRangeComboBox->setCurrentIndex(idx);
    }
}

int VoltageProtocolWidget::getStimulusRangeIdx() const
{
    return comboIndex(voltageRangeComboBox);
}

int VoltageProtocolWidget::getCurrentRangeIdx() const
{
    const int index = comboIndex(currentRangeComboBox);
    // "None" takes position 0, so position 3 is range 2, while "None" and a negative index both
    // give -1.
    return index >= 0 ? index - 1 : -1;
}

int VoltageProtocolWidget::getVoltageRangeIdx() const
{
    return comboIndex(voltageRangeComboBox);
}
