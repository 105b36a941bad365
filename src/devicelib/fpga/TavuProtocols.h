#ifndef TAVU_DEVICELIB_FPGA_TAVUPROTOCOLS_H
#define TAVU_DEVICELIB_FPGA_TAVUPROTOCOLS_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
#include "devicelib/core/OptionList.h"
#include "devicelib/fpga/TavuCommandLink.h"
#include "devicelib/fpga/TavuProtocolEncoder.h"

#include <cstdint>

// The protocols and the state array of an FPGA-board device as commands:
// what the model offers, the protocol kept for the accessors, and when the
// programmed words go out. The protocol encoder writes the words; this part
// decides which of them go, in which message, and how a protocol is
// stopped: through the protocol-reset bit where the model has one, else by
// starting a one-item holding protocol.
//
// A protocol is programmed as a structure, then one call per item, then
// started. The programming calls only encode: their words wait in the
// changed window until a start, a stop or another command queues them. A
// refused call (feature absent: ErrorFeatureNotImplemented; item count or
// index, value or state count out of range: ErrorValueOutOfRange) encodes
// nothing. Voltage items use the coders of the selected voltage-clamp
// voltage range, current items those of the selected current-clamp current
// range; values are re-expressed in that range's prefix, times in that of
// the protocol time range and frequencies in that of the protocol
// frequency range.
//
// Called under the device's commandMutex; owns no lock. Works on the
// device's settings it is bound to when it is built.
class TavuProtocols {
public:
    using Encoder = TavuProtocolEncoder;
    using ProtocolSignal_t = Encoder::ProtocolSignal_t;
    using ProtocolItem_t = Encoder::ProtocolItem_t;

    // What the model offers: the item kinds of each signal.
    struct Offer_t {
        bool voltageStep = false;
        bool voltageRamp = false;
        bool voltageSine = false;
        bool currentStep = false;
        bool currentRamp = false;
        bool currentSine = false;
    };

    // Where the device keeps what the operations work on: the register
    // image, its selected modality and ranges (voltage-clamp voltage,
    // current-clamp current, voltage-clamp current), what the model offers
    // (the item kinds of each signal) and its limits, the sampling rate,
    // the channel count, and what its accessors read of the protocol.
    struct Bindings_t {
        Encoder::Image_t image;
        const ClampingModality_t& modality;
        const OptionList<RangedMeasurement_t>& vcVoltageRanges;
        const OptionList<RangedMeasurement_t>& ccCurrentRanges;
        const OptionList<RangedMeasurement_t>& vcCurrentRanges;
        const bool& voltageStep;
        const bool& voltageRamp;
        const bool& voltageSine;
        const bool& currentStep;
        const bool& currentRamp;
        const bool& currentSine;
        const uint32_t& maxItemsNum;
        const RangedMeasurement_t& timeRange;
        const RangedMeasurement_t& positiveTimeRange;
        const RangedMeasurement_t& frequencyRange;
        const RangedMeasurement_t& positiveFrequencyRange;
        const uint32_t& maxStatesNum;
        const Measurement_t& samplingRate;
        const uint16_t& channelsNum;
        uint16_t& protocolId;
        uint16_t& itemsNum;
        Measurement_t& vRest;
        Measurement_t& iRest;
        Measurement_t& reactionTime;
    };

    TavuProtocols(
        TavuCommandLink& device, TavuProtocolEncoder& encoder, const Bindings_t& bindings);
    TavuProtocols(const TavuProtocols&) = delete;
    TavuProtocols& operator=(const TavuProtocols&) = delete;

