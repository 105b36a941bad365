#ifndef TAVU_PROTOCOL_PROTOCOLDEVICEINFO_H
#define TAVU_PROTOCOL_PROTOCOLDEVICEINFO_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <vector>

// What the protocol side (palette, drop items, editor, previews, stored
// protocols, lists) reads of the connected device, and nothing else: range
// tables, protocol time and frequency ranges, item features and limits. It
// is read-only; programming and starting protocols stay with the protocol
// manager and the controllers, which hold the device itself.
//
// Views take a `const ProtocolDeviceInfo*` where they would otherwise need
// the device, so that they never hold it. A controller builds the
// implementation over the connected device (DispatcherProtocolDeviceInfo)
// and keeps it alive as long as the views that read it; tests hand views a
// fake with settable facts.
//
// The getters answer as the device's own getters of the same names do:
// Success (0) with the out argument filled, or an error code (0x50000 when
// the device has no such table or feature, with the out argument left
// untouched). All run in the caller's thread (the GUI thread).
class ProtocolDeviceInfo {
public:
    virtual ~ProtocolDeviceInfo() = default;

    // The clamping modalities the device offers.
    virtual ErrorCodes_t getClampingModalities(
        std::vector<ClampingModality_t>& modalities) const = 0;

    // Range tables with their default index: voltage-clamp current and
    // voltage ranges, current-clamp current and voltage ranges.
    virtual ErrorCodes_t getVCCurrentRanges(
        std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const = 0;
    virtual ErrorCodes_t getVCVoltageRanges(
        std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const = 0;
    virtual ErrorCodes_t getCCCurrentRanges(
        std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const = 0;
    virtual ErrorCodes_t getCCVoltageRanges(
        std::vector<RangedMeasurement_t>& ranges, uint16_t& defaultIdx) const = 0;

    // One entry of the voltage-clamp voltage and current-clamp current
    // tables (the stimulus ranges of the two modalities); an error for an
    // index beyond the table.
    virtual ErrorCodes_t getVCVoltageRangeAt(uint16_t idx, RangedMeasurement_t& range) const = 0;
    virtual ErrorCodes_t getCCCurrentRangeAt(uint16_t idx, RangedMeasurement_t& range) const = 0;

    // The sampling rates the device offers.
    virtual ErrorCodes_t getSamplingRates(std::vector<Measurement_t>& rates) const = 0;

    // Range of protocol item durations (in the device's own prefix) and of
    // sine frequencies; always Success.
    virtual ErrorCodes_t getProtocolTimeRange(RangedMeasurement_t& range) const = 0;
    virtual ErrorCodes_t getProtocolFrequencyRange(RangedMeasurement_t& range) const = 0;

    // The most device segments a protocol may have; an error when the
    // device runs no protocols.
    virtual ErrorCodes_t getMaxProtocolItemsNum(int32_t& itemsNum) const = 0;
    // Success when the device runs protocols.
    virtual ErrorCodes_t hasProtocols() const = 0;
    // Success when the device offers constant and step items, ramps, sines
    // (in its voltage or its current variant).
    virtual ErrorCodes_t hasProtocolStepFeature() const = 0;
    virtual ErrorCodes_t hasProtocolRampFeature() const = 0;
    virtual ErrorCodes_t hasProtocolSinFeature() const = 0;

    // The most output digital trigger events a protocol may carry. No device
    // of the library takes trigger events, so the implementation over the
    // device answers 0; the value exists so that the protocol side reads its
    // limit in one place.
    virtual int getMaxOutputTriggerEventsNum() const = 0;
};

#endif
