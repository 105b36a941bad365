// The connection lifecycle of the FTDI amplifiers: the connect sequence, the
// channel data, the default configuration, and the firmware and hardware
// resets that bring a freshly opened amplifier to a known state.
#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The pause between the threads' start (with the default configuration) and
// the reset sequence.
constexpr std::chrono::milliseconds ConnectSettleTime(500);
// The pause before the default configuration.
constexpr std::chrono::milliseconds ConfigurationPause(10);
// Rounds of firmware reset and ping, and the empty waits (of the 200 ms of
// getNextMessage) allowed for the firmware-reset answer within one round.
constexpr int ResetRoundsNum = 6;
constexpr int FwResetAnswerWaitsNum = 7;
constexpr std::chrono::milliseconds FwResetAnswerWait(200);
// The id of the holding protocol that connect programs.
constexpr uint16_t DefaultProtocolId = 0xFFFF;

// Releases the sample buffer that runResetSequence reads messages into.
struct RxDataBufferRelease {
    void operator()(int16_t* data) const { MessageDispatcher::deallocateRxDataBuffer(data); }
};

} // namespace

ErrorCodes_t TravikDevice::connect(std::string fwPath)
{
    ErrorCodes_t result = openConnection(std::move(fwPath));
    if (result != Success) {
        return result;
    }
    // From here on a failure leaves nothing running or open: the threads are
    // joined first, then the link closes, so that the same chip can be
    // connected again.
    const auto fail = [this](ErrorCodes_t code) {
        deinitialize();
        closeConnection();
        return code;
    };
    result = allocateBuffers();
    if (result != Success) {
        return fail(result);
    }
    stopConnectionFlag = false;
    // The threads start before the channel data: the acknowledged commands
    // of the default configuration need both loops.
    startWorkerThreads();
    if (workerThreadsFailed) {
        return fail(ErrorDeviceConnectionFailed);
    }
    createChannelData();
    applyDefaultConfiguration();
    deviceClock().sleepFor(ConnectSettleTime);
    result = runResetSequence();
    if (result != Success) {
        return fail(result);
    }

    // A voltage protocol that holds 0 mV for good: two items of 100 ks that
    // lead to each other.
    const Measurement_t zero(0.0, PrefixMilli, "V");
    const Measurement_t itemDuration(100.0, PrefixKilo, "s");
    const Measurement_t noStep(0.0, PrefixTera, "s");
    setVoltageProtocolStructure(DefaultProtocolId, 2, 1, zero, true);
    setVoltageProtocolStep(0, 1, 0, false, zero, zero, itemDuration, noStep, false);
    result = setVoltageProtocolStep(1, 0, 0, false, zero, zero, itemDuration, noStep, false);
    if (protocolsImplemented) {
        result = startProtocol();
    }
    if (result != Success) {
        return fail(result);
    }
    return Success;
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

ErrorCodes_t TravikDevice::runResetSequence()
{
    Clock& clock = deviceClock();
    int16_t* data = nullptr;
    if (allocateRxDataBuffer(data) != Success) {
        return ErrorMemoryInitialization;
    }
    // Released on every way out.
    std::unique_ptr<int16_t[], RxDataBufferRelease> samples(data);

    // The record keeps its type across rounds: once the firmware-reset answer
    // has come, later rounds only ping.
    RxOutput_t rxOutput;
    rxOutput.msgTypeId = MsgTypeIdInvalid;
    bool pinged = false;
    for (int round = 0; round < ResetRoundsNum && !pinged; ++round) {
        sendFwReset();
        int emptyWaits = 0;
        const Clock::time_point waitStart = clock.now();
        while (rxOutput.msgTypeId != TravikRxFwResetAnswer) {
            const ErrorCodes_t result = getNextMessage(rxOutput, samples.get());
            // A receive loop that has ended answers at once and will never
            // bring the answer: it counts as an empty wait. Other messages
            // (a streaming amplifier's data) are dropped, but they do not
            // stretch the wait beyond the time of its empty waits.
            if (result == ErrorNoDataAvailable || result == ErrorDeviceNotConnected) {
                ++emptyWaits;
            }
            if (rxOutput.msgTypeId != TravikRxFwResetAnswer
                && (emptyWaits >= FwResetAnswerWaitsNum
                    || clock.now() - waitStart >= FwResetAnswerWaitsNum * FwResetAnswerWait)) {
                return ErrorDeviceFwResetFailed;
            }
        }
        pinged = ping() == Success;
    }
    if (!pinged) {
        return ErrorDevicePingFailed;
    }
    samples.reset();

    clock.sleepFor(std::chrono::milliseconds(std::max(0, hwResetDelayMs)));
    if (resetHw(true, true) != Success) {
        return ErrorDeviceHwResetFailed;
    }
    stopProtocol();
    clock.sleepFor(std::chrono::milliseconds(std::max(0, hwResetPulseMs)));
    if (resetHw(false, true) != Success) {
        return ErrorDeviceHwResetFailed;
    }
    stopProtocol();
    return Success;
}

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
