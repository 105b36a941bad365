/*
 * Builds the record that describes the ZQ2E amplifier and hands it to the ZQ2 base class, together
 * with the compensation register base and the offset parameters. A switch table in the record has
 * three parts matched by position: word indexes, bit masks and codes. Ranges and filters are in
 * turn matched to their codes by order, so a change to one list must be carried into the others.
 * Shared helpers fill in the sampling rates, registers and protocols.
 */
#include "devicelib/ftdi/models/TravikMirelZQ2E.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <utility>

namespace {

// The compensation registers start at register 0.
constexpr uint16_t CompensationRegisterBase = 0;

} // namespace

// clang-format off
const CompensationParams_t TravikMirelZQ2E::readoutOffsetParams{0.02288818359375, 65536.0, 1, -750.0, 749.9771118164062, PrefixMilli, "V", "Offset"};

// Bits VC_Range1..3, VC_Corr_range1..2.
const std::array<std::string, 4> TravikMirelZQ2E::vcCurrentRangeCodes{{"00000", "01011", "11010", "11101"}};
const std::array<std::string, 2> TravikMirelZQ2E::ccCurrentRangeCodes{{"0", "1"}};
const std::array<std::string, 2> TravikMirelZQ2E::vcVoltageFilterCodes{{"11", "10"}};
const std::array<std::string, 1> TravikMirelZQ2E::ccCurrentFilterCodes{{"01"}};
// Read against defaultSwitches, the 1s set VC_AdderEN and VC_Filter_OFF in word 0 (0x4008), and
// Vstim1Out2, Vstim2Out1, VC_CfastOpEN, VC_PredOpEN and CC_IstimOpEN in word 2 (0x0076). Word 1
// takes part with one bit, in2_Cc, which is 0.
const std::string TravikMirelZQ2E::defaultSwitchesCode      = "1100011011100";
// The last character belongs to CC_BridgeDIS, a disable bit, and is 0 where the six enable bits
// have 1.
const std::string TravikMirelZQ2E::compensationSwitchesCode = "1111110";
// clang-format on

