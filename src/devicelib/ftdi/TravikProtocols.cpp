/*
 * Turns protocol calls into amplifier messages: it picks the range, has the encoder check and code
 * the values, and hands the words to the sender only when both succeed. A structure must come
 * first, because it resets the item count and sweep number that later items are checked against;
 * the items follow in sequence, then the start. All of this runs on one encoder and one set of
 * records, so programming a rest protocol replaces the state of the protocol before it. Stopping
 * and resting reuse the item methods here, but take the structure and the start through the link,
 * so a model's own versions apply.
 */
#include "devicelib/ftdi/TravikProtocols.h"

#include "devicelib/ftdi/wire/TravikOpcodes.h"

namespace {

using Encoder = TravikProtocolEncoder;

// Words of an output-trigger event message and of a repetitive one.
constexpr uint16_t TriggerEventWords = 4;
// Two leading words plus four codes of two words each make 10; a single event has one code, hence
// 4. Both must match what the encoder appends.
constexpr uint16_t RepetitiveTriggerWords = 10;

} // namespace

const RangedMeasurement_t* TravikProtocols::valueRange(bool voltage) const
{
    const OptionList<RangedMeasurement_t>& ranges
        = voltage ? records_.voltageRanges : records_.currentRanges;
    const uint32_t idx = ranges.selectedIdx();
    // An index past the entries counts as no selection; the encoder answers the null with
    // ErrorFeatureNotImplemented. The pointer refers into the list itself, so it is used at once
    // and not kept.
    return idx < ranges.entries().size() ? &ranges.entries()[idx] : nullptr;
}

// ---- structure -----------------------------------------------------------------------

ErrorCodes_t TravikProtocols::sendStructure(bool voltage, uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, const Measurement_t& rest, bool stopProtocolFirst)
{
    const RangedMeasurement_t* restRange = valueRange(voltage);
    // Checked before the stop, so that a refused structure leaves the running protocol, the
    // records and the encoder's counts untouched.
    const ErrorCodes_t accepted
        = Encoder::checkStructure(itemsNum, records_.itemsMax, restRange, rest);
    if (accepted != Success) {
        return accepted;
    }
    if (stopProtocolFirst) {
        link_.stopProtocolHeld();
    }
    if (voltage) {
        // The output triggers that go with every voltage protocol.
        const Measurement_t zero(0.0, PrefixNone, "s");
        // Both results are dropped: on a model without trigger outputs the encoder refuses these
        // events, and the structure must still go out.
        sendOutputTriggerEvent(0, true, true, 0, zero);
        // With all times zero the window does not open, so it starts one step early: the codes are
        // 0, 1, 0 and -1.
        sendRepetitiveOutputTrigger(0, false, false, 0, zero, zero, zero, zero);
    }
    // Written after the stop, which derives its own id and rest value from these records, and kept
    // even if the send below fails.
    records_.lastId = protocolId;
    (voltage ? records_.voltageRest : records_.currentRest) = rest;
    // Must follow the stop as well, since a rest protocol programmed by it would leave its own
    // counts in the encoder. restRange is not null here: checkStructure refuses a null one.
    std::vector<uint16_t> words
        = encoder_.beginProtocol(protocolId, itemsNum, sweepsNum, rest, *restRange);
    return sender_.sendCommandHeld(
        voltage ? TravikOpVoltageProtocolStruct : TravikOpCurrentProtocolStruct, words,
        Encoder::StructureWords);
}

// ---- items ----------------------------------------------------------------------------

ErrorCodes_t TravikProtocols::sendStepItem(bool voltage, uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, const Measurement_t& x0, const Measurement_t& xStep,
    const Measurement_t& t0, const Measurement_t& tStep)
{
    std::vector<uint16_t> words;
    // With applySteps, 3 sweeps and 2 repetitions, the last value checked is x0 plus 3 times
    // xStep: two steps from the sweeps, one from the repetitions.
    const ErrorCodes_t encoded
        = encoder_.encodeStepItem(valueRange(voltage), records_.durationRange, itemIdx, nextItemIdx,
            loopReps, applySteps, x0, xStep, t0, tStep, words);
    return sendItem(voltage ? TravikOpVoltageProtocolStep : TravikOpCurrentProtocolStep, encoded,
        words, nextItemIdx);
}

ErrorCodes_t TravikProtocols::sendRampItem(bool voltage, uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, const Measurement_t& x0, const Measurement_t& xFinal,
    const Measurement_t& t0)
{
    std::vector<uint16_t> words;
    const ErrorCodes_t encoded = encoder_.encodeRampItem(valueRange(voltage),
        records_.durationRange, itemIdx, nextItemIdx, loopReps, applySteps, x0, xFinal, t0, words);
    return sendItem(voltage ? TravikOpVoltageProtocolRamp : TravikOpCurrentProtocolRamp, encoded,
        words, nextItemIdx);
}

ErrorCodes_t TravikProtocols::sendSineItem(bool voltage, uint16_t itemIdx, uint16_t nextItemIdx,
    uint16_t loopReps, bool applySteps, const Measurement_t& x0, const Measurement_t& xAmp,
    const Measurement_t& freq)
{
    std::vector<uint16_t> words;
    // Offset and amplitude are checked together: in a range of -100 to 100 with step 1, offset 50
    // with amplitude 60 peaks at 110 and is refused.
    const ErrorCodes_t encoded
        = encoder_.encodeSineItem(valueRange(voltage), records_.sineFrequencyRange, itemIdx,
            nextItemIdx, loopReps, applySteps, x0, xAmp, freq, words);
    return sendItem(voltage ? TravikOpVoltageProtocolSine : TravikOpCurrentProtocolSine, encoded,
        words, nextItemIdx);
}

