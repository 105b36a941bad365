// The protocol and state-array commands of the FPGA-board devices.
#include "devicelib/fpga/TavuProtocols.h"

// The bindings are copied, but all their members are references, so the copy still reads and
// writes the device's own variables. Those must outlive this object.
TavuProtocols::TavuProtocols(
    TavuCommandLink& device, TavuProtocolEncoder& encoder, const Bindings_t& bindings)
    : device_(device)
    , encoder_(encoder)
    , bindings_(bindings)
{ }

// Takes the modality, ranges, offer and limits as they stand at the call, so each command works on
// one consistent selection. The kept protocol values stay references: writing them through a const
// Settings_t changes the device.
TavuProtocols::Settings_t TavuProtocols::settings() const
{
    const Bindings_t& b = bindings_;
    const auto selected = [](const OptionList<RangedMeasurement_t>& ranges) {
        const uint32_t idx = ranges.selectedIdx();
        return Encoder::SignalRange_t{TavuCommandLink::rangeAt(ranges.entries(), idx), idx};
    };
    const Offer_t offer{
        b.voltageStep, b.voltageRamp, b.voltageSine, b.currentStep, b.currentRamp, b.currentSine};
    // Filled by position: the order must match Settings_t. The three ranges share a type, so
    // swapping two would still compile and encode into the wrong range's coders.
    return {b.image, b.modality, selected(b.vcVoltageRanges), selected(b.ccCurrentRanges),
        selected(b.vcCurrentRanges), offer,
        {b.maxItemsNum, b.timeRange, b.positiveTimeRange, b.frequencyRange,
            b.positiveFrequencyRange},
        b.maxStatesNum, b.samplingRate, b.channelsNum, b.protocolId, b.itemsNum, b.vRest, b.iRest,
        b.reactionTime};
}

// ---- start and stop ---------------------------------------------------------------

ErrorCodes_t TavuProtocols::start(const Settings_t& s)
{
    if (!encoder_.hasResetBit()) {
        return device_.queueMessage(TxMsgTypeProtocol, true);
    }
    // A running protocol is stopped first, so that the reset bit goes out set before it is
    // released below. This cannot recurse, as stop only calls back into start when there is no
    // reset bit.
    if (!encoder_.stopped()) {
        stop(s);
    }
    // The programmed words first, then the release of the reset bit, which
    // starts the protocol.
    device_.queueMessage(TxMsgTypeCommand, false);
    encoder_.encodeReset(false, s.image);
    const ErrorCodes_t sent = device_.queueMessage(TxMsgTypeCommand, false);
    // Set whatever the link answered, so the next start sends a stop first even after a failed
    // send.
    encoder_.setStopped(false);
    return sent;
}

ErrorCodes_t TavuProtocols::stop(const Settings_t& s)
{
    if (!encoder_.hasResetBit()) {
        return startHoldingProtocol(s);
    }
    // Carries every word programmed since the last message with it.
    encoder_.encodeReset(true, s.image);
    const ErrorCodes_t sent = device_.queueMessage(TxMsgTypeProtocol, false);
    encoder_.setStopped(true);
    return sent;
}

ErrorCodes_t TavuProtocols::startHoldingProtocol(const Settings_t& s)
{
    // Without a reset bit the board cannot be told to stop: it is given a
    // protocol that holds the rest value instead. Each such stop lowers the
    // protocol id by one, so that the board sees a new protocol.
    const uint16_t holdingId = static_cast<uint16_t>(s.protocolId - 1u);
    const Measurement_t zeroSeconds(0.0, PrefixNone, "s");
    const Measurement_t twentyMilliseconds(20.0, PrefixMilli, "s");
    // Any modality other than voltage clamp holds the current rest value.
    const bool voltage = s.modality == VoltageClamp;
    const ProtocolSignal_t signal = voltage ? ProtocolSignal_t::Voltage : ProtocolSignal_t::Current;
    const Measurement_t zero(0.0, PrefixNone, voltage ? "V" : "A");
    const Measurement_t rest = voltage ? s.vRest : s.iRest;
    // The last argument must stay false: stopping first would come back here without end.
    // setStructure also keeps the holding id, so repeated stops count on from it: 7, 6, 5, and 0
    // wraps to 65535.
    ErrorCodes_t result = setStructure(s, signal, holdingId, 1, 1, rest, false);
    if (result == Success) {
        result = setItem(s,
            {signal, Encoder::ProtocolItemStep, 0, 1, 1, false, zero, zero, Measurement_t(),
                Measurement_t(), twentyMilliseconds, zeroSeconds, false});
    }
    if (result != Success) {
        // Starting now would run whatever protocol the registers hold, the
        // one being stopped included.
        return result;
    }
    // Without a reset bit, start just queues the whole image and does not call stop, which ends
    // the mutual calls.
    return start(s);
}

