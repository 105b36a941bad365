/*
 * Describes the ZQ1D amplifier in a record and turns its compensation controls into register codes
 * and switch bits. The record is built before the object and handed to the base constructor;
 * initializeCompensations later sets up the controls and the register caches. On a range change
 * compensationsWithinRanges decides whether the registers may follow. compensationCodes then
 * computes the six codes, fillCompensationRegisters compares them with the cache and
 * storeCompensationRegisters enters them there. Codes and switch bits both follow the enables of
 * the selected channel, so the two have to agree on the compensation types.
 */
#include "devicelib/ftdi/models/TravikMirelZQ1D_V04.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <cmath>
#include <mutex>
#include <utility>

namespace {

// Register codes of the caches after initializeCompensations: beyond what
// any computation gives (the pipette register has 4 bits, the others 8 or
// 10), so that the first computed codes always differ.
constexpr uint16_t CpCacheStart = 15;
constexpr uint16_t CacheStart = 255;

// The codes of the registers: the pipette register has 4 bits, the
// correction register 10, the others 8.
constexpr uint16_t CpCodeMax = 15;
constexpr uint16_t CorrCodeMax = 1023;
constexpr uint16_t CodeMax = 255;

} // namespace

// clang-format off
const std::string TravikMirelZQ1D_V04::cpUnit     = "F";
const std::string TravikMirelZQ1D_V04::cpName     = "Pipette\nCapacitance";
const std::string TravikMirelZQ1D_V04::cmUnit     = "F";
const std::string TravikMirelZQ1D_V04::cmName     = "Membrane\nCapacitance";
const std::string TravikMirelZQ1D_V04::rsUnit     = "Ohm";
const std::string TravikMirelZQ1D_V04::rsName     = "Access\nResistance";
const std::string TravikMirelZQ1D_V04::rsCorrUnit = "%";
const std::string TravikMirelZQ1D_V04::rsCorrName = "Correction\nPercentage";
const std::string TravikMirelZQ1D_V04::rsLagUnit  = "s";
const std::string TravikMirelZQ1D_V04::rsLagName  = "Correction\nLag";
const std::string TravikMirelZQ1D_V04::rsPredUnit = "%";
const std::string TravikMirelZQ1D_V04::rsPredName = "Prediction\nPercentage";

const std::array<std::string, 4> TravikMirelZQ1D_V04::vcCurrentRangeCodes{{"000", "010", "110", "111"}};
const std::array<std::string, 1> TravikMirelZQ1D_V04::vcVoltageRangeCodes{{""}};
const std::array<std::string, 1> TravikMirelZQ1D_V04::vcVoltageFilterCodes{{"0"}};
// Bits in the order CfastEN, AUX_Cslow, VcInt, AN_OUT, VcPIN, ExtCAP_Cslow,
// ExtCAP2_Cslow, RsIN, VcmForce2.
const std::array<std::string, 8> TravikMirelZQ1D_V04::compensationSwitchCodes{{
    "001000001", // none
    "101000001", // pipette
    "010011010", // membrane
    "110011010", // pipette + membrane
    "000110011", // series resistance
    "100110011", // pipette + series resistance
    "010111010", // membrane + series resistance
    "110111010", // all three
}};
// clang-format on

