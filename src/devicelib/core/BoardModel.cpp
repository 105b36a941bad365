#include "devicelib/core/BoardModel.h"

#include "devicelib/core/ChannelModel.h"

#include <utility>

BoardModel::BoardModel(uint16_t index)
    : index(index)
{ }

BoardModel::~BoardModel()
{
    deleteChannels();
}

void BoardModel::createChannels(uint16_t channelsPerBoard)
{
    deleteChannels();
    channels.reserve(channelsPerBoard);
    for (uint16_t k = 0; k < channelsPerBoard; ++k) {
        channels.push_back(new ChannelModel(static_cast<uint16_t>(k + channelsPerBoard * index)));
    }
}

void BoardModel::setGateVoltage(Measurement_t value)
{
    gateVoltage = std::move(value);
}

void BoardModel::setSourceVoltage(Measurement_t value)
{
    sourceVoltage = std::move(value);
}

void BoardModel::deleteChannels()
{
    for (ChannelModel* channel : channels) {
        delete channel;
    }
    channels.clear();
}
