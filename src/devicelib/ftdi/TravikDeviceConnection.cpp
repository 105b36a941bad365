// The connection lifecycle of the FTDI amplifiers around the connect sequence
// (TravikConnectSequence): the channel data, the default configuration and
// the firmware reset.
#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace {

// The pause before the default configuration.
constexpr std::chrono::milliseconds ConfigurationPause(10);

} // namespace

bool TravikDevice::startThreads()
{
    stopConnectionFlag = false;
    startWorkerThreads();
    return !linkThreads.failed();
}

void TravikDevice::createChannelData()
{
    // Loading the calibration and the model's compensation set-up run
    // under commandMutex, as hooks.
    const CommandLock command(commandMutex);
    {
        // The procedure worker runs already and reads the procedure state
        // under ljMutex; commandMutex comes first, as in every operation
        // that takes both.
        const std::lock_guard<std::mutex> lock(ljMutex);
        MessageDispatcher::createChannelData();
    }
    initializeCompensations();
}

// ---- default configuration ----------------------------------------------------

ErrorCodes_t TravikDevice::applyDefaultConfiguration()
{
    deviceClock().sleepFor(ConfigurationPause);
    ErrorCodes_t result = MessageDispatcher::applyDefaultConfiguration();
    if (result != Success) {
        return result;
    }
    result = applyDefaultSwitches();
    if (result != Success) {
        return result;
    }
    setProtocolSwitch(false);

    std::vector<uint16_t> channels(currentChannelsNum);
    for (uint16_t c = 0; c < currentChannelsNum; ++c) {
        channels[c] = c;
    }
    setCalibVcCurrentOffset(
        channels, std::vector<Measurement_t>(currentChannelsNum, {0.0, PrefixNone, "A"}), true);
    setCalibCcVoltageOffset(
        channels, std::vector<Measurement_t>(currentChannelsNum, {0.0, PrefixNone, "V"}), true);
    return applyDefaultRegisters();
}

ErrorCodes_t TravikDevice::applyDefaultSwitches()
{
    const CommandLock command(commandMutex);
    return switches.applyDefaultSwitches();
}

ErrorCodes_t TravikDevice::setProtocolSwitch(bool on)
{
    const CommandLock command(commandMutex);
    if (!protocolsImplemented) {
        return ErrorFeatureNotImplemented;
    }
    return switches.setProtocolBit(on);
}

ErrorCodes_t TravikDevice::applyDefaultRegisters()
{
    const CommandLock command(commandMutex);
    return switches.applyDefaultRegisters();
}

// ---- resets -------------------------------------------------------------------------

ErrorCodes_t TravikDevice::resetFw(bool reset, bool /*apply*/)
{
    return reset ? sendFwReset() : Success;
}

ErrorCodes_t TravikDevice::sendFwReset()
{
    const ErrorCodes_t result = sendCommand(TravikOpFwReset, std::vector<uint16_t>(), 0);
    const std::lock_guard<std::mutex> lock(ljMutex);
    readoutOffset = 0.0;
    updateReadoutOffset();
    return result;
}