TravikModelRecord_t TravikMirelZQ1D_V04::modelRecord()
{
    TravikModelRecord_t r;
    r.deviceName = "MirelZq1D";
    // The older revisions build their firmware name from deviceName, not from this value, so their
    // suffixes replace each other instead of piling up.
    r.fwName = r.deviceName;
    r.upgradeNotes.clear();

    // ---- one voltage and one current reading per sample; voltage clamp only
    r.voltageChannelsNum = 1;
    r.currentChannelsNum = 1;
    r.clampingModalitiesArray = {VoltageClamp};
    r.defaultClampingModalityIdx = 0;

    // ---- ranges: the current range by three bits of word 0
    // clang-format off
    r.vcCurrentRangesArray = {
        {-200.0, 200.0, 0.006103515625,   PrefixPico, "A"},
        {-2.0,   2.0,   0.00006103515625, PrefixNano, "A"},
        {-20.0,  20.0,  0.0006103515625,  PrefixNano, "A"},
        {-200.0, 200.0, 0.006103515625,   PrefixNano, "A"},
    };
    // Character i of a code goes to mask i: index 2, the 20 nA range, has code 110, which sets
    // 0x0800 and 0x1000 and clears 0x2000. The step of each range above is its upper limit over
    // 32768, as in 200 pA / 32768 = 0.006103515625 pA.
    r.vcCurrentRangeSwitches = {{0, 0, 0}, {0x0800, 0x1000, 0x2000},
        switchCodes({vcCurrentRangeCodes[0], vcCurrentRangeCodes[1], vcCurrentRangeCodes[2], vcCurrentRangeCodes[3]})};
    r.defaultVcCurrentRangeIdx = 0;
    r.vcVoltageRangesArray = {{-500.0, 500.0, 1.0, PrefixMilli, "V"}};
    r.vcVoltageRangeSwitches = {{}, {}, switchCodes({vcVoltageRangeCodes[0]})};

    // ---- the stimulus filter: 10 kHz, the Ext_Cap bit cleared
    r.vcVoltageFiltersArray = {{10.0, PrefixKilo, "Hz"}};
    r.vcVoltageFilterSwitches = {{0}, {0x0400}, switchCodes({vcVoltageFilterCodes[0]})};

    // ---- sampling rates (the index is what opcode 0x0401 sends)
    setSevenSamplingRates(r);
    r.defaultSamplingRateIdx = 0;

    // ---- two switch words
    r.switchWordsNames = {
        {"CfastEN", "AUX_Cslow", "ExtCAP_Cslow", "ExtCAP2_Cslow", "VcInt", "VcPIN", "RsIN", "AN_OUT",
         "VcmForce1", "VcmForce2", "Ext_Cap", "Range1", "Range2", "Range3", "resetChip", "resetDComp"},
        {"free", "FPGA_OK", "free", "free", "free", "free", "free", "free",
         "free", "free", "free", "free", "free", "free", "free", "free"},
    };
    // The nine compensation-dependent bits of word 0; their values come from
    // the combination codes, not from a bit per compensation type.
    r.compensationSwitches.words = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The masks stand in the order of the characters in compensationSwitchCodes, because
    // updateCompensationSwitches pairs the two by index. Pipette alone, 001000001 with the first
    // bit added, is 101000001 and sets 0x0001, 0x0010 and 0x0200. Reorder one list only together
    // with the other.
    r.compensationSwitches.masks = {0x0001, 0x0002, 0x0010, 0x0080, 0x0020, 0x0004, 0x0008, 0x0040, 0x0200};
    // clang-format on
    r.resetSwitchWord = 0;
    r.resetSwitchMask = 0x4000;

    // ---- registers: six compensation registers per channel in blocks of
    // 8, the holding voltage in registers 8 and 9
    r.compensationRegistersNum = 6;
    // Channel c starts at register c x 8. A second channel would start at register 8, where the
    // holding voltage lies, so these numbers hold for one channel only.
    r.channelRegistersStride = 8;
    r.voltageHoldRegister = 8;

    // ---- compensations: pipette capacitance (entry 0, type 0), membrane
    // capacitance (entry 2, type 1) and series resistance (entry 3, type 2)
    r.compensationsImplemented[0] = true;
    r.compensationsImplemented[2] = true;
    r.compensationsImplemented[3] = true;
    // clang-format off
    r.compensationControls[U_CpVc]          = compensationControl(cpName,     cpUnit,     cpPrefix,     cpMin,   cpMax,       cpSteps,    cpStep,    cpDecimals,    cpMin);
    r.compensationControls[U_Cm]            = compensationControl(cmName,     cmUnit,     cmPrefix,     cmMin,   cmMax,       cmSteps,    cmStep,    cmDecimals,    cmMin);
    // The access resistance has no register of its own: it enters the time constant, correction
    // and prediction codes as a factor.
    r.compensationControls[U_Rs]            = compensationControl(rsName,     rsUnit,     rsPrefix,     0.0,     100.0,       1001.0,     0.1,       1,             0.0);
    r.compensationControls[U_RsCp]          = compensationControl(rsCorrName, rsCorrUnit, rsCorrPrefix, 0.0,     100.0,       101.0,      1.0,       1,             0.0);
    r.compensationControls[UserParamRsLag]  = compensationControl(rsLagName,  rsLagUnit,  rsLagPrefix,  rsLagMin, rsLagMax,   rsLagSteps, rsLagStep, rsLagDecimals, rsLagMin);
    r.compensationControls[UserParamRsPred] = compensationControl(rsPredName, rsPredUnit, rsPredPrefix, 0.0,     150.0,       151.0,      1.0,       1,             100.0);
    // clang-format on

    // ---- features and the reported offset: 512 is zero, 0.09765625 mV a code
    r.voltageHoldTunerImplemented = true;
    r.currentHoldTunerImplemented = false;
    r.readoutOffsetZeroCode = offsetSteps * 0.5;
    r.liquidJunctionResolution = offsetStep;

    // ---- protocols (run by the amplifier's own sequencer: no protocol
    // switch), output triggers and link
    setStepRampProtocolsAndLink(r, 83, true);
    return r;
}

