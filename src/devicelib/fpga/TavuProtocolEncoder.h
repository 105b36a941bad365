#ifndef TAVU_DEVICELIB_FPGA_TAVUPROTOCOLENCODER_H
#define TAVU_DEVICELIB_FPGA_TAVUPROTOCOLENCODER_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/DoubleCoder.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Encodes the protocols and the state array of an FPGA-board device into
// its register image, through the coders of the model's register map.
//
// The coders are owned by the device's coders (TavuCoders::owned()); the
// encoder holds pointers to them, which the model constructor fills
// through coders(). An operation is handed the image it encodes into and
// the device's ranges and limits it checks against; a refused operation
// encodes nothing. What is sent, and when, stays with the device.
//
// Called under the device's commandMutex; owns no lock. The stopped flag is
// atomic, since it may be read without the lock.
class TavuProtocolEncoder {
public:
    // The register image an operation encodes into: its words and the
    // window of changed words [startWord, endWord) that each coder widens.
    struct Image_t {
        std::vector<uint16_t>& words;
        uint16_t& startWord;
        uint16_t& endWord;
    };

    // The coders of the model's map (null, or empty, where the model has
    // none). Per range and item (or state) means [range][item].
    struct Coders_t {
        // The protocol's reset bit: set stops it, cleared starts it.
        BoolCoder* protocolResetCoder = nullptr;
        BoolCoder* protocolIdCoder = nullptr;
        BoolCoder* protocolItemsNumberCoder = nullptr;
        BoolCoder* protocolSweepsNumberCoder = nullptr;
        // Per range.
        std::vector<DoubleCoder*> voltageProtocolRestCoders;
        std::vector<DoubleCoder*> currentProtocolRestCoders;
        // Per range and item.
        std::vector<std::vector<DoubleCoder*>> voltageProtocolStim0Coders;
        std::vector<std::vector<DoubleCoder*>> voltageProtocolStim0StepCoders;
        std::vector<std::vector<DoubleCoder*>> voltageProtocolStim1Coders;
        std::vector<std::vector<DoubleCoder*>> voltageProtocolStim1StepCoders;
        std::vector<std::vector<DoubleCoder*>> currentProtocolStim0Coders;
        std::vector<std::vector<DoubleCoder*>> currentProtocolStim0StepCoders;
        std::vector<std::vector<DoubleCoder*>> currentProtocolStim1Coders;
        std::vector<std::vector<DoubleCoder*>> currentProtocolStim1StepCoders;
        // Per item.
        std::vector<DoubleCoder*> protocolTime0Coders;
        std::vector<DoubleCoder*> protocolTime0StepCoders;
        std::vector<DoubleCoder*> protocolFrequency0Coders;
        std::vector<DoubleCoder*> protocolFrequency0StepCoders;
        std::vector<BoolCoder*> protocolItemIdxCoders;
        std::vector<BoolCoder*> protocolNextItemIdxCoders;
        std::vector<BoolCoder*> protocolLoopRepetitionsCoders;
        std::vector<BoolCoder*> protocolApplyStepsCoders;
        std::vector<BoolCoder*> protocolStimHalfCoders;
        std::vector<BoolCoder*> protocolItemTypeCoders;
        // The state array: its structure, one enable bit per channel, and
        // per state (voltages per voltage range, trigger values per current
        // range).
        BoolCoder* stateArrayStatesNumCoder = nullptr;
        BoolCoder* stateArrayInitialStateCoder = nullptr;
        DoubleCoder* stateArrayReactionTimeCoder = nullptr;
        std::vector<BoolCoder*> stateArrayEnableCoders;
        std::vector<std::vector<DoubleCoder*>> stateVoltageCoders;
        std::vector<BoolCoder*> stateTimeoutFlagCoders;
        std::vector<BoolCoder*> stateTriggerFlagCoders;
        std::vector<BoolCoder*> stateDeltaFlagCoders;
        std::vector<DoubleCoder*> stateTimeoutValueCoders;
        std::vector<BoolCoder*> stateTimeoutNextStateCoders;
        std::vector<std::vector<DoubleCoder*>> stateMinTriggerCoders;
        std::vector<std::vector<DoubleCoder*>> stateMaxTriggerCoders;
        std::vector<BoolCoder*> stateTriggerNextStateCoders;
    };

