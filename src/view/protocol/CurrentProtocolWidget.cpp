/*
 * Adapts a protocol widget to current clamp, with the current-range combo serving as the stimulus
 * range.
 */
#include "view/protocol/CurrentProtocolWidget.h"

#include <QComboBox>

CurrentProtocolWidget::CurrentProtocolWidget()
{
    holdingLabelText = QStringLiteral("I-Hold");
    holding.unit = "A";
}

void CurrentProtocolWidget::setStimulusRangeIdx(int idx)
{
    // Without a combo the index is dropped.
    if (currentRangeComboBox != nullptr) {
        currentRangeComboBox->setCurrentIndex(idx);
    }
}

int CurrentProtocolWidget::getStimulusRangeIdx() const
{
    return comboIndex(currentRangeComboBox);
}

int CurrentProtocolWidget::getCurrentRangeIdx() const
{
    return comboIndex(currentRangeComboBox);
}

int CurrentProtocolWidget::getVoltageRangeIdx() const
{
    const int index = comboIndex(voltageRangeComboBox);
    // Skips the leading "None" entry: combo index 3 gives range 2, while "None" (0) and no
    // selection both give -1.
    return index >= 0 ? index - 1 : -1;
}
