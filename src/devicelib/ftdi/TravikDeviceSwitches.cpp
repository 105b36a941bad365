// The switch operations of the FTDI amplifiers that reach beyond the
// switch words: the stimulus switches mirrored into the channel models, the
// procedure switches with their resting protocol, and the tuners' feature
// queries.
#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/ProcedureStateMachines.h"
#include "devicelib/ftdi/TravikDevice.h"

ErrorCodes_t TravikDevice::turnStimulusOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/)
{
    const CommandLock lock(commandMutex);
    return switches.switchStimuli(
        channelIndexes, onValues, currentChannelsNum, [this](uint16_t c, bool on) {
            if (ChannelModel* model = channelModel(c)) {
                model->setStimulusOn(on);
            }
        });
}

// ---- procedures ------------------------------------------------------------------------

ErrorCodes_t TravikDevice::turnOffsetRecalibrationOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/)
{
    if (!vcCurrentOffsetImplemented) {
        return ErrorFeatureNotImplemented;
    }
    if (onValues.size() != channelIndexes.size()) {
        return ErrorValueOutOfRange;
    }
    bool started = false;
    // Called under ljMutex, before the states change.
    const auto perChannel = [this, &started](uint16_t ch, bool on) {
        if (ChannelModel* model = channelModel(ch)) {
            model->setRecalibratingOffset(on);
        }
        if (on && procedures.offsetRecalibStates()[ch] == OffsetRecalibIdle) {
            started = true;
        }
    };
    const ErrorCodes_t result
        = procedures.requestOffsetRecalibration(channelIndexes, onValues, perChannel);
    if (result != Success) {
        return result;
    }
    if (started) {
        applyRestingProtocol();
    }
    return Success;
}

ErrorCodes_t TravikDevice::turnLjcOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/)
{
    // Without the holding-voltage tuner the procedure could not set the
    // voltage it finds.
    if (!voltageHoldTunerImplemented) {
        return ErrorFeatureNotImplemented;
    }
    if (onValues.size() != channelIndexes.size()) {
        return ErrorValueOutOfRange;
    }
    bool started = false;
    const auto perChannel = [this](uint16_t ch, bool on) {
        if (ChannelModel* model = channelModel(ch)) {
            model->setCompensatingLiquidJunction(on);
        }
    };
    const ErrorCodes_t result
        = procedures.switchLiquidJunction(channelIndexes, onValues, perChannel, started);
    if (result != Success) {
        return result;
    }
    if (started) {
        applyRestingProtocol();
    }
    return Success;
}

// ---- feature queries -------------------------------------------------------------------

ErrorCodes_t TravikDevice::getHoldingVoltageTunerFeatures(std::vector<RangedMeasurement_t>& ranges)
{
    if (!voltageHoldTunerImplemented) {
        return ErrorFeatureNotImplemented;
    }
    ranges = vcVoltageRangesArray();
    return Success;
}

ErrorCodes_t TravikDevice::getLiquidJunctionFeatures(std::vector<RangedMeasurement_t>& ranges)
{
    return getHoldingVoltageTunerFeatures(ranges);
}

ErrorCodes_t TravikDevice::getHoldingCurrentTunerFeatures(std::vector<RangedMeasurement_t>& ranges)
{
    if (!currentHoldTunerImplemented) {
        return ErrorFeatureNotImplemented;
    }
    ranges = ccCurrentRangesArray();
    return Success;
}