    // With a protocol-reset bit: a stop sets it in a protocol message; a
    // start (stopping first unless stopped) queues the pending words, then
    // releases the bit. Without one: a start queues the whole image as a
    // protocol message; a stop programs and starts a one-item holding
    // protocol (20 ms at 0 with the last rest value, its id one below the
    // last one), and answers the programming's failure instead of starting
    // anything when that fails: the registers would still hold the
    // protocol being stopped, and starting them would run it again. Once
    // they have queued, start and stop answer the link status, as the
    // commands do.
    ErrorCodes_t start() { return start(settings()); }
    ErrorCodes_t stop() { return stop(settings()); }
    // Stops the protocol (whatever that answers) and queues the whole image
    // as a state-array message. ErrorFeatureNotImplemented without a state
    // array.
    ErrorCodes_t startStateArray();
    // Checks, then stops the protocol when asked, then keeps and encodes
    // the id, the item and sweep counts and the rest value.
    ErrorCodes_t setStructure(ProtocolSignal_t signal, uint16_t protocolId, uint16_t itemsNum,
        uint16_t sweepsNum, Measurement_t rest, bool stopFirst)
    {
        return setStructure(settings(), signal, protocolId, itemsNum, sweepsNum, rest, stopFirst);
    }
    // Encodes one item of a kind the model offers (else
    // ErrorFeatureNotImplemented) in the selected range of its signal.
    ErrorCodes_t setItem(const ProtocolItem_t& item) { return setItem(settings(), item); }
    // The state count and initial state, and the reaction time counted in
    // samples of the present rate (kept, so that a new rate encodes the
    // same duration again: followSamplingRate).
    ErrorCodes_t setStateArrayStructure(
        uint16_t statesNum, uint16_t initialState, Measurement_t reactionTime);
    // One state: its voltage (selected voltage-clamp voltage range), flags,
    // time-out in seconds with its next state, and trigger window (selected
    // voltage-clamp current range) with its next state. A state index
    // without coders answers ErrorValueOutOfRange.
    ErrorCodes_t setState(const Encoder::StateArrayState_t& state);
    // A channel index not below the channel count answers
    // ErrorValueOutOfRange.
    ErrorCodes_t setStateArrayEnabled(uint16_t channelIdx, bool enabled);
    // After a new sampling rate: the state array's reaction time counted in
    // samples of that rate.
    void followSamplingRate();

private:
    // What an operation works on: the register image, the device's
    // selections and limits, and where the device keeps what its accessors
    // read of the protocol.
    struct Settings_t {
        Encoder::Image_t image;
        ClampingModality_t modality = ClampingModalitiesNum;
        // The selected voltage-clamp voltage, current-clamp current and
        // voltage-clamp current ranges.
        Encoder::SignalRange_t vcVoltage;
        Encoder::SignalRange_t ccCurrent;
        Encoder::SignalRange_t vcCurrent;
        Offer_t offer;
        Encoder::ProtocolLimits_t limits;
        uint32_t maxStatesNum = 0;
        const Measurement_t& samplingRate;
        uint32_t channelsNum = 0;
        // The protocol last programmed, and the state array's reaction time.
        uint16_t& protocolId;
        uint16_t& itemsNum;
        Measurement_t& vRest;
        Measurement_t& iRest;
        Measurement_t& reactionTime;
    };

    // The settings of an operation, from the bindings.
    Settings_t settings() const;
    ErrorCodes_t start(const Settings_t& s);
    ErrorCodes_t stop(const Settings_t& s);
    ErrorCodes_t setStructure(const Settings_t& s, ProtocolSignal_t signal, uint16_t protocolId,
        uint16_t itemsNum, uint16_t sweepsNum, Measurement_t rest, bool stopFirst);
    ErrorCodes_t setItem(const Settings_t& s, const ProtocolItem_t& item);
    // Stop of a model without protocol-reset bit: 20 ms at 0 with the last
    // rest value, the id one below the last one, then started.
    ErrorCodes_t startHoldingProtocol(const Settings_t& s);
    static const Encoder::SignalRange_t& signalRange(const Settings_t& s, ProtocolSignal_t signal)
    {
        return signal == ProtocolSignal_t::Voltage ? s.vcVoltage : s.ccCurrent;
    }

    TavuCommandLink& device_;
    TavuProtocolEncoder& encoder_;
    Bindings_t bindings_;
};

#endif
