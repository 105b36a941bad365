/*
 * Turns a request to switch either procedure on or off into three steps: the checks, the request
 * to the procedures part, and the resting protocol. The procedures part calls back for the
 * channels so that their models mirror the switch. A refused request returns its error before the
 * resting protocol is touched.
 */
#include "devicelib/ftdi/TravikProcedureSwitches.h"

#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/OffsetAndJunctionProcedures.h"
#include "devicelib/core/ProcedureStateMachines.h"

ErrorCodes_t TravikProcedureSwitches::switchOffsetRecalibration(
    const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues)
{
    if (!vcCurrentOffsetImplemented_) {
        return ErrorFeatureNotImplemented;
    }
    // The two lists are paired by position, so unequal lengths are refused before anything
    // changes.
    if (onValues.size() != channelIndexes.size()) {
        return ErrorValueOutOfRange;
    }
    bool started = false;
    // Called under ljMutex, before the states change.
    const auto perChannel = [this, &started](uint16_t ch, bool on) {
        if (ChannelModel* model = link_.channelModel(ch)) {
            model->setRecalibratingOffset(on);
        }
        // The state is still the old one here, so idle means that this request starts the channel.
        // Switching on a channel already under way leaves started false.
        if (on && procedures_.offsetRecalibStates()[ch] == OffsetRecalibIdle) {
            started = true;
        }
    };
    const ErrorCodes_t result
        = procedures_.requestOffsetRecalibration(channelIndexes, onValues, perChannel);
    if (result != Success) {
        return result;
    }
    // One call serves however many channels started, and it comes after the request because it
    // takes commandMutex.
    if (started) {
        link_.applyRestingProtocol();
    }
    return Success;
}

ErrorCodes_t TravikProcedureSwitches::switchLiquidJunction(
    const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues)
{
    // Without the holding-voltage tuner the procedure could not set the
    // voltage it finds.
    if (!voltageHoldTunerImplemented_) {
        return ErrorFeatureNotImplemented;
    }
    if (onValues.size() != channelIndexes.size()) {
        return ErrorValueOutOfRange;
    }
    bool started = false;
    // Only mirrors the switch in the model; here the procedures part itself reports a start,
    // through the started argument.
    const auto perChannel = [this](uint16_t ch, bool on) {
        if (ChannelModel* model = link_.channelModel(ch)) {
            model->setCompensatingLiquidJunction(on);
        }
    };
    const ErrorCodes_t result
        = procedures_.switchLiquidJunction(channelIndexes, onValues, perChannel, started);
    if (result != Success) {
        return result;
    }
    if (started) {
        link_.applyRestingProtocol();
    }
    return Success;
}