TravikMirelZQ1D_V04::TravikMirelZQ1D_V04(std::string deviceId)
    : TravikMirelZQ1D_V04(std::move(deviceId), modelRecord())
{ }

// The last base argument is where the ZQ1F model hands in its prediction gains. This model has
// none, hence the null here and the fixed gain of 1.0 in compensationsWithinRanges.
TravikMirelZQ1D_V04::TravikMirelZQ1D_V04(std::string deviceId, const TravikModelRecord_t& record)
    : TravikCompensatingDevice(std::move(deviceId), record, offsetPrefix, nullptr)
{
    // No current-clamp current range is offered, but the list keeps one
    // placeholder entry.
    ccCurrentRanges.assign({{1.0, 1.0, 1.0, PrefixNone, "A"}});
    ccCurrentRanges.setCount(0);
    for (std::size_t a = 0; a < compensationSwitchCodes.size(); ++a) {
        compensationSwitchLuts[a] = switchCode(compensationSwitchCodes[a]);
    }
}

TravikMirelZQ1D_V04::~TravikMirelZQ1D_V04()
{
    // Has to happen here and not only in a base destructor: by then the overrides and caches of
    // this class are gone, and a device thread still running could reach for them. A subclass that
    // adds members or overrides used by the threads needs the same call in its own destructor.
    deinitialize();
}

// ---- range change ---------------------------------------------------------------------

ErrorCodes_t TravikMirelZQ1D_V04::setVcCurrentRangeHeld(uint16_t rangeIdx, bool apply)
{
    // The family's change comes first because the check and the codes below read the selected
    // range. With 10 MOhm at 50 % the corrected resistance is 5 MOhm: it fits the limit of 22.5 in
    // range 2, but not the 2.25 of range 3.
    const ErrorCodes_t result = TravikCompensatingDevice::setVcCurrentRangeHeld(rangeIdx, apply);
    if (result != Success) {
        return result;
    }
    // Values the new range cannot correct leave the registers as they were.
    if (!compensationsWithinRanges()) {
        return Success;
    }
    return updateRegistersHeld();
}

// ---- compensations ------------------------------------------------------------------

void TravikMirelZQ1D_V04::initializeCompensations()
{
    // The family's set-up precedes the model's own controls. The caches get one entry per channel
    // for each of the six registers; until this has run they are empty.
    TravikCompensatingDevice::initializeCompensations();
    spreadModelControls();
    for (std::size_t k = 0; k < sentCompensationRegisters.size(); ++k) {
        sentCompensationRegisters[k].assign(currentChannelsNum, k == 0 ? CpCacheStart : CacheStart);
    }
}

