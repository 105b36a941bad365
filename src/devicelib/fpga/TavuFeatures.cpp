// The feature queries of the FPGA-board devices, over the model's coder
// record and ranges.
#include "devicelib/fpga/TavuFeatures.h"

// Answers whether a feature exists by testing, on each call, if its coders are there, and hands
// out value ranges only after that same test passes. Construction only binds references and reads
// nothing through them, so the coder record, the encoder and the ranges must outlive this object,
// and what they hold at the time of a query decides the answer.
TavuFeatures::TavuFeatures(
    const TavuCoderRecord_t& coders, const TavuProtocolEncoder& protocolEncoder, Ranges_t ranges)
    : coders_(coders)
    , protocolEncoder_(protocolEncoder)
    , ranges_(ranges)
{ }

ErrorCodes_t TavuFeatures::has(Feature_t feature) const
{
    // Stays false for a value that matches no case, which then answers ErrorFeatureNotImplemented.
    bool present = false;
    switch (feature) {
    case CalibResistors:
        present = !coders_.calibResistorCoders.empty();
        break;
    case VoltageHold:
        present = !coders_.vHoldTunerCoders.empty();
        break;
    case VoltageHalf:
        present = !coders_.vHalfTunerCoders.empty();
        break;
    case CurrentHold:
        present = !coders_.cHoldTunerCoders.empty();
        break;
    case CurrentHalf:
        present = !coders_.cHalfTunerCoders.empty();
        break;
    case LiquidJunction:
        present = !coders_.liquidJunctionVoltageCoders.empty();
        break;
    case GateVoltages:
        present = !coders_.gateVoltageCoders.empty();
        break;
    case SourceVoltages:
        present = !coders_.sourceVoltageCoders.empty();
        break;
    case ChannelOnOff:
        present = !coders_.channelOnOffCoders.empty();
        break;
    case StimulusOnOff:
        present = !coders_.stimulusOnOffCoders.empty();
        break;
    case StateArray:
        // The one feature decided by the encoder instead of by an empty or filled coder list.
        present = protocolEncoder_.hasStateArray();
        break;
    case Zap:
        present = !coders_.zapCoders.empty();
        break;
    }
    return present ? Success : ErrorFeatureNotImplemented;
}

ErrorCodes_t TavuFeatures::ranges(Feature_t feature, std::vector<RangedMeasurement_t>& ranges) const
{
    const OptionList<RangedMeasurement_t>* list = nullptr;
    switch (feature) {
    case VoltageHold:
    case VoltageHalf:
        // Hold and half share one list, yet has() below still tests each one's own coders, so one
        // can succeed where the other fails.
        list = &ranges_.vcVoltageRanges;
        break;
    case CurrentHold:
    case CurrentHalf:
        list = &ranges_.ccCurrentRanges;
        break;
    case LiquidJunction:
        list = &ranges_.liquidJunctionRanges;
        break;
    default:
        // Reached even for features the device has: ChannelOnOff can pass has() and still fail
        // here, as it has no range list.
        return ErrorFeatureNotImplemented;
    }
    if (has(feature) != Success) {
        return ErrorFeatureNotImplemented;
    }
    // Assigned only after both checks, replacing whatever the caller's vector held.
    ranges = list->entries();
    return Success;
}

ErrorCodes_t TavuFeatures::range(Feature_t feature, RangedMeasurement_t& range) const
{
    const RangedMeasurement_t* value = nullptr;
    switch (feature) {
    case GateVoltages:
        value = &ranges_.gateVoltageRange;
        break;
    case SourceVoltages:
        value = &ranges_.sourceVoltageRange;
        break;
    case Zap:
        value = &ranges_.zapDurationRange;
        break;
    default:
        return ErrorFeatureNotImplemented;
    }
    // With no zap coders, Zap has picked its duration range above but still fails here, before the
    // output is written.
    if (has(feature) != Success) {
        return ErrorFeatureNotImplemented;
    }
    range = *value;
    return Success;
}
