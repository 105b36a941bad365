#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/ProcedureStateMachines.h"
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <utility>

namespace {

// The channel list and its values: not empty, every index below the
// channel count, as many values as channels.
template <typename Values>
bool channelListValid(
    const std::vector<uint16_t>& channelIndexes, const Values& values, uint16_t channelsNum)
{
    if (channelIndexes.empty() || values.size() != channelIndexes.size()) {
        return false;
    }
    return *std::max_element(channelIndexes.begin(), channelIndexes.end()) < channelsNum;
}

ErrorCodes_t implementedOrNot(bool implemented)
{
    return implemented ? Success : ErrorFeatureNotImplemented;
}

} // namespace

void TravikDevice::setSwitchesStatus(const std::vector<uint16_t>& words)
{
    const CommandLock lock(commandMutex);
    switches.setImage(words);
}

void TravikDevice::getSwitchesStatus(std::vector<uint16_t>& words)
{
    const CommandLock lock(commandMutex);
    words = switches.txSwitchWords();
}

// ---- per-channel and device-wide tables --------------------------------------------

ErrorCodes_t TravikDevice::turnChannelsOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/)
{
    const CommandLock lock(commandMutex);
    return switches.switchChannels(
        switches.tables().channelOnSwitches, channelIndexes, onValues, currentChannelsNum);
}

ErrorCodes_t TravikDevice::turnCalibrationResistorsOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/)
{
    const CommandLock lock(commandMutex);
    return switches.switchChannels(
        switches.tables().calibResSwitches, channelIndexes, onValues, currentChannelsNum);
}

ErrorCodes_t TravikDevice::turnVcCurrentReaderOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/)
{
    const CommandLock lock(commandMutex);
    return switches.switchChannels(
        switches.tables().vcCurrentReaderSwitches, channelIndexes, onValues, currentChannelsNum);
}

ErrorCodes_t TravikDevice::turnCcVoltageReaderOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/)
{
    const CommandLock lock(commandMutex);
    return switches.switchChannels(
        switches.tables().ccVoltageReaderSwitches, channelIndexes, onValues, currentChannelsNum);
}

ErrorCodes_t TravikDevice::turnCcVoltageReaderOn(bool on, bool apply)
{
    const CommandLock lock(commandMutex);
    return turnCcVoltageReaderOnHeld(on, apply);
}

ErrorCodes_t TravikDevice::turnCcVoltageReaderOnHeld(bool on, bool /*apply*/)
{
    const TravikSwitchTables_t& t = switches.tables();
    return switches.switchDeviceWide(
        t.ccVoltageReaderOnSwitches, t.ccVoltageReaderOnSwitchesPerChannel, voltageChannelsNum, on);
}

ErrorCodes_t TravikDevice::turnVcCurrentReaderOn(bool on, bool apply)
{
    const CommandLock lock(commandMutex);
    return turnVcCurrentReaderOnHeld(on, apply);
}

ErrorCodes_t TravikDevice::turnVcCurrentReaderOnHeld(bool on, bool /*apply*/)
{
    const TravikSwitchTables_t& t = switches.tables();
    return switches.switchDeviceWide(
        t.vcCurrentReaderOnSwitches, t.vcCurrentReaderOnSwitchesPerChannel, currentChannelsNum, on);
}

ErrorCodes_t TravikDevice::turnVcVoltageStimulusOn(bool on, bool apply)
{
    const CommandLock lock(commandMutex);
    return turnVcVoltageStimulusOnHeld(on, apply);
}

ErrorCodes_t TravikDevice::turnVcVoltageStimulusOnHeld(bool on, bool /*apply*/)
{
    const TravikSwitchTables_t& t = switches.tables();
    return switches.switchDeviceWide(
        t.vcVoltageStimulusSwitches, t.vcVoltageStimulusSwitchesPerChannel, voltageChannelsNum, on);
}

ErrorCodes_t TravikDevice::turnCcCurrentStimulusOn(bool on, bool apply)
{
    const CommandLock lock(commandMutex);
    return turnCcCurrentStimulusOnHeld(on, apply);
}

ErrorCodes_t TravikDevice::turnCcCurrentStimulusOnHeld(bool on, bool /*apply*/)
{
    const TravikSwitchTables_t& t = switches.tables();
    return switches.switchDeviceWide(
        t.ccCurrentStimulusSwitches, t.ccCurrentStimulusSwitchesPerChannel, currentChannelsNum, on);
}

// ---- stimulus and clamping modality ----------------------------------------------------

ErrorCodes_t TravikDevice::turnStimulusOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool /*apply*/)
{
    const CommandLock lock(commandMutex);
    if (channelIndexes.empty() && onValues.empty()) {
        return Success;
    }
    if (!channelListValid(channelIndexes, onValues, currentChannelsNum)) {
        return ErrorValueOutOfRange;
    }
    ErrorCodes_t firstFailure = Success;
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t ch = channelIndexes[i];
        const ErrorCodes_t result = switches.setStimulusBit(ch, onValues[i], currentChannelsNum);
        if (result != Success) {
            if (firstFailure == Success) {
                firstFailure = result;
            }
            continue;
        }
        if (ch < channelGrid.channelModels().size() && channelGrid.channelModels()[ch] != nullptr) {
            channelGrid.channelModels()[ch]->setStimulusOn(onValues[i]);
        }
    }
    return firstFailure;
}

ErrorCodes_t TravikDevice::setChannelsClampingModality(std::vector<uint16_t> channelIndexes,
    std::vector<ClampingModality_t> modalities, bool /*apply*/)
{
    const CommandLock lock(commandMutex);
    return switches.setClampingModalities(channelIndexes, modalities, currentChannelsNum);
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
        if (ch < channelGrid.channelModels().size() && channelGrid.channelModels()[ch] != nullptr) {
            channelGrid.channelModels()[ch]->setRecalibratingOffset(on);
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
            if (ch < channelGrid.channelModels().size()
                && channelGrid.channelModels()[ch] != nullptr) {
                channelGrid.channelModels()[ch]->setCompensatingLiquidJunction(onValues[i]);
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

// ---- reset, channel selection and option fields --------------------------------------

ErrorCodes_t TravikDevice::resetHw(bool reset, bool apply)
{
    const CommandLock lock(commandMutex);
    return resetHwHeld(reset, apply);
}

ErrorCodes_t TravikDevice::resetHwHeld(bool reset, bool /*apply*/)
{
    return switches.setResetBit(reset);
}

ErrorCodes_t TravikDevice::selectChannel(uint16_t channelIdx)
{
    const CommandLock lock(commandMutex);
    if (channelIdx >= currentChannelsNum) {
        return ErrorValueOutOfRange;
    }
    switches.setChannelSelectBit(false);
    return sendCommandHeld(TravikOpSelectChannel, std::vector<uint16_t>{channelIdx}, 1);
}

// ---- feature queries -------------------------------------------------------------------

ErrorCodes_t TravikDevice::hasCalibrationResistors()
{
    return implementedOrNot(switches.tables().calibResSwitches.num() != 0);
}

ErrorCodes_t TravikDevice::hasChannelOnOff()
{
    return implementedOrNot(switches.tables().channelOnSwitches.num() != 0);
}

ErrorCodes_t TravikDevice::hasLiquidJunction()
{
    return implementedOrNot(voltageHoldTunerImplemented);
}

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
