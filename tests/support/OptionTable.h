/*
 * Answers the questions of view code about which modalities, ranges, filters and rates exist and
 * which of them are selected. Each query returns a copy of one public field, so a test changes an
 * answer by assigning the field, and the change shows at the next call. Nothing ties the lists,
 * the selected values and the indexes together: a test that needs them to agree sets each one
 * itself.
 */
#ifndef TAVU_TESTS_SUPPORT_OPTIONTABLE_H
#define TAVU_TESTS_SUPPORT_OPTIONTABLE_H

// An option source whose lists and selections are plain fields a test sets:
// the docks built from it are tested without a device.

#include "view/DeviceOptionSource.h"

namespace tavu_test {

struct OptionTable : public DeviceOptionSource {
    std::vector<ClampingModality_t> modalities;
    std::vector<RangedMeasurement_t> vcCurrent, vcVoltage, ccCurrent, ccVoltage;
    std::vector<Measurement_t> vcFilters, ccFilters, rates;
    uint32_t maxRatio = 1;
    std::vector<CustomOptionList> options;
    std::vector<CustomDoubleValue> doubles;

    // Independent of modalityIdx: assigning one does not move the other, and neither is checked
    // against modalities.
    ClampingModality_t modality = ClampingModalitiesNum;
    // Empty until a test sets them, and handed on as empty, which is how a list without a selected
    // entry is presented. An index is not held within the size of its list.
    std::optional<uint32_t> modalityIdx, vcCurrentIdx, vcVoltageIdx, ccCurrentIdx, ccVoltageIdx,
        vcFilterIdx, ccFilterIdx, rateIdx;
    Measurement_t rate;
    uint32_t ratio = 1;

    std::vector<ClampingModality_t> clampingModalities() const override { return modalities; }
    std::vector<RangedMeasurement_t> vcCurrentRanges() const override { return vcCurrent; }
    std::vector<RangedMeasurement_t> vcVoltageRanges() const override { return vcVoltage; }
    std::vector<RangedMeasurement_t> ccCurrentRanges() const override { return ccCurrent; }
    std::vector<RangedMeasurement_t> ccVoltageRanges() const override { return ccVoltage; }
    std::vector<Measurement_t> vcVoltageFilters() const override { return vcFilters; }
    std::vector<Measurement_t> ccCurrentFilters() const override { return ccFilters; }
    std::vector<Measurement_t> samplingRates() const override { return rates; }
    uint32_t maxDownsamplingRatio() const override { return maxRatio; }
    std::vector<CustomOptionList> customOptions() const override { return options; }
    std::vector<CustomDoubleValue> customDoubles() const override { return doubles; }

    ClampingModality_t clampingModality() const override { return modality; }
    std::optional<uint32_t> clampingModalityIdx() const override { return modalityIdx; }
    std::optional<uint32_t> vcCurrentRangeIdx() const override { return vcCurrentIdx; }
    std::optional<uint32_t> vcVoltageRangeIdx() const override { return vcVoltageIdx; }
    std::optional<uint32_t> ccCurrentRangeIdx() const override { return ccCurrentIdx; }
    std::optional<uint32_t> ccVoltageRangeIdx() const override { return ccVoltageIdx; }
    std::optional<uint32_t> vcVoltageFilterIdx() const override { return vcFilterIdx; }
    std::optional<uint32_t> ccCurrentFilterIdx() const override { return ccFilterIdx; }
    std::optional<uint32_t> samplingRateIdx() const override { return rateIdx; }
    Measurement_t samplingRate() const override { return rate; }
    uint32_t downsamplingRatio() const override { return ratio; }

    // A two-modality amplifier with two entries in every list.
    static OptionTable twoOfEach()
    {
        OptionTable t;
        t.modalities = {VoltageClamp, ZeroCurrentClamp, CurrentClamp};
        // The two entries differ in prefix, so their bare numbers cannot be compared: the first
        // spans 200 pA either way in steps of 0.01 pA, the second 2 nA either way, ten times as
        // wide, in steps of 1 pA.
        t.vcCurrent = {{-200.0, 200.0, 0.01, PrefixPico, "A"}, {-2.0, 2.0, 0.001, PrefixNano, "A"}};
        t.vcVoltage = {{-500.0, 500.0, 0.1, PrefixMilli, "V"}, {-1.0, 1.0, 0.001, PrefixNone, "V"}};
        t.ccCurrent = {{-100.0, 100.0, 0.1, PrefixPico, "A"}, {-10.0, 10.0, 0.01, PrefixNano, "A"}};
        t.ccVoltage = {{-700.0, 700.0, 0.1, PrefixMilli, "V"}, {-1.5, 1.5, 0.001, PrefixNone, "V"}};
        t.vcFilters = {{1.0, PrefixKilo, "Hz"}, {10.0, PrefixKilo, "Hz"}};
        t.ccFilters = {{3.0, PrefixKilo, "Hz"}, {30.0, PrefixKilo, "Hz"}};
        t.rates = {{1.25, PrefixKilo, "Hz"}, {200.0, PrefixKilo, "Hz"}};
        t.maxRatio = 10;
        t.modality = VoltageClamp;
        // Has to come after rates is filled, since it reads the first entry. The current rate
        // becomes 1.25 kHz while rateIdx, like the other indexes, stays empty.
        t.rate = t.rates[0];
        return t;
    }
};

} // namespace tavu_test

#endif
