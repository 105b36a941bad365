// The per-channel switches of the FPGA-board devices.
#include "devicelib/fpga/TavuSwitches.h"

#include "devicelib/core/ChannelModel.h"

// Only references are kept, so the command link and the coder record must outlive this object, and
// each call works with the coder vectors as they stand at that moment.
TavuSwitches::TavuSwitches(TavuCommandLink& device, const TavuCoderRecord_t& coders)
    : device_(device)
    , coders_(coders)
{ }

// Picks the coder vector by reference, without copying. CcCurrentStimulusSwitch leaves the switch
// and takes the final return, as would a value outside the enum.
const std::vector<BoolCoder*>& TavuSwitches::codersOf(Switch_t which) const
{
    switch (which) {
    case StimulusSwitch:
        return coders_.stimulusOnOffCoders;
    case ChannelSwitch:
        return coders_.channelOnOffCoders;
    case CalibResistorSwitch:
        return coders_.calibResistorCoders;
    case VcCurrentReaderSwitch:
        return coders_.vcCurrentReaderOnOffCoders;
    case CcVoltageReaderSwitch:
        return coders_.ccVoltageReaderOnOffCoders;
    case CcCurrentStimulusSwitch:
        break;
    }
    return coders_.ccStimulusOnOffCoders;
}

ErrorCodes_t TavuSwitches::turn(Switch_t which, std::size_t channelsNum,
    const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues, bool apply)
{
    const std::vector<BoolCoder*>& switchCoders = codersOf(which);
    // The channel models keep the stimulus and channel switches only.
    void (ChannelModel::*mirror)(bool) = which == StimulusSwitch ? &ChannelModel::setStimulusOn
        : which == ChannelSwitch                                 ? &ChannelModel::setOn
                                                                 : nullptr;
    // Tested before the indexes, so a device without this switch answers
    // ErrorFeatureNotImplemented even when the request is malformed too.
    if (switchCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    // Both checks must pass before the loop, which indexes the coders and the flags without bounds
    // checks of its own.
    if (TavuCommandLink::checkIndexes(channelIndexes, channelsNum, onValues.size()) != Success
        || !TavuCommandLink::codersCover(switchCoders, channelIndexes)) {
        return ErrorValueOutOfRange;
    }
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t ch = channelIndexes[i];
        // The position i selects the flag, the channel index selects the coder: channels {2, 5}
        // with flags {true, false} write 1 through coder 2 and 0 through coder 5.
        device_.encodeBool(switchCoders[ch], onValues[i] ? 1u : 0u);
        ChannelModel* model = device_.channelModelAt(ch);
        // A channel without a model still has its bit written; only the mirroring is skipped.
        if (mirror != nullptr && model != nullptr) {
            (model->*mirror)(onValues[i]);
        }
    }
    return device_.queueIfApplied(apply);
}

ErrorCodes_t TavuSwitches::setClampingModalities(std::size_t channelsNum,
    const std::vector<uint16_t>& channelIndexes, const std::vector<ClampingModality_t>& modalities,
    bool apply)
{
    const std::vector<BoolCoder*>& vcSwitchCoders = coders_.vcSwitchCoders;
    if (vcSwitchCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    if (TavuCommandLink::checkIndexes(channelIndexes, channelsNum, modalities.size()) != Success
        || !TavuCommandLink::codersCover(vcSwitchCoders, channelIndexes)) {
        return ErrorValueOutOfRange;
    }
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        // With {VoltageClamp, DynamicClamp, CurrentClamp} the first channel's bit is encoded as 1,
        // the second returns the error and the third is never reached.
        switch (modalities[i]) {
        case VoltageClamp:
            device_.encodeBool(vcSwitchCoders[channelIndexes[i]], 1u);
            break;
        // One bit cannot tell these two clamps apart, so both write 0.
        case ZeroCurrentClamp:
        case CurrentClamp:
            device_.encodeBool(vcSwitchCoders[channelIndexes[i]], 0u);
            break;
        case DynamicClamp:
        case ClampingModalitiesNum:
            // The channels before it stay encoded, unqueued.
            return ErrorFeatureNotImplemented;
        // The channel's bit is left as it was and the loop goes on, so such a value does not by
        // itself make the call fail.
        default:
            break;
        }
    }
    return device_.queueIfApplied(apply);
}

ErrorCodes_t TavuSwitches::switchProcedure(OffsetAndJunctionProcedures& procedures,
    std::size_t channelsNum, bool liquidJunction, const std::vector<uint16_t>& channelIndexes,
    const std::vector<bool>& onValues, bool apply)
{
    const std::vector<BoolCoder*>& bits = coders_.digitalOffsetCompensationCoders;
    if (bits.empty()) {
        return ErrorFeatureNotImplemented;
    }
    // Checked ahead of the request, because perChannel indexes the bits unchecked while the
    // request is already under way.
    if (TavuCommandLink::checkIndexes(channelIndexes, channelsNum, onValues.size()) != Success
        || !TavuCommandLink::codersCover(bits, channelIndexes)) {
        return ErrorValueOutOfRange;
    }
    // Runs inside the request with ljMutex held, so it must not lock that mutex itself. Both
    // procedures write the same bit of a channel; liquidJunction only chooses which flag of the
    // model follows it.
    const auto perChannel = [this, &bits, liquidJunction](uint16_t ch, bool on) {
        device_.encodeBool(bits[ch], on ? 1u : 0u);
        ChannelModel* model = device_.channelModelAt(ch);
        if (model != nullptr) {
            (model
                    ->*(liquidJunction ? &ChannelModel::setCompensatingLiquidJunction
                                       : &ChannelModel::setRecalibratingOffset))(on);
        }
    };
    // The request refuses, changing nothing, while the other procedure is
    // active; otherwise it starts and stops the channels' machines.
    const ErrorCodes_t result = liquidJunction
        ? procedures.requestLiquidJunction(channelIndexes, onValues, perChannel)
        : procedures.requestOffsetRecalibration(channelIndexes, onValues, perChannel);
    // A refusal leaves before the queuing, so nothing is sent for it even when apply is set.
    if (result != Success) {
        return result;
    }
    return device_.queueIfApplied(apply);
}