bool TravikMirelZQ1D_V04::compensationsWithinRanges()
{
    // A channel without an entry in one of the six controls is refused before controlValue reads
    // any of them. The range index is checked in the same way before it selects rMax.
    const uint16_t c = selectedChannelIdx;
    for (uint32_t p : {uint32_t{U_CpVc}, uint32_t{U_Cm}, uint32_t{U_Rs}, uint32_t{U_RsCp},
             UserParamRsLag, UserParamRsPred}) {
        if (c >= compensationControls[p].size()) {
            return false;
        }
    }
    if (selectedVcCurrentRangeIdx() >= rsCorrMaxByVcRange.size()) {
        return false;
    }
    const double cp = controlValue(U_CpVc);
    const double cm = controlValue(U_Cm);
    const double rs = controlValue(U_Rs);
    const double corr = controlValue(U_RsCp);
    const double lag = controlValue(UserParamRsLag);
    const double pred = controlValue(UserParamRsPred);
    const double rMax = rsCorrMaxByVcRange[selectedVcCurrentRangeIdx()];

    // MOhm times pF gives us, so rs * cm compares directly with the tau limits. An access
    // resistance of 0 gives a time constant of 0, below tauMin (1.98) but by less than half a
    // tauStep (6.45), so a check without that margin would refuse the initial values. The products
    // do not bound their factors: 1000 MOhm with 1 pF is an acceptable 1000 us, and only the last
    // check holds the resistance to its 100 MOhm.
    const bool within = withinHalfStep(cp, cpMin, cpMax, cpStep)
        && withinHalfStep(cm, cmMin, cmMax, cmStep)
        && withinHalfStep(rs * cm, tauMin, tauMax, tauStep)
        && withinCorrectionLimits(rs * corr / rsCorrScale, rsCorrMin, rMax)
        && withinHalfStep(lag, rsLagMin, rsLagMax, rsLagStep)
        && withinHalfStep(rs * cm * pred / rsPredScale, rsPredTauMin, rsPredTauMax, rsPredTauStep)
        && valuesWithinTheirControls({uint32_t{U_Rs}, uint32_t{U_RsCp}, UserParamRsPred});
    if (!within) {
        return false;
    }
    // Reached only with values that passed, so a refused set leaves the maxima alone. The limits
    // depend on each other: at 50 MOhm, tauMax leaves room for about 3289.09 / 50 = 65.8 pF.
    lowerCompensableMaxima({cmMax, tauMax, rMax, rsCorrScale, rsPredTauMax, rsPredScale, 1.0});
    return true;
}

std::array<uint16_t, 6> TravikMirelZQ1D_V04::compensationCodes() const
{
    // Each code is the distance from the register's minimum in steps, rounded and capped. With 6
    // pF pipette, 100 pF membrane, 5 MOhm and 50 % correction in range 1, the quotients are 6 /
    // 0.75 = 8, about 101.02 for the capacitance, (500 - 1.98) / 12.890625 = 38.6 for the time
    // constant and 511.5 x 5 / 225 = 11.4 for the correction.
    const double cp = controlValue(U_CpVc);
    const double cm = controlValue(U_Cm);
    const double rs = controlValue(U_Rs);
    const double corr = controlValue(U_RsCp);
    const double lag = controlValue(UserParamRsLag);
    const double pred = controlValue(UserParamRsPred);
    // rMax is a divisor below, so an index outside the table falls back to the first range.
    // compensationsWithinRanges refuses such an index outright.
    const double rMax = selectedVcCurrentRangeIdx() < rsCorrMaxByVcRange.size()
        ? rsCorrMaxByVcRange[selectedVcCurrentRangeIdx()]
        : rsCorrMaxByVcRange[0];
    const bool e0 = compensationEnabled(CpType);
    // The membrane enable governs two registers, capacitance and time constant; the
    // series-resistance enable governs the remaining three.
    const bool e1 = compensationEnabled(CmType);
    const bool e2 = compensationEnabled(RsType);
    // clang-format off
    return {{
        e0 ? roundedCode(cp / cpStep, CpCodeMax) : uint16_t{0},
        e1 ? roundedCode((cm - cmMin) / cmStep, CodeMax) : uint16_t{0},
        e1 ? roundedCode((rs * cm - tauMin) / tauStep, CodeMax) : uint16_t{0},
        e2 ? roundedCode(corr / rsCorrStep * rs / rMax, CorrCodeMax) : uint16_t{0},
        e2 ? roundedCode((lag - rsLagMin) / rsLagStep, CodeMax) : uint16_t{0},
        e2 ? roundedCode((cm * rs * pred / rsPredScale - rsPredTauMin) / rsPredTauStep, CodeMax) : uint16_t{0},
    }};
    // clang-format on
}

