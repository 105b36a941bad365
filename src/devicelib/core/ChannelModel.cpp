/*
 * Sets up a channel's index and stores its measurement values; each setter takes its argument by
 * value and moves it into the field, without any range or unit check.
 */
#include "devicelib/core/ChannelModel.h"

#include <utility>

ChannelModel::ChannelModel(uint16_t index)
    : index(index)
{ }

void ChannelModel::setVoltageHoldTuner(Measurement_t value)
{
    voltageHoldTuner = std::move(value);
}

void ChannelModel::setCurrentHoldTuner(Measurement_t value)
{
    currentHoldTuner = std::move(value);
}

void ChannelModel::setVoltageHalf(Measurement_t value)
{
    voltageHalf = std::move(value);
}

void ChannelModel::setCurrentHalf(Measurement_t value)
{
    currentHalf = std::move(value);
}

void ChannelModel::setLiquidJunctionVoltage(Measurement_t value)
{
    liquidJunctionVoltage = std::move(value);
}
