#ifndef TAVU_DEVICELIB_FTDI_TRAVIKPROTOCOLS_H
#define TAVU_DEVICELIB_FTDI_TRAVIKPROTOCOLS_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/ftdi/TravikCommandSender.h"
#include "devicelib/ftdi/TravikProtocolEncoder.h"

#include <cstdint>
#include <vector>

// What the protocol commands have the device do, with the device's
// commandMutex held: its own stop, structures and start, which a model may
// change.
class TravikProtocolLink {
public:
    // Stops the protocol that runs, before a structure replaces it; its
    // result is not looked at.
    virtual ErrorCodes_t stopProtocolHeld() = 0;
    // The structures (called without a stop first) and the start.
    virtual ErrorCodes_t setVoltageProtocolStructureHeld(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t vRest, bool stopProtocolFirst)
        = 0;
    virtual ErrorCodes_t setCurrentProtocolStructureHeld(uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t iRest, bool stopProtocolFirst)
        = 0;
    virtual ErrorCodes_t startProtocolHeld() = 0;

protected:
    ~TravikProtocolLink() = default;
};

// What the protocol commands read of the device's tables and selections,
// and the last protocol programmed, which they keep.
struct TravikProtocolRecords_t {
    // The values of a voltage protocol are coded in the selected
    // voltage-clamp voltage range, those of a current protocol in the
    // selected current-clamp current range.
    const OptionList<RangedMeasurement_t>& voltageRanges;
    const OptionList<RangedMeasurement_t>& currentRanges;
    // The ranges of durations and of frequencies.
    const RangedMeasurement_t& durationRange;
    const RangedMeasurement_t& sineFrequencyRange;
    // The most items a structure may have.
    const uint32_t& itemsMax;
    // What the model offers for the output triggers.
    const uint32_t& triggerEventsNum;
    const uint32_t& triggerOutputsNum;
    const bool& repetitiveTriggers;
    // Whether the model starts protocols.
    const bool& startable;
    // A stop holds the voltage form in voltage clamp, else the current form.
    const ClampingModality_t& modality;
    // The id of the last protocol programmed and the last rest value of
    // each form, written as a structure is about to go out.
    uint16_t& lastId;
    Measurement_t& voltageRest;
    Measurement_t& currentRest;
};

// The protocol commands of an FTDI amplifier: a structure, then one message
// per item (step, ramp or sine, in the voltage or the current form), and the
// output-trigger events that precede every voltage structure. It has the
// encoder (TravikProtocolEncoder) check and code each command, then sends
// it; a command the encoder refuses sends nothing.
//
// Values are coded in steps of their range (see TravikProtocolRecords_t). An
// item answers ErrorValueOutOfRange, sending nothing and counting nothing,
// for a value outside its range over every sweep (and repetition, with
// applySteps) or an index not below the item count;
// ErrorInvalidProtocolLoop, sending nothing but counting the item, for a
// next item beyond the items accepted so far.
//
// Called under the device's commandMutex; owns no lock.
class TravikProtocols {
public:
    TravikProtocols(TravikCommandSender& sender, TravikProtocolLink& link,
        const TravikProtocolRecords_t& records)
        : sender_(sender)
        , link_(link)
        , records_(records)
    { }
    TravikProtocols(const TravikProtocols&) = delete;
    TravikProtocols& operator=(const TravikProtocols&) = delete;

    // The count, sweeps and accepted items of the protocol being programmed.
    const TravikProtocolEncoder& encoder() const { return encoder_; }

    // The structure of a voltage (voltage) or current protocol:
    // ErrorValueOutOfRange, sending nothing, for more items than the model
    // takes or a rest value outside its range. Then, in this order: the
    // running protocol stopped (stopProtocolFirst), the output triggers
    // (voltage form only), the id and rest value recorded, the structure
    // sent.
    ErrorCodes_t sendStructure(bool voltage, uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, const Measurement_t& rest, bool stopProtocolFirst);

