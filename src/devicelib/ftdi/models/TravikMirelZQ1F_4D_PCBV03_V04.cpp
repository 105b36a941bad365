/*
 * Describes the ZQ1F amplifier, with voltage clamp and two current-clamp modalities, and computes
 * its seven compensation registers. modelRecord gathers ranges, switch bits, controls and register
 * positions, and the constructor hands them to the base class. initializeCompensations prepares
 * controls, prediction gains and caches, which the later steps rely on. compensationsWithinRanges
 * accepts or refuses the selected channel's values as a set, registerValues turns them into codes,
 * fillCompensationRegisters compares these with the cache and storeCompensationRegisters enters a
 * payload there. Six of the seven registers are inverted, so a compensation that is off is sent as
 * 255 there and as 0 only in the pipette register.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V04.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <cmath>
#include <mutex>
#include <utility>

namespace {

// Register codes of the caches after initializeCompensations: 15 is no
// code the pipette register is sent while off, 0 none of the inverted ones.
constexpr uint16_t CpCacheStart = 15;
constexpr uint16_t CacheStart = 0;
// Register 0 takes codes 0 to 15; registers 1-6 take 255 - code, codes 0
// to 255.
constexpr uint16_t CpCodeMax = 15;
constexpr uint16_t CodeMax = 255;

// Mirrors a code within 8 bits: 0 becomes 255, 101 becomes 154 and 255 becomes 0. The argument
// must not exceed 255, or the difference turns negative and the cast wraps it to a large value;
// the callers pass CodeMax to roundedCode for this reason.
uint16_t inverted(uint16_t code)
{
    return static_cast<uint16_t>(CodeMax - code);
}

} // namespace

// clang-format off
const std::string TravikMirelZQ1F_4D_PCBV03_V04::cpUnit        = "F";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::cpName        = "Pipette\nCapacitance";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::cmUnit        = "F";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::cmName        = "Membrane\nCapacitance";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::rsUnit        = "Ohm";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::rsName        = "Access\nResistance";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::rsCorrUnit    = "%";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::rsCorrName    = "Correction\nPercentage";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::rsPredUnit    = "%";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::rsPredName    = "Prediction\nPercentage";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::rsPredTauUnit = "s";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::rsPredTauName = "Prediction\nTau";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::ccCpUnit      = "F";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::ccCpName      = "Pipette\nCapacitance";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::bridgeUnit    = "Ohm";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::bridgeName    = "Bridge\nResistance";

// Bits VC_Range1..3, VC_Corr_range1..3.
const std::array<std::string, 4> TravikMirelZQ1F_4D_PCBV03_V04::vcCurrentRangeCodes{{"000000", "010001", "110010", "111100"}};
const std::array<std::string, 2> TravikMirelZQ1F_4D_PCBV03_V04::ccCurrentRangeCodes{{"0", "1"}};
const std::array<std::string, 1> TravikMirelZQ1F_4D_PCBV03_V04::vcVoltageRangeCodes{{""}};
const std::array<std::string, 1> TravikMirelZQ1F_4D_PCBV03_V04::ccVoltageRangeCodes{{""}};
const std::array<std::string, 1> TravikMirelZQ1F_4D_PCBV03_V04::vcVoltageFilterCodes{{"10"}};
const std::array<std::string, 1> TravikMirelZQ1F_4D_PCBV03_V04::ccCurrentFilterCodes{{"01"}};
// The characters follow the masks of defaultSwitches in modelRecord. The two ones set VC_AdderEN
// (word 0, 0x0008) and CC_Input (word 1, 0x0100); the other five bits start cleared, among them
// the option bits VC_Corr_BW and VC_Pred_range, which matches option 0 of both lists.
const std::string TravikMirelZQ1F_4D_PCBV03_V04::defaultSwitchesCode           = "1010000";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::vcVoltageStimulusSwitchesCode = "1";
const std::string TravikMirelZQ1F_4D_PCBV03_V04::ccCurrentStimulusSwitchesCode = "1";
// clang-format on

TravikModelRecord_t TravikMirelZQ1F_4D_PCBV03_V04::modelRecord()
{
    TravikModelRecord_t r;
    r.deviceName = "MirelZq1F_4D";
    r.fwName = r.deviceName;
    r.upgradeNotes.clear();

    // ---- one voltage and one current reading per sample; three modalities
    r.voltageChannelsNum = 1;
    r.currentChannelsNum = 1;
    r.clampingModalitiesArray = {VoltageClamp, ZeroCurrentClamp, CurrentClamp};
    r.defaultClampingModalityIdx = 0;

    // clang-format off
    // ---- ranges: the VC current range with its correction range by six
    // bits of word 0, the CC current range by one bit of word 1
    r.vcCurrentRangesArray = {
        {-200.0, 200.0, 0.006103515625,   PrefixPico, "A"},
        {-2.0,   2.0,   0.00006103515625, PrefixNano, "A"},
        {-20.0,  20.0,  0.0006103515625,  PrefixNano, "A"},
        {-200.0, 200.0, 0.006103515625,   PrefixNano, "A"},
    };
    // One code switches the current range and its correction range together. Index 1, the 2 nA
    // range, has 010001, which sets VC_Range2 (0x1000) and VC_Corr_range3 (0x0100) and clears the
    // other four. compensationsWithinRanges in turn uses a single rsCorrMax for all ranges.
    r.vcCurrentRangeSwitches = {{0, 0, 0, 0, 0, 0}, {0x0800, 0x1000, 0x2000, 0x0040, 0x0080, 0x0100},
        switchCodes({vcCurrentRangeCodes[0], vcCurrentRangeCodes[1], vcCurrentRangeCodes[2], vcCurrentRangeCodes[3]})};
    r.defaultVcCurrentRangeIdx = 0;
    r.ccCurrentRangesArray = {
        {-2500.0, 2500.0, 0.11444091796875, PrefixPico, "A"},
        {-100.0,  100.0,  0.00457763671875, PrefixNano, "A"},
    };
    // CC_range1 is clear for the 2500 pA range and set for the 100 nA range.
    r.ccCurrentRangeSwitches = {{1}, {0x0020}, switchCodes({ccCurrentRangeCodes[0], ccCurrentRangeCodes[1]})};
    r.vcVoltageRangesArray = {{-500.0, 500.0, 1.0, PrefixMilli, "V"}};
    r.vcVoltageRangeSwitches = {{}, {}, switchCodes({vcVoltageRangeCodes[0]})};
    r.ccVoltageRangesArray = {{-700.0, 700.0, 0.0213623046875, PrefixMilli, "V"}};
    r.ccVoltageRangeSwitches = {{}, {}, switchCodes({ccVoltageRangeCodes[0]})};

    // ---- filters: the stimulus filter off, the current filter 2
    r.vcVoltageFiltersArray = {{10.0, PrefixKilo, "Hz"}};
    // Code 10 sets VC_Filter_OFF (0x4000) and clears Ext_Cap (0x8000). The current filter below
    // has the opposite code, 01, which clears CC_Filter1 and sets CC_Filter2.
    r.vcVoltageFilterSwitches = {{0, 0}, {0x4000, 0x8000}, switchCodes({vcVoltageFilterCodes[0]})};
    r.ccCurrentFiltersArray = {{10.0, PrefixKilo, "Hz"}};
    r.ccCurrentFilterSwitches = {{1, 1}, {0x0040, 0x0080}, switchCodes({ccCurrentFilterCodes[0]})};

    // ---- sampling rates (the index is what opcode 0x0401 sends)
    setSevenSamplingRates(r);
    r.defaultSamplingRateIdx = 0;

    // ---- readout selections: 0 voltage clamp, 1 the current-clamp modalities
    r.voltageReadoutRegisters = {9};
    r.voltageReadoutValues = {0, 1};
    r.currentReadoutRegisters = {10};
    r.currentReadoutValues = {0, 1};

    // ---- two switch words
    r.switchWordsNames = {
        {"VcInt", "VC_CfastEN", "VC_CslowEN", "VC_AdderEN", "VC_CorrEN", "VC_PredEN",
         "VC_Corr_range1", "VC_Corr_range2", "VC_Corr_range3", "VC_Corr_BW", "VC_Pred_range",
         "VC_Range1", "VC_Range2", "VC_Range3", "VC_Filter_OFF", "Ext_Cap"},
        {"VcmForce", "VC_Input", "CC_StimEN", "CC_CfastEN", "CC_BridgeDIS", "CC_range1",
         "CC_Filter1", "CC_Filter2", "CC_Input", "CC_DACDBG", "ResetChip", "ResetDComp",
         "LED_ON", "VC_dig_off_ovrd", "slave", "free"},
    };
    r.resetSwitchWord = 1;
    r.resetSwitchMask = 0x0400;

    // ---- option fields: the correction bandwidth and the prediction gain
    r.compensationOptionNames[4] = {"BW 160Hz", "BW 1.6kHz"};
    r.compensationOptionWords[4] = 0;
    r.compensationOptionMasks[4] = 0x0200;
    // The shift must match the mask: option 1 moved up by 9 is 0x0200, exactly the VC_Corr_BW bit.
    // The same holds for the prediction gain with 10 and 0x0400.
    r.compensationOptionShifts[4] = 9;
    r.compensationOptionNames[5] = {"BW gain x2", "BW gain x3"};
    r.compensationOptionWords[5] = 0;
    r.compensationOptionMasks[5] = 0x0400;
    r.compensationOptionShifts[5] = 10;

    // ---- device-wide tables in absolute words
    r.defaultSwitches = {{0, 0, 1, 1, 1, 0, 0}, {0x0008, 0x0001, 0x0100, 0x0200, 0x0001, 0x0200, 0x0400},
        switchCode(defaultSwitchesCode)};
    r.vcVoltageStimulusSwitches = {{1}, {0x0002}, switchCode(vcVoltageStimulusSwitchesCode)};
    r.ccCurrentStimulusSwitches = {{1}, {0x0004}, switchCode(ccCurrentStimulusSwitchesCode)};

    // ---- compensation bits, one per type: VC_CfastEN, VC_CslowEN,
    // VC_CorrEN, VC_PredEN, CC_CfastEN, CC_BridgeDIS (set while off)
    r.compensationSwitches = {{0, 0, 0, 0, 1, 1}, {0x0002, 0x0004, 0x0010, 0x0020, 0x0008, 0x0010},
        switchCode("111110")};
    // Type i belongs to bit i of the table above, so the two lists change together. The code gives
    // the value of each bit while its compensation is on: the last character is 0 because
    // CC_BridgeDIS has to be cleared to switch the bridge on.
    r.compensationSwitchesTypes = {CpType, CmType, CorrType, PredType, CcCpType, BridgeType};
    // clang-format on
    // Entries (types 0, 6, 1, 2, 3, 4, 5, 7): all but the series
    // resistance (type 2) and type 5.
    r.compensationsImplemented = {{true, true, true, false, true, true, false, true}};

    // ---- compensation controls of user parameters 0-3, 6, 7, 9, 10
    // clang-format off
    r.compensationControls[U_CpVc]             = compensationControl(cpName,        cpUnit,        cpPrefix,        cpMin,        cpMax,        cpSteps,        cpStep,        cpDecimals,        0.0);
    r.compensationControls[U_Cm]               = compensationControl(cmName,        cmUnit,        cmPrefix,        cmMin,        cmMax,        cmSteps,        cmStep,        cmDecimals,        0.0);
    // The access resistance has no register of its own; it is a factor in the time constant,
    // correction and prediction codes, which is why its limits are checked both alone and in
    // products.
    r.compensationControls[U_Rs]               = compensationControl(rsName,        rsUnit,        rsPrefix,        0.0,          100.0,        1001.0,         0.1,           1,                 0.0);
    r.compensationControls[U_RsCp]             = compensationControl(rsCorrName,    rsCorrUnit,    rsCorrPrefix,    0.0,          100.0,        101.0,          1.0,           1,                 0.0);
    r.compensationControls[UserParamRsPred]    = compensationControl(rsPredName,    rsPredUnit,    rsPredPrefix,    0.0,          150.0,        151.0,          1.0,           1,                 100.0);
    r.compensationControls[UserParamRsPredTau] = compensationControl(rsPredTauName, rsPredTauUnit, rsPredTauPrefix, rsPredTauMin, rsPredTauMax, rsPredTauSteps, rsPredTauStep, rsPredTauDecimals, 0.0, false);
    r.compensationControls[U_CpCc]             = compensationControl(ccCpName,      ccCpUnit,      ccCpPrefix,      ccCpMin,      ccCpMax,      ccCpSteps,      ccCpStep,      ccCpDecimals,      0.0);
    r.compensationControls[UserParamBridge]    = compensationControl(bridgeName,    bridgeUnit,    bridgePrefix,    bridgeMin,    bridgeMax,    bridgeSteps,    bridgeStep,    bridgeDecimals,    0.0);
    // clang-format on

    // ---- registers: seven per channel in blocks of 11, the holding
    // voltage in 11 and 12, the holding current in 13 and 14
    r.compensationRegistersNum = 7;
    // Channel c starts at register c x 11. The first block, 0 to 10, holds the seven compensation
    // registers and the readout selections in 9 and 10. A second channel would start at 11, where
    // the holding voltage lies, so the numbers hold for one channel only.
    r.channelRegistersStride = 11;
    r.voltageHoldRegister = 11;
    r.currentHoldRegister = 13;

    // ---- features and the reported offset: 512 is zero, 0.09765625 mV a code
    r.voltageHoldTunerImplemented = true;
    r.currentHoldTunerImplemented = true;
    r.readoutOffsetZeroCode = offsetSteps * 0.5;
    r.liquidJunctionResolution = offsetStep;

    // ---- protocols, output triggers and link
    setStepRampProtocolsAndLink(r, 83, true);
    return r;
}

TravikMirelZQ1F_4D_PCBV03_V04::TravikMirelZQ1F_4D_PCBV03_V04(std::string deviceId)
    : TravikMirelZQ1F_4D_PCBV03_V04(std::move(deviceId), modelRecord())
{ }

// Takes a finished record, so that an older revision passes its own and shares the rest of the
// set-up. The prediction gains go to the base class along with it.
TravikMirelZQ1F_4D_PCBV03_V04::TravikMirelZQ1F_4D_PCBV03_V04(
    std::string deviceId, const TravikModelRecord_t& record)
    : TravikCompensatingDevice(std::move(deviceId), record, offsetPrefix, &rsPredGains)
{ }

TravikMirelZQ1F_4D_PCBV03_V04::~TravikMirelZQ1F_4D_PCBV03_V04()
{
    // Called while this class is still whole: once this destructor has ended, its caches are
    // destroyed and virtual calls no longer reach its overrides, which a running device thread
    // might still need.
    deinitialize();
}

// ---- compensations ------------------------------------------------------------------

void TravikMirelZQ1F_4D_PCBV03_V04::initializeCompensations()
{
    TravikCompensatingDevice::initializeCompensations();
    spreadModelControls();
    // A usable gain has to be in place before the first range check, since
    // compensationsWithinRanges refuses every set of values without one.
    startPredictionGains();
    for (std::size_t k = 0; k < sentCompensationRegisters.size(); ++k) {
        // Each of the seven registers gets one cache entry per channel. Running this again
        // discards what was known about the codes sent.
        sentCompensationRegisters[k].assign(currentChannelsNum, k == 0 ? CpCacheStart : CacheStart);
    }
}

bool TravikMirelZQ1F_4D_PCBV03_V04::compensationsWithinRanges()
{
    // Comes before any arithmetic, because a value that is not finite would spread through the
    // products below. UserParamRsPredTau is not in the list: neither this check nor registerValues
    // reads it.
    if (!selectedValuesFinite({uint32_t{U_CpVc}, uint32_t{U_Cm}, uint32_t{U_Rs}, uint32_t{U_RsCp},
            uint32_t{U_RsPg}, UserParamRsPred, uint32_t{U_CpCc}, UserParamBridge})) {
        return false;
    }
    const double cp = controlValue(U_CpVc);
    const double cm = controlValue(U_Cm);
    const double rs = controlValue(U_Rs);
    const double corr = controlValue(U_RsCp);
    const double pred = controlValue(UserParamRsPred);
    // The gain divides the prediction time constant, so gainUsable stands first in the chain below
    // and the short-circuit keeps an unusable gain out of the division. With 10 MOhm, 100 pF and
    // 150 % the time constant is 1500 us; a gain of 2 brings the checked value to 750 us, a gain
    // of 3 to 500 us.
    const double gain = controlValue(U_RsPg);
    const double ccCp = controlValue(U_CpCc);
    const double rb = controlValue(UserParamBridge);

    // Every value is checked whichever group is on: a value taken while its
    // group is off would reach the registers once the group is switched on.
    const bool within = gainUsable(gain) && withinHalfStep(cp, cpMin, cpMax, cpStep)
        && withinHalfStep(cm, cmMin, cmMax, cmStep)
        && withinHalfStep(rs * cm, tauMin, tauMax, tauStep)
        && withinCorrectionLimits(rs * corr / rsCorrScale, rsCorrMin, rsCorrMax)
        && withinHalfStep(
            rs * cm * pred / rsPredScale / gain, rsPredTauMin, rsPredTauMax, rsPredTauStep)
        && withinHalfStep(ccCp, ccCpMin, ccCpMax, ccCpStep)
        && withinHalfStep(rb, bridgeMin, bridgeMax, bridgeStep)
        && valuesWithinTheirControls({uint32_t{U_Rs}, uint32_t{U_RsCp}, UserParamRsPred});
    // One failing value refuses the whole set, and the maxima stay as they were.
    if (!within) {
        return false;
    }
    // Only the maxima depend on the voltage-clamp group being on. The values have passed the
    // checks either way, so the result is the same while it is off.
    if (areVcCompensationsActivated) {
        lowerCompensableMaxima(
            {cmMax, tauMax, rsCorrMax, rsCorrScale, rsPredTauMax, rsPredScale, gain});
    }
    return true;
}

std::array<uint16_t, 7> TravikMirelZQ1F_4D_PCBV03_V04::registerValues() const
{
    // The position in the returned array is the register's offset in the channel's block, so the
    // order below is fixed: pipette, membrane capacitance, time constant, correction, prediction,
    // current-clamp pipette, bridge. The membrane enable governs two of them. For the correction,
    // 50 % of 10 MOhm is 5 MOhm, which is then counted in steps of rsCorrStep.
    const double cp = controlValue(U_CpVc);
    const double cm = controlValue(U_Cm);
    const double rs = controlValue(U_Rs);
    const double corr = controlValue(U_RsCp);
    const double pred = controlValue(UserParamRsPred);
    const double gain = controlValue(U_RsPg);
    const double ccCp = controlValue(U_CpCc);
    const double rb = controlValue(UserParamBridge);
    // No prediction code comes from a gain that is not usable: the
    // register then carries the value of prediction off.
    const bool predOn = compensationEnabled(PredType) && gainUsable(gain);
    // clang-format off
    return {{
        compensationEnabled(CpType)       ? roundedCode(cp / cpStep, CpCodeMax) : uint16_t{0},
        inverted(compensationEnabled(CmType)     ? roundedCode((cm - cmMin) / cmStep, CodeMax) : 0),
        inverted(compensationEnabled(CmType)     ? roundedCode((rs * cm - tauMin) / tauStep, CodeMax) : 0),
        inverted(compensationEnabled(CorrType)   ? roundedCode(corr / rsCorrScale * rs / rsCorrStep, CodeMax) : 0),
        inverted(predOn                          ? roundedCode((cm * rs * pred / rsPredScale - rsPredTauMin) / gain / rsPredTauStep, CodeMax) : 0),
        inverted(compensationEnabled(CcCpType)   ? roundedCode(ccCp / ccCpStep, CodeMax) : 0),
        inverted(compensationEnabled(BridgeType) ? roundedCode((rb - bridgeMin) / bridgeStep, CodeMax) : 0),
    }};
    // clang-format on
}

bool TravikMirelZQ1F_4D_PCBV03_V04::fillCompensationRegisters(std::vector<uint16_t>& payload)
{
    // The first register is the channel index times the stride, 0 for channel 0. The inverted
    // values are compared with the cache as they are sent, so the cache holds inverted codes too.
    return fillRegisterPairs(payload, registerValues(),
        uint32_t{selectedChannelIdx} * channelRegistersStride, sentCompensationRegisters);
}

ErrorCodes_t TravikMirelZQ1F_4D_PCBV03_V04::storeCompensationRegisters(
    std::vector<uint16_t>& payload)
{
    // Belongs after a send the amplifier accepted. Entering the codes earlier would make a refused
    // payload look sent, and the next comparison in fillCompensationRegisters would find nothing
    // new.
    storeRegisterPairs(payload, sentCompensationRegisters);
    return Success;
}
