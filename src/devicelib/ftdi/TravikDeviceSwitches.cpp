// The switch operations of the FTDI amplifiers that reach beyond the
// switch words: the stimulus switches mirrored into the channel models, and
// the tuners' feature queries.
#include "devicelib/core/ChannelModel.h"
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
