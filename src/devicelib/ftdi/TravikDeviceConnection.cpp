// The connection lifecycle of the FTDI amplifiers around the connect sequence
// (TravikConnectSequence): the channel data, the steps of the default
// configuration and the firmware reset.
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <mutex>
#include <vector>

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

// ---- the default configuration's steps (TravikConnectSequence runs them) -----------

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
