// The zap pulse, the custom controls and the debug writes of the FPGA-board
// devices.
#include "devicelib/fpga/TavuDirectWrites.h"

#include "devicelib/core/BoolArrayCoder.h"

#include <cmath>

// Turns single requests into field writes on the register image: each command checks its indexes
// and values first, then encodes through the command link, then queues a message. A refused
// request therefore leaves the image untouched. Custom and reset writes queue only when applied,
// while zap and debug writes queue at once. The object holds references to the link and the coder
// record, so both must outlive it.
TavuDirectWrites::TavuDirectWrites(TavuCommandLink& device, const TavuCoderRecord_t& coders)
    : device_(device)
    , coders_(coders)
{ }

ErrorCodes_t TavuDirectWrites::zap(std::size_t channelsNum,
    const RangedMeasurement_t& durationRange, const std::vector<uint16_t>& channelIndexes,
    Measurement_t duration)
{
    // A pulse needs both its channel bits and its duration, so lacking either coder rules out the
    // whole command.
    if (coders_.zapCoders.empty() || coders_.zapDurationCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    // No list of values comes with the channels, so their own count is passed for it. The coder
    // check is what makes indexing zapCoders by channel valid in the loops below.
    if (TavuCommandLink::checkIndexes(channelIndexes, channelsNum, channelIndexes.size()) != Success
        || !TavuCommandLink::codersCover(coders_.zapCoders, channelIndexes)) {
        return ErrorValueOutOfRange;
    }
    // There is no lower bound: a negative duration is clamped by the coder.
    if (!std::isfinite(duration.value) || duration > durationRange.getMax()) {
        // NaN compares false with any limit, so the upper bound alone would let it through; the
        // finite test catches it.
        return ErrorValueOutOfRange;
    }
    // The coder receives a bare number, so the prefix must match first: 0.5 in milli becomes 500
    // for a range in micro.
    duration.convertToPrefix(durationRange.prefix);
    device_.encodeDouble(coders_.zapDurationCoder, duration.value);
    for (uint16_t ch : channelIndexes) {
        device_.encodeBool(coders_.zapCoders[ch], 1u);
    }
    // The result is kept rather than returned here, so the bits are cleared even when queuing
    // fails.
    const ErrorCodes_t sent = device_.queueMessage(TxMsgTypeZap, false);
    // The pulse exists only in the zap message; the cleared bits ride on the
    // next message queued.
    for (uint16_t ch : channelIndexes) {
        device_.encodeBool(coders_.zapCoders[ch], 0u);
    }
    return sent;
}

ErrorCodes_t TavuDirectWrites::setCustomFlag(
    uint16_t flagsNum, uint16_t flagIdx, bool value, bool apply)
{
    const BoolCoder* coder = TavuCommandLink::coderAt(coders_.customFlagsCoders, flagIdx);
    // The index must pass both the model's count and the coder list: with flagsNum 3, index 3 is
    // refused even if a coder exists.
    if (flagIdx >= flagsNum || coder == nullptr) {
        return ErrorValueOutOfRange;
    }
    device_.encodeBool(coder, value ? 1u : 0u);
    return device_.queueIfApplied(apply);
}

ErrorCodes_t TavuDirectWrites::setCustomOption(uint16_t optionsNum,
    const std::vector<std::vector<std::string>>& descriptions, uint16_t optionIdx,
    uint16_t valueIdx, bool apply)
{
    const BoolCoder* coder = TavuCommandLink::coderAt(coders_.customOptionsCoders, optionIdx);
    // The test against descriptions.size() must come before descriptions[optionIdx] is read. An
    // option with three descriptions accepts values 0 to 2, and one with none accepts nothing.
    if (optionIdx >= optionsNum || coder == nullptr || optionIdx >= descriptions.size()
        || valueIdx >= descriptions[optionIdx].size()) {
        return ErrorValueOutOfRange;
    }
    device_.encodeBool(coder, valueIdx);
    return device_.queueIfApplied(apply);
}

ErrorCodes_t TavuDirectWrites::setCustomDouble(
    uint16_t doublesNum, uint16_t doubleIdx, double value, bool apply)
{
    const DoubleCoder* coder = TavuCommandLink::coderAt(coders_.customDoublesCoders, doubleIdx);
    if (doubleIdx >= doublesNum || coder == nullptr || !std::isfinite(value)) {
        return ErrorValueOutOfRange;
    }
    device_.encodeDouble(coder, value);
    return device_.queueIfApplied(apply);
}

ErrorCodes_t TavuDirectWrites::setDebugBit(
    std::size_t imageWords, uint16_t wordOffset, uint16_t bitOffset, bool value)
{
    // The bit must lie inside the image.
    const uint32_t word = static_cast<uint32_t>(wordOffset) + (bitOffset >> 4);
    // Word offset 2 with bit offset 35 gives word 2 + 2 = 4, which needs an image of at least five
    // words. The sum is 32 bits wide, so large offsets cannot wrap back into the image.
    if (word >= imageWords) {
        return ErrorValueOutOfRange;
    }
    // A one-bit coder built for this call only; it is needed just until encodeBool returns.
    const BoolArrayCoder coder(BoolCoder::CoderConfig_t{wordOffset, bitOffset, 1});
    device_.encodeBool(&coder, value ? 1u : 0u);
    return device_.queueMessage(TxMsgTypeCommand, false);
}

ErrorCodes_t TavuDirectWrites::setDebugWord(
    std::size_t imageWords, uint16_t wordOffset, uint16_t value)
{
    if (wordOffset >= imageWords) {
        return ErrorValueOutOfRange;
    }
    // Sixteen bits from bit 0 cover exactly one word.
    const BoolArrayCoder coder(BoolCoder::CoderConfig_t{wordOffset, 0, 16});
    device_.encodeBool(&coder, value);
    return device_.queueMessage(TxMsgTypeCommand, false);
}

// Shared by resetDevice and resetFpga, which differ only in the coder they pass. The bit stays as
// written until another call changes it; nothing here clears it after sending.
ErrorCodes_t TavuDirectWrites::setResetBit(const BoolCoder* coder, bool reset, bool apply)
{
    if (coder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    device_.encodeBool(coder, reset ? 1u : 0u);
    return device_.queueIfAppliedThenStatus(apply);
}
