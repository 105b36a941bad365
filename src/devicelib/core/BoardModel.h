#ifndef TAVU_DEVICELIB_CORE_BOARDMODEL_H
#define TAVU_DEVICELIB_CORE_BOARDMODEL_H

#include "devicelib/core/Measurement.h"

#include "devicelib/core/ChannelModel.h"

#include <cstdint>
#include <memory>
#include <vector>

// The device's record of one amplifier board: its channels, in order, and
// the gate and source voltages last set on it. It owns its channel models.
class BoardModel {
public:
    explicit BoardModel(uint16_t index = 0xFFFF);

    BoardModel(const BoardModel&) = delete;
    BoardModel& operator=(const BoardModel&) = delete;

    // Replaces the board's channels with channelsPerBoard new ones; channel k
    // of board b gets the index k + channelsPerBoard * b.
    void createChannels(uint16_t channelsPerBoard);

    uint16_t getIndex() const { return index; }
    // The board's channels; the pointers stay owned by the board.
    std::vector<ChannelModel*> getChannels() const;
    Measurement_t getGateVoltage() const { return gateVoltage; }
    Measurement_t getSourceVoltage() const { return sourceVoltage; }

    void setGateVoltage(Measurement_t value);
    void setSourceVoltage(Measurement_t value);

private:
    uint16_t index;
    std::vector<std::unique_ptr<ChannelModel>> channels;
    Measurement_t gateVoltage{0.0, PrefixMilli, "V"};
    Measurement_t sourceVoltage{0.0, PrefixMilli, "V"};
};

#endif
