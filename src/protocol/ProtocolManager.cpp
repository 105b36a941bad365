/*
 * Translates a stored protocol into a sequence of device calls and remembers whether that sequence
 * went through. startProtocol has the protocol prepare itself, checks its status, and then sends
 * structure, segments and start command in that order, stopping at the first refusal. sendSegment
 * fills argument records that are members reused for each segment and each start, so values from
 * an earlier call stay in them until overwritten. A restart sends only the start command and
 * depends on the flag set by the last complete start. Outcomes reach listeners through signals.
 */
#include "protocol/ProtocolManager.h"

#include "devicelib/core/MessageDispatcher.h"
#include "protocol/ProtocolItem.h"
#include "protocol/ProtocolXStepTStepItem.h"
#include "protocol/StoredProtocol.h"

#include <QDebug>

#include <string>
#include <vector>

namespace {

// Any other modality value is handled as current clamp.
constexpr int VoltageClampModality = 0;

} // namespace

ProtocolManager::ProtocolManager(MessageDispatcher* device)
    : device_(device)
{ }

// The QPointer clears itself when the protocol's lifetime object is destroyed, so the raw pointer
// is handed out only while that object exists.
StoredProtocol* ProtocolManager::current() const
{
    return currentProtocolLife_.isNull() ? nullptr : currentProtocol_;
}

// Only these two codes count as accepted; any other answer is logged in hexadecimal with the name
// of the operation.
bool ProtocolManager::accepted(ErrorCodes_t result, const char* operation)
{
    if (result == Success || result == WarningValueClipped) {
        return true;
    }
    qDebug().nospace() << "Protocol start refused by the device: " << operation << " answered 0x"
                       << QString::number(static_cast<uint32_t>(result), 16);
    return false;
}

ProtocolApplicationStatus_t ProtocolManager::startProtocol(StoredProtocol* protocol)
{
    // Returning before any member changes leaves the previous protocol current, so it can still be
    // restarted.
    if (protocol == nullptr) {
        return ProtocolNotProcessed;
    }
    currentProtocol_ = protocol;
    currentProtocolLife_ = protocol->lifetimeObject();
    // Cleared before the checks, so that each early return below also blocks a restart until a
    // later start succeeds.
    currentProgrammed_ = false;

    const Measurement_t holding = protocol->getHolding();
    const int sweeps = protocol->getSweeps();
    const bool voltageClamp = protocol->getClampingModality() == VoltageClampModality;

    // These four calls run even when the protocol is turned down afterwards. The items must be
    // prepared before getDeviceItems reads them, and the status latched before getStatus does.
    protocol->prepareDeviceItems();
    protocol->latchStatus();
    protocol->buildAnalysisCursors();
    protocol->prepareTriggerEvents();
    const std::vector<ProtocolItem*> segments = protocol->getDeviceItems();

    const ProtocolApplicationStatus_t status = protocol->getStatus();
    // The range test relies on the numeric order of the status enum. An inhibited protocol lies
    // outside this range and is asked about separately.
    if (status >= ProtocolNotEnoughItems && status <= ProtocolNotProcessed) {
        return status;
    }
    if (protocol->isInhibited()) {
        return ProtocolInhibited;
    }
    if (!voltageClamp) {
        emit currentApplied();
    }

    // Stimulus values in the protocol's stimulus range.
    const std::string unit = voltageClamp ? "V" : "A";
    const int32_t prefix = protocol->getStimulusRangePrefix();
    // The records outlive a start, so the unit is written each time; otherwise "A" from a
    // current-clamp start would remain in a later voltage-clamp one.
    for (Measurement_t* record :
        {&firstValue_, &valueStep_, &finalValue_, &finalValueStep_, &amplitude_, &amplitudeStep_}) {
        record->unit = unit;
    }
    // The two records left out are only ever sent with the value 0, so their prefix has no effect
    // on the amount.
    for (Measurement_t* record : {&firstValue_, &valueStep_, &finalValue_, &amplitude_}) {
        record->prefix = prefix;
    }

    // The structure, then one operation per segment, then the start.
    const uint16_t id = protocolId_;
    // The device takes 16-bit numbers here, so the segment count and the sweeps must fit into 0 to
    // 65535.
    const uint16_t count = static_cast<uint16_t>(segments.size());
    const auto sweepsNum = static_cast<uint16_t>(sweeps);
    const bool structured = voltageClamp
        ? accepted(device_->setVoltageProtocolStructure(id, count, sweepsNum, holding, true),
            "setVoltageProtocolStructure")
        : accepted(device_->setCurrentProtocolStructure(id, count, sweepsNum, holding, true),
            "setCurrentProtocolStructure");
    if (!structured) {
        return ProtocolNotProcessed;
    }

    for (std::size_t i = 0; i < segments.size(); ++i) {
        // The position in the list is the segment's index on the device. On a refusal, segments
        // already accepted are not withdrawn; currentProgrammed_ simply stays false.
        if (!sendSegment(*segments[i], static_cast<uint16_t>(i), voltageClamp)) {
            return ProtocolNotProcessed;
        }
    }

    if (!accepted(device_->startProtocol(), "startProtocol")) {
        return ProtocolNotProcessed;
    }
    // Reached only when every call was accepted. Run flags are cleared before the signal, so
    // directly connected listeners find them reset. The signal carries the id sent with the
    // structure, and the counter moves on afterwards: the first start announces 0 and leaves 1 for
    // the next. A refused start does not use up its id.
    currentProgrammed_ = true;
    protocol->clearRunFlags();
    emit protocolStarted(id, protocol);
    ++protocolId_;
    return ProtocolStarted;
}