bool TravikMirelZQ1D_V04::fillCompensationRegisters(std::vector<uint16_t>& payload)
{
    return fillRegisterPairs(payload, compensationCodes(),
        uint32_t{selectedChannelIdx} * channelRegistersStride, sentCompensationRegisters);
}

ErrorCodes_t TravikMirelZQ1D_V04::storeCompensationRegisters(std::vector<uint16_t>& payload)
{
    // Call this only once the amplifier has taken the payload: a code entered earlier would count
    // as sent even if the send was refused.
    storeRegisterPairs(payload, sentCompensationRegisters);
    return Success;
}

void TravikMirelZQ1D_V04::updateCompensationSwitches(std::vector<uint16_t>& words)
{
    const uint16_t c = selectedChannelIdx;
    std::size_t a = 0;
    if (areVcCompensationsActivated) {
        // Pipette and membrane together give 1 + 2 = 3, code 110011010. Combination 0 is not all
        // zeros: it still sets VcInt and VcmForce2, so switching the group off must write its code
        // and not just clear the bits.
        a = (compensationEnabled(CpType) ? 1u : 0u) + (compensationEnabled(CmType) ? 2u : 0u)
            + (compensationEnabled(RsType) ? 4u : 0u);
    }
    const std::vector<bool>& lut = compensationSwitchLuts[a];
    const TravikSwitchTables_t& t = switches.tables();
    const SwitchTable_t& bits = t.compensationSwitches;
    const std::size_t n = std::min(bits.words.size(), bits.masks.size());
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t w = uint32_t{c} * t.channelWordsStride + bits.words[i];
        // All listed bits are written each time, so none remains from the previous combination. A
        // position beyond the end of the code is cleared.
        TravikSwitches::writeBit(words, w, bits.masks[i], i < lut.size() && lut[i]);
    }
}

// ---- readouts -------------------------------------------------------------------------

ErrorCodes_t TravikMirelZQ1D_V04::selectReadoutCorrections()
{
    {
        // The lock covers corrections, flags and offset as one change and ends before the filter
        // coefficients are computed. updateReadoutOffset runs while it is held and must not lock
        // ljMutex again, since std::mutex is not recursive.
        const std::lock_guard<std::mutex> lock(ljMutex);
        for (uint16_t i = 0; i < currentChannelsNum; ++i) {
            if (i < tuners.currentTunerCorrections().size()) {
                tuners.currentTunerCorrections()[i] = 0.0;
            }
            if (i < tuners.voltageTunerCorrections().size()) {
                // A channel without a holding value gets a correction of 0 instead of reading past
                // the vector.
                tuners.voltageTunerCorrections()[i] = i < selectedVoltageHoldVector.size()
                    ? selectedVoltageHoldVector[i].value
                    : 0.0;
            }
        }
        dataFilter.setVoltageFlag(false);
        dataFilter.setCurrentFlag(true);
        updateReadoutOffset();
    }
    computeFilterCoefficients();
    return Success;
}

ErrorCodes_t TravikMirelZQ1D_V04::updateReadoutOffset()
{
    readoutOffsetCorrection = 0.0;
    return Success;
}