ErrorCodes_t TavuProtocols::startStateArray()
{
    const Settings_t s = settings();
    if (!encoder_.hasStateArray()) {
        return ErrorFeatureNotImplemented;
    }
    // Comes after the feature check, so a refused command leaves a running protocol alone.
    stop(s);
    return device_.queueMessage(TxMsgTypeStateArray, true);
}

// ---- protocol structure and items ---------------------------------------------------

ErrorCodes_t TavuProtocols::setStructure(const Settings_t& s, ProtocolSignal_t signal,
    uint16_t protocolId, uint16_t itemsNum, uint16_t sweepsNum, Measurement_t rest, bool stopFirst)
{
    const Encoder::ProtocolStructure_t structure{signal, protocolId, itemsNum, sweepsNum, rest};
    const Encoder::SignalRange_t& range = signalRange(s, signal);
    // Checked before anything changes, so a refused structure neither stops the running protocol
    // nor alters the kept values.
    const ErrorCodes_t accepted = encoder_.checkStructure(structure, range, s.limits.maxItemsNum);
    if (accepted != Success) {
        return accepted;
    }
    if (stopFirst) {
        stop(s);
    }
    // Must follow the stop, which without a reset bit stores and encodes a holding protocol of its
    // own. With id 4 kept and 9 requested, the stop leaves 3 and then 9 replaces it; the other
    // order would end with the holding id.
    s.protocolId = protocolId;
    s.itemsNum = itemsNum;
    (signal == ProtocolSignal_t::Voltage ? s.vRest : s.iRest) = rest;
    encoder_.encodeStructure(structure, range, s.image);
    return Success;
}

ErrorCodes_t TavuProtocols::setItem(const Settings_t& s, const ProtocolItem_t& item)
{
    const bool voltage = item.signal == ProtocolSignal_t::Voltage;
    // Stays false for a type outside the three kinds, which is then refused like one the model
    // lacks.
    bool offered = false;
    switch (item.type) {
    case Encoder::ProtocolItemStep:
        offered = voltage ? s.offer.voltageStep : s.offer.currentStep;
        break;
    case Encoder::ProtocolItemRamp:
        offered = voltage ? s.offer.voltageRamp : s.offer.currentRamp;
        break;
    case Encoder::ProtocolItemSine:
        offered = voltage ? s.offer.voltageSine : s.offer.currentSine;
        break;
    }
    if (!offered) {
        return ErrorFeatureNotImplemented;
    }
    return encoder_.encodeItem(item, signalRange(s, item.signal), s.limits, s.image);
}

// ---- state array --------------------------------------------------------------------

ErrorCodes_t TavuProtocols::setStateArrayStructure(
    uint16_t statesNum, uint16_t initialState, Measurement_t reactionTime)
{
    const Settings_t s = settings();
    // The duration becomes a sample count: 2 ms at 50 kHz is 100 samples.
    const ErrorCodes_t result = encoder_.encodeStateArrayStructure(
        statesNum, initialState, reactionTime, s.maxStatesNum, s.samplingRate, s.image);
    if (result == Success && encoder_.hasReactionTime()) {
        // Kept so that a new sampling rate encodes the same duration again.
        s.reactionTime = reactionTime;
    }
    return result;
}

ErrorCodes_t TavuProtocols::setState(const Encoder::StateArrayState_t& state)
{
    // Uses the ranges selected now; selecting another range later does not encode the state again
    // here.
    const Settings_t s = settings();
    return encoder_.encodeState(state, s.vcVoltage, s.vcCurrent, s.image);
}

ErrorCodes_t TavuProtocols::setStateArrayEnabled(uint16_t channelIdx, bool enabled)
{
    return encoder_.encodeStateArrayEnabled(
        channelIdx, enabled, bindings_.channelsNum, bindings_.image);
}

void TavuProtocols::followSamplingRate()
{
    // Call once the device holds the new rate, since the binding reads it directly: 2 ms goes from
    // 100 samples at 50 kHz to 200 at 100 kHz. Nothing is queued here.
    encoder_.encodeReactionTime(bindings_.reactionTime, bindings_.samplingRate, bindings_.image);
}
