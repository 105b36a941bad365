#ifndef TAVU_DEVICELIB_FTDI_TRAVIKPROTOCOLENCODER_H
#define TAVU_DEVICELIB_FTDI_TRAVIKPROTOCOLENCODER_H

#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <vector>

// Encodes the protocols of an FTDI amplifier into the words of its command
// messages: a structure, then one message per item, and the output-trigger
// events that go with a voltage protocol. The amplifier takes each value as
// a code in steps of its range (two words, low word first).
//
// It keeps what the items of the protocol being programmed are checked
// against: the structure's item count and last sweep, and the items
// accepted since the structure. What is sent, and when, stays with the
// device.
//
// Called under the device's commandMutex; owns no lock.
class TravikProtocolEncoder {
public:
    // Words of a structure message and of an item message.
    static constexpr uint16_t StructureWords = 5;
    static constexpr uint16_t ItemWords = 16;

    // What a model offers for the output triggers.
    struct TriggerLimits_t {
        uint32_t eventsNum = 0;
        uint32_t outputsNum = 0;
        bool repetitiveAvailable = false;
    };

    // ---- structure ------------------------------------------------------------

    // Whether a structure may be sent: ErrorValueOutOfRange for more items
    // than maxItemsNum, ErrorFeatureNotImplemented without a rest range whose
    // steps can code values, ErrorValueOutOfRange for a rest value the range
    // does not hold (half a step of tolerance) or that is not a number.
    static ErrorCodes_t checkStructure(uint16_t itemsNum, uint32_t maxItemsNum,
        const RangedMeasurement_t* restRange, const Measurement_t& rest);
    // Starts the programming of a structure that checkStructure accepted:
    // its item and sweep counts are kept for the items, none is accepted
    // yet. Answers its words: id, item count, sweep count, rest code.
    std::vector<uint16_t> beginProtocol(uint16_t protocolId, uint16_t itemsNum, uint16_t sweepsNum,
        const Measurement_t& rest, const RangedMeasurement_t& restRange);

    // ---- items ----------------------------------------------------------------
    //
    // Each answers ErrorFeatureNotImplemented without a value range (or a
    // time or frequency range) whose steps can code values, and
    // ErrorValueOutOfRange for a value that is not a number or lies outside
    // its range, or an item index not below the structure's item count;
    // else Success with the item's words in words.

    // A step: its value and its change per sweep (and per repetition, when
    // the steps apply), its duration and the duration's change. The last
    // sweep's (and repetition's) value and duration must stay in range too.
    ErrorCodes_t encodeStepItem(const RangedMeasurement_t* valueRange,
        const RangedMeasurement_t& times, uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, const Measurement_t& x0, const Measurement_t& xStep,
        const Measurement_t& t0, const Measurement_t& tStep, std::vector<uint16_t>& words) const;
    // A ramp from x0 to xFinal over t0.
    ErrorCodes_t encodeRampItem(const RangedMeasurement_t* valueRange,
        const RangedMeasurement_t& times, uint16_t itemIdx, uint16_t nextItemIdx, uint16_t loopReps,
        bool applySteps, const Measurement_t& x0, const Measurement_t& xFinal,
        const Measurement_t& t0, std::vector<uint16_t>& words) const;
    // A sine about x0 of amplitude xAmp (not negative; the whole swing
    // within the range) at freq.
    ErrorCodes_t encodeSineItem(const RangedMeasurement_t* valueRange,
        const RangedMeasurement_t& frequencies, uint16_t itemIdx, uint16_t nextItemIdx,
        uint16_t loopReps, bool applySteps, const Measurement_t& x0, const Measurement_t& xAmp,
        const Measurement_t& freq, std::vector<uint16_t>& words) const;
    // Counts an item whose words were encoded as accepted, then answers
    // ErrorInvalidProtocolLoop when its next item lies beyond the items
    // accepted so far (a loop goes back, or on to the item right after),
    // else Success.
    ErrorCodes_t acceptItem(uint16_t nextItemIdx);
    // Items accepted since the structure.
    uint16_t itemsSet() const { return itemsSet_; }

    // rest, or, when range (usable) does not hold it, the nearest end of
    // range in range's prefix and unit (0 for a rest that is not a number).
    static Measurement_t restWithin(Measurement_t rest, const RangedMeasurement_t* range);

    // ---- output triggers ------------------------------------------------------

    // Output-trigger event eventIdx at time: ErrorValueOutOfRange for an
    // event or selector beyond the model's, or a time that is not a number;
    // ErrorFeatureNotImplemented without a time range that can code it.
    static ErrorCodes_t encodeOutputTriggerEvent(uint16_t eventIdx, bool flagA, bool flagB,
        uint16_t selector, const Measurement_t& time, const TriggerLimits_t& limits,
        const RangedMeasurement_t& times, std::vector<uint16_t>& words);
    // Repetitive output-trigger events from t1 to t2 every t3, starting at
    // t0: ErrorValueOutOfRange without repetitive triggers, for a selector
    // beyond the model's, or a time that is not a number. A window that does
    // not open is opened one step before its end; a negative period
    // allows as many repetitions as fit (without flagB).
    static ErrorCodes_t encodeRepetitiveOutputTrigger(uint16_t repetitions, bool flagA, bool flagB,
        uint16_t selector, const Measurement_t& t0, const Measurement_t& t1,
        const Measurement_t& t2, const Measurement_t& t3, const TriggerLimits_t& limits,
        const RangedMeasurement_t& times, std::vector<uint16_t>& words);

private:
    // The structure's item count, the items accepted since, and its sweep
    // count - 1.
    uint16_t itemsNum_ = 0;
    uint16_t itemsSet_ = 0;
    double lastSweepIdx_ = 0.0;
};

#endif
