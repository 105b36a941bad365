#ifndef TAVU_CONTROLLERS_DEVICEOPTIONREADER_H
#define TAVU_CONTROLLERS_DEVICEOPTIONREADER_H

#include "view/DeviceOptionSource.h"

class MessageDispatcher;

// The option source of a connected device: every answer is read from the
// device when it is asked, so a dock that re-checks itself sees the
// device's present selection. The device's result codes are not examined
// beyond telling an empty list or a missing index: a getter that fails
// leaves its list empty.
class DeviceOptionReader : public DeviceOptionSource {
public:
    // The device must outlive the reader.
    explicit DeviceOptionReader(MessageDispatcher* device);

    std::vector<ClampingModality_t> clampingModalities() const override;
    std::vector<RangedMeasurement_t> vcCurrentRanges() const override;
    std::vector<RangedMeasurement_t> vcVoltageRanges() const override;
    std::vector<RangedMeasurement_t> ccCurrentRanges() const override;
    std::vector<RangedMeasurement_t> ccVoltageRanges() const override;
    std::vector<Measurement_t> vcVoltageFilters() const override;
    std::vector<Measurement_t> ccCurrentFilters() const override;
    std::vector<Measurement_t> samplingRates() const override;
    uint32_t maxDownsamplingRatio() const override;
    std::vector<CustomOptionList> customOptions() const override;
    std::vector<CustomDoubleValue> customDoubles() const override;

    ClampingModality_t clampingModality() const override;
    std::optional<uint32_t> clampingModalityIdx() const override;
    std::optional<uint32_t> vcCurrentRangeIdx() const override;
    std::optional<uint32_t> vcVoltageRangeIdx() const override;
    std::optional<uint32_t> ccCurrentRangeIdx() const override;
    std::optional<uint32_t> ccVoltageRangeIdx() const override;
    std::optional<uint32_t> vcVoltageFilterIdx() const override;
    std::optional<uint32_t> ccCurrentFilterIdx() const override;
    std::optional<uint32_t> samplingRateIdx() const override;
    Measurement_t samplingRate() const override;
    uint32_t downsamplingRatio() const override;

private:
    MessageDispatcher* device_;
};

#endif