ErrorCodes_t TravikProtocols::sendItem(
    uint16_t opcode, ErrorCodes_t encoded, std::vector<uint16_t>& words, uint16_t nextItemIdx)
{
    if (encoded != Success) {
        return encoded;
    }
    // Counts first, then compares: for the first item after a structure the count becomes 1, so a
    // next item of 0 or 1 passes and 2 is refused. The count also stands if the send then fails.
    const ErrorCodes_t accepted = encoder_.acceptItem(nextItemIdx);
    if (accepted != Success) {
        return accepted;
    }
    return sender_.sendCommandHeld(opcode, words, Encoder::ItemWords);
}

// ---- output triggers ----------------------------------------------------------------

ErrorCodes_t TravikProtocols::sendOutputTriggerEvent(
    uint16_t eventIdx, bool flagA, bool flagB, uint16_t selector, const Measurement_t& time)
{
    std::vector<uint16_t> words;
    const ErrorCodes_t encoded = Encoder::encodeOutputTriggerEvent(
        eventIdx, flagA, flagB, selector, time, triggerLimits(), records_.durationRange, words);
    if (encoded != Success) {
        return encoded;
    }
    return sender_.sendCommandHeld(TravikOpOutputTrigger, words, TriggerEventWords);
}

ErrorCodes_t TravikProtocols::sendRepetitiveOutputTrigger(uint16_t repetitions, bool flagA,
    bool flagB, uint16_t selector, const Measurement_t& t0, const Measurement_t& t1,
    const Measurement_t& t2, const Measurement_t& t3)
{
    std::vector<uint16_t> words;
    const ErrorCodes_t encoded = Encoder::encodeRepetitiveOutputTrigger(repetitions, flagA, flagB,
        selector, t0, t1, t2, t3, triggerLimits(), records_.durationRange, words);
    if (encoded != Success) {
        return encoded;
    }
    return sender_.sendCommandHeld(TravikOpRepetitiveTriggers, words, RepetitiveTriggerWords);
}

// ---- start and stop --------------------------------------------------------------------

ErrorCodes_t TravikProtocols::start()
{
    if (!records_.startable) {
        return ErrorFeatureNotImplemented;
    }
    return sender_.sendCommandHeld(TravikOpStartProtocol, std::vector<uint16_t>(), 0);
}

ErrorCodes_t TravikProtocols::offered() const
{
    return records_.startable && records_.itemsMax != 0 ? Success : ErrorFeatureNotImplemented;
}

ErrorCodes_t TravikProtocols::programStructure(bool voltage, uint16_t protocolId, uint16_t itemsNum,
    uint16_t sweepsNum, const Measurement_t& rest)
{
    // No stop is asked for, since stop() itself comes through here and could otherwise be entered
    // again.
    return voltage
        ? link_.setVoltageProtocolStructureHeld(protocolId, itemsNum, sweepsNum, rest, false)
        : link_.setCurrentProtocolStructureHeld(protocolId, itemsNum, sweepsNum, rest, false);
}

ErrorCodes_t TravikProtocols::stop()
{
    // A protocol of two short items that ends on the last rest value
    // replaces the running one; its id differs from the last one's. The
    // stop must always be given: a rest value that no longer fits the
    // selected range is held at the range's end.
    const uint16_t restId = static_cast<uint16_t>(records_.lastId - 1u);
    const bool voltage = records_.modality == VoltageClamp;
    const Measurement_t rest = Encoder::restWithin(
        voltage ? records_.voltageRest : records_.currentRest, valueRange(voltage));
    const ErrorCodes_t structure = programStructure(voltage, restId, 2, 1, rest);
    // A failed send is not a refusal: the records and the encoder have moved on to the rest
    // protocol, so the items and the start are still tried.
    if (structure != Success && structure != ErrorSendMessageFailed) {
        // Nothing was sent: a start would only restart the running protocol.
        return records_.startable ? structure : ErrorFeatureNotImplemented;
    }
    const Measurement_t zero(0.0, PrefixNone, voltage ? "V" : "A");
    const Measurement_t itemDuration(2.0, PrefixMilli, "s");
    const Measurement_t noTime(0.0, PrefixNone, "s");
    sendStepItem(voltage, 0, 1, 1, false, zero, zero, itemDuration, noTime);
    // Next item 2 equals the item count, so it passes the loop check without leading back to an
    // earlier item.
    sendStepItem(voltage, 1, 2, 1, false, zero, zero, itemDuration, noTime);
    return link_.startProtocolHeld();
}

void TravikProtocols::startResting()
{
    // The cast wraps, so a last id of 0 gives 65535 and the new id still differs.
    const uint16_t restId = static_cast<uint16_t>(records_.lastId - 1u);
    const bool voltage = records_.modality == VoltageClamp;
    const Measurement_t rest = voltage ? records_.voltageRest : records_.currentRest;
    const Measurement_t duration(100.0, PrefixKilo, "s");
    const Measurement_t noTime(0.0, PrefixNone, "s");
    const Measurement_t zero(0.0, PrefixNone, voltage ? "V" : "A");
    programStructure(voltage, restId, 2, 1, rest);
    sendStepItem(voltage, 0, 1, 1, false, zero, zero, duration, noTime);
    // Leads back to item 0, so the pair repeats instead of ending after its 200 ks.
    sendStepItem(voltage, 1, 0, 1, false, zero, zero, duration, noTime);
    link_.startProtocolHeld();
}