TravikModelRecord_t TravikMirelZQ2E::modelRecord()
{
    TravikModelRecord_t r;
    r.deviceName = "MirelZq2E";
    r.fwName = r.deviceName;

    // ---- one voltage and one current reading per sample; three modalities
    r.voltageChannelsNum = 1;
    r.currentChannelsNum = 1;
    r.clampingModalitiesArray = {VoltageClamp, ZeroCurrentClamp, CurrentClamp};
    r.defaultClampingModalityIdx = 0;

    // clang-format off
    // ---- ranges
    r.vcCurrentRangesArray = {
        {-300.0, 300.0, 0.0091552734375,   PrefixPico, "A"},
        {-3.0,   3.0,   3.0 / 32768.0,     PrefixNano, "A"},
        {-30.0,  30.0,  30.0 / 32768.0,    PrefixNano, "A"},
        {-300.0, 300.0, 300.0 / 32768.0,   PrefixNano, "A"},
    };
    // Code n selects range n. For 3 nA, "01011" sets 0x1000, 0x0040 and 0x0080, so word 0 gets
    // 0x10C0: VC_Range2 and both correction range bits.
    r.vcCurrentRangeSwitches = {{0, 0, 0, 0, 0}, {0x0800, 0x1000, 0x2000, 0x0040, 0x0080},
        switchCodes({vcCurrentRangeCodes[0], vcCurrentRangeCodes[1], vcCurrentRangeCodes[2], vcCurrentRangeCodes[3]})};
    // The limits are tighter than 16 bits allow: 32768 steps would reach 750 mV, so 500 mV falls
    // near code 21845. Both current-clamp current ranges below keep the same ratio.
    r.vcVoltageRangesArray = {{-500.0, 500.0, 0.02288818359375, PrefixMilli, "V"}};
    r.vcVoltageRangeSwitches = {{}, {}, switchCodes({""})};
    r.ccCurrentRangesArray = {
        {-2500.0, 2500.0, 0.11444091796875, PrefixPico, "A"},
        {-100.0,  100.0,  0.00457763671875, PrefixNano, "A"},
    };
    r.ccCurrentRangeSwitches = {{1}, {0x0020}, switchCodes({ccCurrentRangeCodes[0], ccCurrentRangeCodes[1]})};
    r.ccVoltageRangesArray = {{-700.0, 700.0, 0.0213623046875, PrefixMilli, "V"}};
    r.ccVoltageRangeSwitches = {{}, {}, switchCodes({""})};

    // ---- stimulus filters: 1 kHz or 100 Hz; the current filter 10 kHz
    r.vcVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}, {100.0, PrefixNone, "Hz"}};
    // 1 kHz sets VC_Filter1 and VC_Filter2 (0xC000 of word 1); 100 Hz sets VC_Filter1 alone
    // (0x4000).
    r.vcVoltageFilterSwitches = {{1, 1}, {0x4000, 0x8000}, switchCodes({vcVoltageFilterCodes[0], vcVoltageFilterCodes[1]})};
    r.ccCurrentFiltersArray = {{10.0, PrefixKilo, "Hz"}};
    r.ccCurrentFilterSwitches = {{1, 1}, {0x0040, 0x0080}, switchCodes({ccCurrentFilterCodes[0]})};

    // ---- sampling rates (the index is what opcode 0x0401 sends)
    setSevenSamplingRates(r);

    // ---- three switch words
    r.switchWordsNames = {
        {"VC_RLeakEN", "VC_CfastEN", "VC_CslowEN", "VC_AdderEN", "VC_CorrEN", "VC_PredEN",
         "VC_Corr_range1", "VC_Corr_range2", "free", "VC_Corr_BW", "VC_Pred_range",
         "VC_Range1", "VC_Range2", "VC_Range3", "VC_Filter_OFF", "Ext_Cap"},
        {"free", "in1_Vc", "CC_StimEN", "CC_CfastEN", "CC_BridgeDIS", "CC_range1",
         "CC_Filter1", "CC_Filter2", "in1_Cc", "RingCCVC", "ResetChip", "ResetDComp",
         "LED_ON", "in2_Cc", "VC_Filter1", "VC_Filter2"},
        {"Vstim1Out1", "Vstim1Out2", "Vstim2Out1", "Vstim2Out2", "VC_CfastOpEN", "VC_PredOpEN",
         "CC_IstimOpEN", "free", "free", "free", "free", "free", "free", "free", "free", "free"},
    };
    r.vcVoltageStimulusSwitches = {{1}, {0x0002}, switchCode("1")};
    r.ccCurrentStimulusSwitches = {{1}, {0x0004}, switchCode("1")};
    r.ccVoltageReaderOnSwitches = {{1}, {0x0100}, switchCode("1")};
    r.defaultSwitches = {{0, 0, 0, 1, 2, 2, 2, 2, 2, 2, 2, 0, 0},
        {0x0008, 0x4000, 0x8000, 0x2000, 0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0200, 0x0400},
        switchCode(defaultSwitchesCode)};
    r.compensationSwitches = {{0, 0, 0, 0, 0, 1, 1}, {0x0002, 0x0004, 0x0010, 0x0020, 0x0001, 0x0008, 0x0010},
        switchCode(compensationSwitchesCode)};
    // Entry i is the compensation type of switch i above, so the sixth, CC_CfastEN, is type 6.
    // Type 2 has no switch bit.
    r.compensationSwitchesTypes = {0, 1, 3, 4, 5, 6, 7};
    r.resetSwitchWord = 1;
    // Bit 10 of word 1, named ResetChip above.
    r.resetSwitchMask = 0x0400;
    // clang-format on

    // ---- readouts (registers 10 and 11), registers, compensations with the
    // option fields in word 0, and the reported offset
    setZq2Registers(r, 10, 11, 0, readoutOffsetParams.step);
    r.voltageHoldTunerImplemented = true;
    r.currentHoldTunerImplemented = true;

    // ---- protocols, output triggers and link
    setStepRampProtocolsAndLink(r, 21, false);
    return r;
}

TravikMirelZQ2E::TravikMirelZQ2E(std::string deviceId)
    : TravikZq2Device(
        std::move(deviceId), modelRecord(), CompensationRegisterBase, readoutOffsetParams)
{ }
