/*
 * Builds the record of one amplifier model and hands it to TravikZq2Device, which does the
 * compensation arithmetic. modelRecord fills in the ranges, filters and switch bits of this board,
 * then has setSevenSamplingRates, setZq2Registers and setStepRampProtocolsAndLink add the parts
 * that other models can share. The constructor passes that record to the base class and afterwards
 * installs the bandwidth table that the base's setSamplingRate reads. Switch tables are parallel
 * lists of word index, mask and code character, so an entry added to one list needs its partner in
 * the others.
 */
#include "devicelib/ftdi/models/TravikMirelZQ2F.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <utility>

namespace {

// The compensation registers start at register 4.
constexpr uint16_t CompensationRegisterBase = 4;
// A step of max x 2^-15 scaled as the stimulus is (in this order).
constexpr double scaledStep(double max)
{
    // For 500 mV this gives 500 / 32768 x 1.1 / 0.5 = 0.0335693359375 mV, the same step as in
    // readoutOffsetParams.
    return max / 32768.0 * TravikMirelZQ2F::stimulusScaleFactor
        / TravikMirelZQ2F::stimulusScaleDivisor;
}

} // namespace

// clang-format off
const CompensationParams_t TravikMirelZQ2F::readoutOffsetParams{0.0335693359375, 65536.0, 1, -1100.0, 1099.9664306640625, PrefixMilli, "V", "Offset"};

// Bits VC_Range1..3, VC_Corr_range1..2, reset_period0..1, reset_duration0..1.
const std::array<std::string, 4> TravikMirelZQ2F::vcCurrentRangeCodes{{"000000111", "010001011", "110101011", "111010011"}};
// Bits TH_filter_BW3, BW2, BW1, BW0.
const std::array<std::string, 7> TravikMirelZQ2F::samplingRateCodes{{"0000", "0000", "0000", "0000", "0101", "0011", "0111"}};
// The 18 characters pair one to one with the 18 words and masks of defaultSwitches in modelRecord.
// The last two are 0 and belong to VC_CorrBW and VC_Pred_range.
const std::string TravikMirelZQ2F::defaultSwitchesCode = "110110110001111100";
// clang-format on