    // The items. A ramp goes from x0 to xFinal over t0; a sine about x0 of
    // amplitude xAmp at freq.
    ErrorCodes_t sendStepItem(bool voltage, uint16_t itemIdx, uint16_t nextItemIdx,
        uint16_t loopReps, bool applySteps, const Measurement_t& x0, const Measurement_t& xStep,
        const Measurement_t& t0, const Measurement_t& tStep);
    ErrorCodes_t sendRampItem(bool voltage, uint16_t itemIdx, uint16_t nextItemIdx,
        uint16_t loopReps, bool applySteps, const Measurement_t& x0, const Measurement_t& xFinal,
        const Measurement_t& t0);
    ErrorCodes_t sendSineItem(bool voltage, uint16_t itemIdx, uint16_t nextItemIdx,
        uint16_t loopReps, bool applySteps, const Measurement_t& x0, const Measurement_t& xAmp,
        const Measurement_t& freq);

    // Output-trigger event eventIdx (opcode 0x1804): ErrorValueOutOfRange
    // for an event or trigger selector beyond the model's limits.
    ErrorCodes_t sendOutputTriggerEvent(
        uint16_t eventIdx, bool flagA, bool flagB, uint16_t selector, const Measurement_t& time);
    // Repetitive output-trigger events (opcode 0x1806): ErrorValueOutOfRange
    // without repetitive triggers or for a selector beyond the model's
    // trigger outputs.
    ErrorCodes_t sendRepetitiveOutputTrigger(uint16_t repetitions, bool flagA, bool flagB,
        uint16_t selector, const Measurement_t& t0, const Measurement_t& t1,
        const Measurement_t& t2, const Measurement_t& t3);

    // ---- start and stop --------------------------------------------------------

    // Opcode 0x0C05; ErrorFeatureNotImplemented when the model does not
    // start protocols.
    ErrorCodes_t start();
    // Success only for a model that starts protocols and takes items: the
    // models that program a protocol but cannot start one are not offered
    // protocols.
    ErrorCodes_t offered() const;
    // Replaces the running protocol with a two-item protocol that holds the
    // last rest value (id: the last id - 1), of the voltage form in voltage
    // clamp and the current form otherwise, and starts it. A rest value the
    // selected range no longer holds (taken under another range) is held
    // at the range's nearest end and kept so. Answers the start's result; a
    // rest protocol the device could not be given (the structure refused
    // before anything was sent: no range, or a model without protocols)
    // answers that refusal and starts nothing, so the running protocol is
    // not restarted.
    ErrorCodes_t stop();
    // Programs and starts the protocol a procedure runs on: two items at 0
    // of 100 ks each, leading to each other, under the last rest value
    // taken as it is (id: the last id - 1), of the voltage form in voltage
    // clamp and the current form otherwise. The rest value holds until the
    // next protocol. Results are not looked at.
    void startResting();

private:
    // The range the values of the voltage or the current form are coded in;
    // null when none is selected.
    const RangedMeasurement_t* valueRange(bool voltage) const;
    TravikProtocolEncoder::TriggerLimits_t triggerLimits() const
    {
        return {records_.triggerEventsNum, records_.triggerOutputsNum, records_.repetitiveTriggers};
    }
    // Sends an item the encoder answered with encoded and words: nothing
    // when it refused it; counted, but not sent, when its next item lies
    // beyond the items accepted so far.
    ErrorCodes_t sendItem(
        uint16_t opcode, ErrorCodes_t encoded, std::vector<uint16_t>& words, uint16_t nextItemIdx);
    // The device's structure of the voltage or the current form, without a
    // stop first.
    ErrorCodes_t programStructure(bool voltage, uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, const Measurement_t& rest);

    TravikCommandSender& sender_;
    TravikProtocolLink& link_;
    TravikProtocolRecords_t records_;
    TravikProtocolEncoder encoder_;
};

#endif
