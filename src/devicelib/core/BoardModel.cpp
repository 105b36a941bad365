/*
 * Keeps one board's channels and voltages. Pointers from getChannels are valid only until
 * createChannels runs again or the board is destroyed.
 */
#include "devicelib/core/BoardModel.h"

#include <utility>

BoardModel::BoardModel(uint16_t index)
    : index(index)
{ }

void BoardModel::createChannels(uint16_t channelsPerBoard)
{
    channels.clear();
    channels.reserve(channelsPerBoard);
    for (uint16_t k = 0; k < channelsPerBoard; ++k) {
        // Numbering runs on from board to board: with 4 channels per board, board 2 gets indices 8
        // to 11.
        channels.push_back(
            std::make_unique<ChannelModel>(static_cast<uint16_t>(k + channelsPerBoard * index)));
    }
}

std::vector<ChannelModel*> BoardModel::getChannels() const
{
    std::vector<ChannelModel*> list;
    list.reserve(channels.size());
    for (const std::unique_ptr<ChannelModel>& channel : channels) {
        list.push_back(channel.get());
    }
    return list;
}

void BoardModel::setGateVoltage(Measurement_t value)
{
    gateVoltage = std::move(value);
}

void BoardModel::setSourceVoltage(Measurement_t value)
{
    sourceVoltage = std::move(value);
}