TravikModelRecord_t TravikMirelZQ2F::modelRecord()
{
    TravikModelRecord_t r;
    r.deviceName = "MirelZQ2F";
    r.fwName = r.deviceName;

    // ---- one voltage and one current reading per sample; three modalities
    r.voltageChannelsNum = 1;
    r.currentChannelsNum = 1;
    r.clampingModalitiesArray = {VoltageClamp, ZeroCurrentClamp, CurrentClamp};

    // clang-format off
    // ---- ranges
    r.vcCurrentRangesArray = {
        {-300.0, 300.0, 300.0 / 32768.0, PrefixPico, "A"},
        {-3.0,   3.0,   3.0 / 32768.0,   PrefixNano, "A"},
        {-30.0,  30.0,  30.0 / 32768.0,  PrefixNano, "A"},
        {-300.0, 300.0, 300.0 / 32768.0, PrefixNano, "A"},
    };
    // All nine bits lie in word 1, and the codes follow the order of vcCurrentRangesArray. Code 0,
    // 000000111, sets bits 6 to 8 of that word, which is 0x01C0, for the 300 pA range.
    r.vcCurrentRangeSwitches = {{1, 1, 1, 1, 1, 1, 1, 1, 1},
        {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100},
        switchCodes({vcCurrentRangeCodes[0], vcCurrentRangeCodes[1], vcCurrentRangeCodes[2], vcCurrentRangeCodes[3]})};
    r.vcVoltageRangesArray = {{-500.0, 500.0, scaledStep(500.0), PrefixMilli, "V"}};
    r.vcVoltageRangeSwitches = {{}, {}, switchCodes({""})};
    r.ccCurrentRangesArray = {
        {-2500.0, 2500.0, scaledStep(2500.0), PrefixPico, "A"},
        {-100.0,  100.0,  scaledStep(100.0),  PrefixNano, "A"},
    };
    r.ccCurrentRangeSwitches = {{0}, {0x2000}, switchCodes({"0", "1"})};
    // This step is 700 / 32768 without the stimulus scaling, because the range is a reading and
    // not a stimulus.
    r.ccVoltageRangesArray = {{-700.0, 700.0, 0.0213623046875, PrefixMilli, "V"}};
    r.ccVoltageRangeSwitches = {{}, {}, switchCodes({""})};

    // ---- stimulus filters: 1 kHz or 100 Hz each
    r.vcVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}, {100.0, PrefixNone, "Hz"}};
    // The 1 kHz option sets both filter bits of word 0 (0x0600) and the 100 Hz option just the
    // first (0x0200).
    r.vcVoltageFilterSwitches = {{0, 0}, {0x0200, 0x0400}, switchCodes({"11", "10"})};
    r.ccCurrentFiltersArray = {{1.0, PrefixKilo, "Hz"}, {100.0, PrefixNone, "Hz"}};
    r.ccCurrentFilterSwitches = {{0, 0}, {0x0800, 0x1000}, switchCodes({"11", "10"})};

    // ---- sampling rates (the index is what opcode 0x0401 sends)
    setSevenSamplingRates(r);

    // ---- four switch words
    r.switchWordsNames = {
        {"Ext_Cap", "VC_Filter_OFF", "Calib_EN", "VC_AdderEN", "Ring_VC", "Vstim1Out1",
         "Vstim1Out2", "Vstim2Out1", "Vstim2Out2", "VC_Filter1", "VC_Filter2", "CC_Filter1",
         "CC_Filter2", "CC_range1", "ResetChip", "ResetDComp"},
        {"VC_Range1", "VC_Range2", "VC_Range3", "VC_Corr_range1", "VC_Corr_range2",
         "reset_period0", "reset_period1", "reset_duration0", "reset_duration1", "reset_force0",
         "reset_force1", "VC_CfastOpEN", "VC_PredOpEN", "CC_IstimOpEN", "Subtractor_EN", "free"},
        {"TH_filter_BW3", "TH_filter_BW2", "TH_filter_BW1", "TH_filter_BW0", "free", "free",
         "free", "free", "free", "free", "free", "free", "free", "free", "free", "free"},
        {"VC_EN1", "VC_EN2", "CC_EN", "CC_StimEN", "VC_CfastEN", "VC_CslowEN", "VC_Corr_EN",
         "VC_PredEN", "VC_RLeakEN", "VC_CorrBW", "VC_Pred_range", "CC_CfastEN", "CC_BridgeDIS",
         "Protocol_EN", "free", "free"},
    };
    r.vcVoltageStimulusSwitches = {{3}, {0x0002}, switchCode("1")};
    r.ccCurrentStimulusSwitches = {{3}, {0x0008}, switchCode("1")};
    r.ccVoltageReaderOnSwitches = {{3}, {0x0004}, switchCode("1")};
    r.defaultSwitches = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 3, 3, 3},
        {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100,
         0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x0001, 0x0200, 0x0400},
        switchCode(defaultSwitchesCode)};
    // The seventh mask is CC_BridgeDIS, a disable bit, so its character is 0 where the six enable
    // bits have 1.
    r.compensationSwitches = {{3, 3, 3, 3, 3, 3, 3}, {0x0010, 0x0020, 0x0040, 0x0080, 0x0100, 0x0800, 0x1000},
        switchCode("1111110")};
    // These types pair by position with the seven masks above. Type 2 has no switch, in line with
    // the entry that setZq2Registers marks as not implemented.
    r.compensationSwitchesTypes = {0, 1, 3, 4, 5, 6, 7};
    r.resetSwitchWord = 0;
    r.resetSwitchMask = 0x4000;
    // clang-format on

    // ---- readouts (registers 2 and 3), registers, compensations with the
    // option fields in word 3, and the reported offset
    setZq2Registers(r, 2, 3, 3, readoutOffsetParams.step);
    r.voltageHoldTunerImplemented = true;
    r.currentHoldTunerImplemented = true;

    // ---- protocols, output triggers and link
    setStepRampProtocolsAndLink(r, 21, false);
    return r;
}

// The record reads the code strings of this file while the base is being built, so no device may
// be constructed from another file's static initialiser, which could run before those strings
// exist.
TravikMirelZQ2F::TravikMirelZQ2F(std::string deviceId)
    : TravikZq2Device(
        std::move(deviceId), modelRecord(), CompensationRegisterBase, readoutOffsetParams)
{
    samplingRateSwitches = samplingRateSwitchesTable();
}

// There is one code per sampling rate, in the order of setSevenSamplingRates. The four slowest
// rates clear all the bits, while index 4 (50 kHz) has code 0101 and sets 0x0002 and 0x0008, so
// the low bits of word 2 become 0x000A.
MultiSwitchTable_t TravikMirelZQ2F::samplingRateSwitchesTable()
{
    return {{2, 2, 2, 2}, {0x0001, 0x0002, 0x0004, 0x0008},
        switchCodes(
            {samplingRateCodes[0], samplingRateCodes[1], samplingRateCodes[2], samplingRateCodes[3],
                samplingRateCodes[4], samplingRateCodes[5], samplingRateCodes[6]})};
}
