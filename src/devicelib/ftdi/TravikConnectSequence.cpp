#include "devicelib/ftdi/TravikConnectSequence.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The pause between the threads' start (with the default configuration) and
// the reset sequence.
constexpr std::chrono::milliseconds ConnectSettleTime(500);
// Rounds of firmware reset and ping, and the empty waits (of the 200 ms of
// getNextMessage) allowed for the firmware-reset answer within one round.
constexpr int ResetRoundsNum = 6;
constexpr int FwResetAnswerWaitsNum = 7;
constexpr std::chrono::milliseconds FwResetAnswerWait(200);
// The pause before the default configuration.
constexpr std::chrono::milliseconds ConfigurationPause(10);
// The id of the holding protocol that connect programs.
constexpr uint16_t DefaultProtocolId = 0xFFFF;

// Releases the sample buffer that runResetSequence reads messages into.
struct RxDataBufferRelease {
    void operator()(int16_t* data) const { MessageDispatcher::deallocateRxDataBuffer(data); }
};

} // namespace

ErrorCodes_t TravikConnectSequence::connect(std::string fwPath)
{
    ErrorCodes_t result = device_.openConnection(std::move(fwPath));
    if (result != Success) {
        return result;
    }
    // From here on a failure leaves nothing running or open: the threads are
    // joined first, then the link closes, so that the same chip can be
    // connected again.
    const auto fail = [this](ErrorCodes_t code) {
        device_.deinitialize();
        device_.closeConnection();
        return code;
    };
    result = device_.allocateBuffers();
    if (result != Success) {
        return fail(result);
    }
    // The threads start before the channel data: the acknowledged commands
    // of the default configuration need both loops.
    if (!link_.startThreads()) {
        return fail(ErrorDeviceConnectionFailed);
    }
    device_.createChannelData();
    device_.applyDefaultConfiguration();
    deviceClock().sleepFor(ConnectSettleTime);
    result = device_.runResetSequence();
    if (result != Success) {
        return fail(result);
    }

    // A voltage protocol that holds 0 mV for good: two items of 100 ks that
    // lead to each other.
    const Measurement_t zero(0.0, PrefixMilli, "V");
    const Measurement_t itemDuration(100.0, PrefixKilo, "s");
    const Measurement_t noStep(0.0, PrefixTera, "s");
    device_.setVoltageProtocolStructure(DefaultProtocolId, 2, 1, zero, true);
    device_.setVoltageProtocolStep(0, 1, 0, false, zero, zero, itemDuration, noStep, false);
    result
        = device_.setVoltageProtocolStep(1, 0, 0, false, zero, zero, itemDuration, noStep, false);
    if (protocolsImplemented_) {
        result = device_.startProtocol();
    }
    if (result != Success) {
        return fail(result);
    }
    return Success;
}

ErrorCodes_t TravikConnectSequence::runResetSequence()
{
    Clock& clock = deviceClock();
    int16_t* data = nullptr;
    if (MessageDispatcher::allocateRxDataBuffer(data) != Success) {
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
        link_.sendFwReset();
        int emptyWaits = 0;
        const Clock::time_point waitStart = clock.now();
        while (rxOutput.msgTypeId != TravikRxFwResetAnswer) {
            const ErrorCodes_t result = device_.getNextMessage(rxOutput, samples.get());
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
        pinged = link_.ping() == Success;
    }
    if (!pinged) {
        return ErrorDevicePingFailed;
    }
    samples.reset();

    clock.sleepFor(std::chrono::milliseconds(std::max(0, hwResetDelayMs_)));
    if (device_.resetHw(true, true) != Success) {
        return ErrorDeviceHwResetFailed;
    }
    device_.stopProtocol();
    clock.sleepFor(std::chrono::milliseconds(std::max(0, hwResetPulseMs_)));
    if (device_.resetHw(false, true) != Success) {
        return ErrorDeviceHwResetFailed;
    }
    device_.stopProtocol();
    return Success;
}

ErrorCodes_t TravikConnectSequence::applyDefaultConfiguration()
{
    deviceClock().sleepFor(ConfigurationPause);
    ErrorCodes_t result = link_.applyDispatcherDefaults();
    if (result != Success) {
        return result;
    }
    result = link_.applyDefaultSwitches();
    if (result != Success) {
        return result;
    }
    link_.setProtocolSwitch(false);

    uint32_t voltageChannelsNum = 0;
    uint32_t currentChannelsNum = 0;
    device_.getChannelsNumber(voltageChannelsNum, currentChannelsNum);
    std::vector<uint16_t> channels(currentChannelsNum);
    for (uint16_t c = 0; c < currentChannelsNum; ++c) {
        channels[c] = c;
    }
    device_.setCalibVcCurrentOffset(
        channels, std::vector<Measurement_t>(currentChannelsNum, {0.0, PrefixNone, "A"}), true);
    device_.setCalibCcVoltageOffset(
        channels, std::vector<Measurement_t>(currentChannelsNum, {0.0, PrefixNone, "V"}), true);
    return link_.applyDefaultRegisters();
}
