#ifndef TAVU_VIEW_DEVICEOPTIONSOURCE_H
#define TAVU_VIEW_DEVICEOPTIONSOURCE_H

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One model-defined choice: its name and the texts of its options, in the
// device's order.
struct CustomOptionList {
    std::string name;
    std::vector<std::string> texts;
};

// One model-defined number: its name, its range (limits, step, prefix and
// unit) and the value it starts with.
struct CustomDoubleValue {
    std::string name;
    RangedMeasurement_t range;
    double defaultValue = 0.0;
};

// What a device offers and what it has selected, in the plain forms the
// option docks show: lists of value types and indexes. It is read-only: a
// dock reads it to build its groups and to check the entries in force, and
// tells what the user chose through its signals, never through the source.
// The controller that builds a dock gives it a source filled from the
// connected device.
//
// An empty list means that the device does not offer the setting. An index
// without value means that the device could not tell one (it does not offer
// the setting).
class DeviceOptionSource {
public:
    virtual ~DeviceOptionSource() = default;

    // What the device offers, in the device's order.
    virtual std::vector<ClampingModality_t> clampingModalities() const = 0;
    virtual std::vector<RangedMeasurement_t> vcCurrentRanges() const = 0;
    virtual std::vector<RangedMeasurement_t> vcVoltageRanges() const = 0;
    virtual std::vector<RangedMeasurement_t> ccCurrentRanges() const = 0;
    virtual std::vector<RangedMeasurement_t> ccVoltageRanges() const = 0;
    virtual std::vector<Measurement_t> vcVoltageFilters() const = 0;
    virtual std::vector<Measurement_t> ccCurrentFilters() const = 0;
    virtual std::vector<Measurement_t> samplingRates() const = 0;
    virtual uint32_t maxDownsamplingRatio() const = 0;
    virtual std::vector<CustomOptionList> customOptions() const = 0;
    virtual std::vector<CustomDoubleValue> customDoubles() const = 0;

    // What the device has selected. The modality is ClampingModalitiesNum
    // for a device that offers none.
    virtual ClampingModality_t clampingModality() const = 0;
    // Position of the active modality in clampingModalities().
    virtual std::optional<uint32_t> clampingModalityIdx() const = 0;
    virtual std::optional<uint32_t> vcCurrentRangeIdx() const = 0;
    virtual std::optional<uint32_t> vcVoltageRangeIdx() const = 0;
    virtual std::optional<uint32_t> ccCurrentRangeIdx() const = 0;
    virtual std::optional<uint32_t> ccVoltageRangeIdx() const = 0;
    virtual std::optional<uint32_t> vcVoltageFilterIdx() const = 0;
    virtual std::optional<uint32_t> ccCurrentFilterIdx() const = 0;
    virtual std::optional<uint32_t> samplingRateIdx() const = 0;
    virtual Measurement_t samplingRate() const = 0;
    virtual uint32_t downsamplingRatio() const = 0;
};

#endif