    // The signal a protocol programs: voltage-clamp voltages or
    // current-clamp currents.
    enum class ProtocolSignal_t { Voltage, Current };
    // The item kind, as its register field takes it.
    enum ProtocolItemType_t : uint32_t {
        ProtocolItemStep = 0,
        ProtocolItemRamp = 1,
        ProtocolItemSine = 2
    };
    // The structure of a protocol: its id, item and sweep counts, and the
    // value held between its items.
    struct ProtocolStructure_t {
        ProtocolSignal_t signal = ProtocolSignal_t::Voltage;
        uint16_t protocolId = 0;
        uint16_t itemsNum = 0;
        uint16_t sweepsNum = 0;
        Measurement_t rest;
    };
    // One protocol item; pair0 and pair0Step are the time and its step
    // (steps, ramps) or the frequency and its step (sines); a step has no
    // second value.
    struct ProtocolItem_t {
        ProtocolSignal_t signal = ProtocolSignal_t::Voltage;
        ProtocolItemType_t type = ProtocolItemStep;
        uint16_t itemIdx = 0;
        uint16_t nextItemIdx = 0;
        uint16_t loopReps = 0;
        bool applySteps = false;
        Measurement_t value0;
        Measurement_t value0Step;
        Measurement_t value1;
        Measurement_t value1Step;
        Measurement_t pair0;
        Measurement_t pair0Step;
        bool stimHalf = false;
    };
    // One state of the state array.
    struct StateArrayState_t {
        uint16_t stateIdx = 0;
        Measurement_t voltage;
        bool timeoutEnabled = false;
        Measurement_t timeout;
        uint16_t timeoutState = 0;
        Measurement_t minTriggerValue;
        Measurement_t maxTriggerValue;
        uint16_t triggerState = 0;
        bool triggerEnabled = false;
        bool deltaFlag = false;
    };
    // The selected range of a signal and its index (range null: the index
    // names no range).
    struct SignalRange_t {
        const RangedMeasurement_t* range = nullptr;
        uint32_t index = 0;
    };
    // The model's limits of a protocol: its item count, and the ranges of
    // durations and frequencies (positive) and of their steps.
    struct ProtocolLimits_t {
        uint32_t maxItemsNum;
        const RangedMeasurement_t& timeRange;
        const RangedMeasurement_t& positiveTimeRange;
        const RangedMeasurement_t& frequencyRange;
        const RangedMeasurement_t& positiveFrequencyRange;
    };

    TavuProtocolEncoder() = default;
    TavuProtocolEncoder(const TavuProtocolEncoder&) = delete;
    TavuProtocolEncoder& operator=(const TavuProtocolEncoder&) = delete;

    // The coders, for the model constructor that fills them (and for tests
    // that take some away).
    Coders_t& coders() { return coders_; }
    const Coders_t& coders() const { return coders_; }

    // ---- start and stop -----------------------------------------------------

    // Whether the model has a protocol-reset bit.
    bool hasResetBit() const { return coders_.protocolResetCoder != nullptr; }
    // Writes the reset bit (reset: stop); only with a reset bit.
    void encodeReset(bool reset, const Image_t& image) const;
    // Whether the protocol is stopped, as the device's last start or stop
    // through the reset bit left it; stopped until the first start.
    bool stopped() const { return stopped_; }
    void setStopped(bool stopped) { stopped_ = stopped; }

    // ---- protocol -----------------------------------------------------------

    // Whether structure may be encoded: ErrorFeatureNotImplemented without
    // the header coders or the rest coders of its signal,
    // ErrorValueOutOfRange for more items than maxItemsNum, a range without
    // a rest coder or a rest value outside the range.
    ErrorCodes_t checkStructure(const ProtocolStructure_t& structure, const SignalRange_t& range,
        uint32_t maxItemsNum) const;
    // Encodes a structure that checkStructure accepted: the id, the counts
    // and the rest value in the range's prefix.
    void encodeStructure(const ProtocolStructure_t& structure, const SignalRange_t& range,
        const Image_t& image) const;
    // Checks and encodes one item whose kind the model offers, its values
    // in the prefix of the stimulus range (the selected range of its
    // signal), its times or frequencies in that of the time or frequency
    // range. ErrorFeatureNotImplemented when the model lacks the coders of
    // its signal or kind; ErrorValueOutOfRange for an item index beyond the
    // model's, no range, a value outside its range or an item without
    // coders. A step encodes 0 as its second value.
    ErrorCodes_t encodeItem(const ProtocolItem_t& item, const SignalRange_t& stimRange,
        const ProtocolLimits_t& limits, const Image_t& image) const;

    // ---- state array --------------------------------------------------------

    bool hasStateArray() const { return coders_.stateArrayStatesNumCoder != nullptr; }
    // Whether the model encodes the state array's reaction time.
    bool hasReactionTime() const { return coders_.stateArrayReactionTimeCoder != nullptr; }
    // The state count and initial state, and the reaction time in samples
    // of samplingRate. ErrorFeatureNotImplemented without the structure's
    // coders; ErrorValueOutOfRange for more states than maxStatesNum, an
    // initial state not below the count or a reaction time that is not a
    // finite number.
    ErrorCodes_t encodeStateArrayStructure(uint16_t statesNum, uint16_t initialState,
        const Measurement_t& reactionTime, uint32_t maxStatesNum, const Measurement_t& samplingRate,
        const Image_t& image) const;
    // The reaction time again, in samples of samplingRate; nothing without
    // its coder.
    void encodeReactionTime(const Measurement_t& reactionTime, const Measurement_t& samplingRate,
        const Image_t& image) const;
    // One state, its voltage in the voltage range, its trigger window in the
    // current range and its time-out in seconds. The values are not checked
    // against the ranges (the coders clamp them). ErrorFeatureNotImplemented
    // without state coders; ErrorValueOutOfRange for a state or range
    // without coders, or a value that is not a finite number.
    ErrorCodes_t encodeState(const StateArrayState_t& state, const SignalRange_t& voltageRange,
        const SignalRange_t& currentRange, const Image_t& image) const;
    // A channel's enable bit. ErrorFeatureNotImplemented without enable
    // coders; ErrorValueOutOfRange for a channel not below channelsNum or
    // without a coder.
    ErrorCodes_t encodeStateArrayEnabled(
        uint16_t channelIdx, bool enabled, uint32_t channelsNum, const Image_t& image) const;

private:
    Coders_t coders_;
    std::atomic<bool> stopped_{true};
};

#endif
