// The switch operations of the FTDI amplifiers that reach beyond the
// switch words: the stimulus switches mirrored into the channel models, the
// procedure switches with their resting protocol, and the tuners' feature
// queries.
#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/ProcedureStateMachines.h"
#include "devicelib/ftdi/TravikDevice.h"

#include <algorithm>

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
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        std::vector<int32_t>& states = procedures.liquidJunctionStates();
        std::vector<ProcedureStatus_t>& statuses = procedures.liquidJunctionStatuses();
        const std::size_t n = std::min(
            {static_cast<std::size_t>(currentChannelsNum), states.size(), statuses.size()});
        const ErrorCodes_t check = checkProcedureRequest(
            channelIndexes, onValues, n, procedures.anyOffsetRecalibrationActive());
        if (check != Success) {
            return check;
        }
        for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
            const uint16_t ch = channelIndexes[i];
            if (ChannelModel* model = channelModel(ch)) {
                model->setCompensatingLiquidJunction(onValues[i]);
            }
            if (!onValues[i]) {
                // The end step, whatever the state: the worker ends the
                // procedure there.
                states[ch] = LiquidJunctionStop;
            } else if (states[ch] == LiquidJunctionIdle) {
                states[ch] = LiquidJunctionStartRequested;
                statuses[ch] = ProcedureNotStarted;
                started = true;
            }
        }
        procedures.refreshLiquidJunctionActive();
    }
    procedures.notifyThread();
    if (started) {
        applyRestingProtocol();
    }
    return Success;
}

void TravikDevice::applyRestingProtocol()
{
    const CommandLock lock(commandMutex);
    const uint16_t restId = static_cast<uint16_t>(selectedProtocolId - 1u);
    // Each item lasts 100 ks: the rest value holds until the next protocol.
    const Measurement_t duration(100.0, PrefixKilo, "s");
    const Measurement_t noTime(0.0, PrefixNone, "s");
    const bool voltage = selectedClampingModality == VoltageClamp;
    const Measurement_t zero(0.0, PrefixNone, voltage ? "V" : "A");
    if (voltage) {
        setVoltageProtocolStructureHeld(restId, 2, 1, selectedProtocolVrest, false);
    } else {
        setCurrentProtocolStructureHeld(restId, 2, 1, selectedProtocolIrest, false);
    }
    protocols.sendStepItem(voltage, 0, 1, 1, false, zero, zero, duration, noTime);
    protocols.sendStepItem(voltage, 1, 0, 1, false, zero, zero, duration, noTime);
    startProtocolHeld();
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