// The item's generic fields change meaning with its kind. value1 is the increment of a step, the
// end value of a ramp and the amplitude of a sine; time0 is a duration for the first two and a
// frequency for the sine. A time0 of 50 thus goes out as 50 ms for a ramp but as 50 Hz for a sine.
bool ProtocolManager::sendSegment(const ProtocolItem& segment, uint16_t index, bool voltageClamp)
{
    const auto next = static_cast<uint16_t>(segment.nextItemIdx);
    const auto repetitions = static_cast<uint16_t>(segment.repetitions);
    const bool steps = segment.stepPerRepetition;
    stimulusHalf_ = segment.stimulusHalf;

    switch (segment.kind) {
    case ProtocolItem::stepKind: {
        const auto* stepSegment = dynamic_cast<const ProtocolXStepTStepItem*>(&segment);
        firstValue_.value = segment.value0;
        valueStep_.value = segment.value1;
        duration_.value = segment.time0;
        // Only ProtocolXStepTStepItem supplies a tStep here; a step segment of another type is
        // sent with a constant duration.
        durationStep_.value = stepSegment != nullptr ? stepSegment->tStep : 0.0;
        return voltageClamp
            ? accepted(device_->setVoltageProtocolStep(index, next, repetitions, steps, firstValue_,
                           valueStep_, duration_, durationStep_, stimulusHalf_),
                "setVoltageProtocolStep")
            : accepted(device_->setCurrentProtocolStep(index, next, repetitions, steps, firstValue_,
                           valueStep_, duration_, durationStep_, stimulusHalf_),
                "setCurrentProtocolStep");
    }
    case ProtocolItem::rampKind:
        firstValue_.value = segment.value0;
        // The zero must be written out: valueStep_ and durationStep_ are shared with the step case
        // and may still hold the increments of a preceding step segment.
        valueStep_.value = 0.0;
        finalValue_.value = segment.value1;
        finalValueStep_.value = 0.0;
        duration_.value = segment.time0;
        durationStep_.value = 0.0;
        return voltageClamp
            ? accepted(device_->setVoltageProtocolRamp(index, next, repetitions, steps, firstValue_,
                           valueStep_, finalValue_, finalValueStep_, duration_, durationStep_,
                           stimulusHalf_),
                "setVoltageProtocolRamp")
            : accepted(device_->setCurrentProtocolRamp(index, next, repetitions, steps, firstValue_,
                           valueStep_, finalValue_, finalValueStep_, duration_, durationStep_,
                           stimulusHalf_),
                "setCurrentProtocolRamp");
    case ProtocolItem::sinKind:
        firstValue_.value = segment.value0;
        valueStep_.value = 0.0;
        amplitude_.value = segment.value1;
        amplitudeStep_.value = 0.0;
        frequency_.value = segment.time0;
        frequencyStep_.value = 0.0;
        return voltageClamp
            ? accepted(device_->setVoltageProtocolSine(index, next, repetitions, steps, firstValue_,
                           valueStep_, amplitude_, amplitudeStep_, frequency_, frequencyStep_,
                           stimulusHalf_),
                "setVoltageProtocolSine")
            : accepted(device_->setCurrentProtocolSine(index, next, repetitions, steps, firstValue_,
                           valueStep_, amplitude_, amplitudeStep_, frequency_, frequencyStep_,
                           stimulusHalf_),
                "setCurrentProtocolSine");
    default:
        // The protocol's device list holds no other kinds.
        return true;
    }
}

void ProtocolManager::onStartProtocolRequest(StoredProtocol* protocol)
{
    // The outcome is emitted after startProtocol returns, so on success it follows
    // protocolStarted.
    emit protocolRequestOutcome(startProtocol(protocol));
}

void ProtocolManager::onRestartProtocolRequest()
{
    StoredProtocol* protocol = current();
    // Sending only the start command makes sense just while the device holds this protocol's
    // program. The request is dropped silently if the protocol is gone or its last start failed. A
    // refused restart leaves the flag set, so the next request can try again.
    if (protocol == nullptr || !currentProgrammed_) {
        return;
    }
    if (!accepted(device_->startProtocol(), "startProtocol")) {
        return;
    }
    protocol->clearRunFlags();
    emit protocolStarted(protocolId_, protocol);
}

void ProtocolManager::onIncreaseProtocolId()
{
    // The 16-bit counter goes from 65535 back to 0.
    ++protocolId_;
}
