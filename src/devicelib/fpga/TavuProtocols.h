#ifndef TAVU_DEVICELIB_FPGA_TAVUPROTOCOLS_H
#define TAVU_DEVICELIB_FPGA_TAVUPROTOCOLS_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"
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
// Called under the device's commandMutex; owns no lock. Works on the
// settings the device's command hands it.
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

    TavuProtocols(TavuCommandLink& device, TavuProtocolEncoder& encoder);
    TavuProtocols(const TavuProtocols&) = delete;
    TavuProtocols& operator=(const TavuProtocols&) = delete;

    // With a protocol-reset bit: a stop sets it in a protocol message; a
    // start (stopping first unless stopped) queues the pending words, then
    // releases the bit. Without one: a start queues the whole image as a
    // protocol message; a stop programs and starts the holding protocol,
    // and answers the programming's failure instead of starting anything
    // when that fails. Once they have queued, both answer the link status.
    ErrorCodes_t start(const Settings_t& s);
    ErrorCodes_t stop(const Settings_t& s);
    // Stops the protocol (whatever that answers) and queues the whole image
    // as a state-array message. ErrorFeatureNotImplemented without a state
    // array.
    ErrorCodes_t startStateArray(const Settings_t& s);
    // Checks, stops the protocol when asked, keeps the id, the item count
    // and the rest value, and encodes them.
    ErrorCodes_t setStructure(const Settings_t& s, ProtocolSignal_t signal, uint16_t protocolId,
        uint16_t itemsNum, uint16_t sweepsNum, Measurement_t rest, bool stopFirst);
    // Encodes one item of a kind the model offers (else
    // ErrorFeatureNotImplemented) in the selected range of its signal.
    ErrorCodes_t setItem(const Settings_t& s, const ProtocolItem_t& item);
    // The state count, initial state and reaction time (kept, so that a new
    // rate encodes the same duration again).
    ErrorCodes_t setStateArrayStructure(
        const Settings_t& s, uint16_t statesNum, uint16_t initialState, Measurement_t reactionTime);
    // One state, in the selected voltage-clamp ranges.
    ErrorCodes_t setState(const Settings_t& s, const Encoder::StateArrayState_t& state);
    ErrorCodes_t setStateArrayEnabled(const Settings_t& s, uint16_t channelIdx, bool enabled);

private:
    // Stop of a model without protocol-reset bit: 20 ms at 0 with the last
    // rest value, the id one below the last one, then started.
    ErrorCodes_t startHoldingProtocol(const Settings_t& s);
    static const Encoder::SignalRange_t& signalRange(const Settings_t& s, ProtocolSignal_t signal)
    {
        return signal == ProtocolSignal_t::Voltage ? s.vcVoltage : s.ccCurrent;
    }

    TavuCommandLink& device_;
    TavuProtocolEncoder& encoder_;
};

#endif
