#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V04.h"

#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Measurement.h"

#include <cmath>
#include <mutex>
#include <utility>

namespace {

// User parameters without an enumerator of their own.
constexpr uint32_t UserParamRsPred = 6;
constexpr uint32_t UserParamRsPredTau = 7;
constexpr uint32_t UserParamBridge = 10;
// Compensation types that enable the registers.
constexpr uint32_t CpType = 0;
constexpr uint32_t CmType = 1;
constexpr uint32_t CorrType = 3;
constexpr uint32_t PredType = 4;
constexpr uint32_t CcCpType = 6;
constexpr uint32_t BridgeType = 7;
// The option entry whose option chooses the prediction gain.
constexpr std::size_t PredictionEntry = 5;
// Register codes of the caches after initializeCompensations: 15 is no
// code the pipette register is sent while off, 0 none of the inverted ones.
constexpr uint16_t CpCacheStart = 15;
constexpr uint16_t CacheStart = 0;
// Registers 1-6 take 255 - code.
constexpr int32_t InvertedFullScale = 255;

bool strictlyWithin(double x, double low, double high)
{
    return x > low && x < high;
}

// round half away from zero, truncated to an integer.
int32_t roundedCode(double x)
{
    return static_cast<int32_t>(std::round(x));
}

uint16_t inverted(int32_t code)
{
    return static_cast<uint16_t>(InvertedFullScale - code);
}

// A usable prediction gain: finite and above 0.
bool gainUsable(double gain)
{
    return std::isfinite(gain) && gain > 0.0;
}

CompensationControl_t control(const std::string& name, const std::string& unit, int32_t prefix,
    double min, double max, double steps, double step, int32_t decimals, double value,
    bool implemented = true)
{
    CompensationControl_t c;
    c.implemented = implemented;
    c.min = min;
    c.max = max;
    c.compensableMin = 0.0;
    c.compensableMax = max;
    c.steps = steps;
    c.step = step;
    c.decimals = decimals;
    c.value = value;
    c.prefix = prefix;
    c.unit = unit;
    c.name = name;
    return c;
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
    r.vcCurrentRangeSwitches = {{0, 0, 0, 0, 0, 0}, {0x0800, 0x1000, 0x2000, 0x0040, 0x0080, 0x0100},
        switchCodes({vcCurrentRangeCodes[0], vcCurrentRangeCodes[1], vcCurrentRangeCodes[2], vcCurrentRangeCodes[3]})};
    r.defaultVcCurrentRangeIdx = 0;
    r.ccCurrentRangesArray = {
        {-2500.0, 2500.0, 0.11444091796875, PrefixPico, "A"},
        {-100.0,  100.0,  0.00457763671875, PrefixNano, "A"},
    };
    r.ccCurrentRangeSwitches = {{1}, {0x0020}, switchCodes({ccCurrentRangeCodes[0], ccCurrentRangeCodes[1]})};
    r.vcVoltageRangesArray = {{-500.0, 500.0, 1.0, PrefixMilli, "V"}};
    r.vcVoltageRangeSwitches = {{}, {}, switchCodes({vcVoltageRangeCodes[0]})};
    r.ccVoltageRangesArray = {{-700.0, 700.0, 0.0213623046875, PrefixMilli, "V"}};
    r.ccVoltageRangeSwitches = {{}, {}, switchCodes({ccVoltageRangeCodes[0]})};

    // ---- filters: the stimulus filter off, the current filter 2
    r.vcVoltageFiltersArray = {{10.0, PrefixKilo, "Hz"}};
    r.vcVoltageFilterSwitches = {{0, 0}, {0x4000, 0x8000}, switchCodes({vcVoltageFilterCodes[0]})};
    r.ccCurrentFiltersArray = {{10.0, PrefixKilo, "Hz"}};
    r.ccCurrentFilterSwitches = {{1, 1}, {0x0040, 0x0080}, switchCodes({ccCurrentFilterCodes[0]})};

    // ---- sampling rates (the index is what opcode 0x0401 sends)
    r.samplingRatesArray = {
        {1.220703125, PrefixKilo, "Hz"}, {4.8828125, PrefixKilo, "Hz"}, {9.765625, PrefixKilo, "Hz"},
        {19.53125,    PrefixKilo, "Hz"}, {50.0,      PrefixKilo, "Hz"}, {100.0,    PrefixKilo, "Hz"},
        {200.0,       PrefixKilo, "Hz"},
    };
    r.realSamplingRatesArray = {
        {819.2, PrefixMicro, "s"}, {204.8, PrefixMicro, "s"}, {102.4, PrefixMicro, "s"},
        {51.2,  PrefixMicro, "s"}, {20.0,  PrefixMicro, "s"}, {10.0,  PrefixMicro, "s"},
        {5.0,   PrefixMicro, "s"},
    };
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
    r.compensationSwitchesTypes = {CpType, CmType, CorrType, PredType, CcCpType, BridgeType};
    // clang-format on
    // Entries (types 0, 6, 1, 2, 3, 4, 5, 7): all but the series
    // resistance (type 2) and type 5.
    r.compensationsImplemented = {{true, true, true, false, true, true, false, true}};

    // ---- compensation controls of user parameters 0-3, 6, 7, 9, 10
    // clang-format off
    r.compensationControls[U_CpVc]             = control(cpName,        cpUnit,        cpPrefix,        cpMin,        cpMax,        cpSteps,        cpStep,        cpDecimals,        0.0);
    r.compensationControls[U_Cm]               = control(cmName,        cmUnit,        cmPrefix,        cmMin,        cmMax,        cmSteps,        cmStep,        cmDecimals,        0.0);
    r.compensationControls[U_Rs]               = control(rsName,        rsUnit,        rsPrefix,        0.0,          100.0,        1001.0,         0.1,           1,                 0.0);
    r.compensationControls[U_RsCp]             = control(rsCorrName,    rsCorrUnit,    rsCorrPrefix,    0.0,          100.0,        101.0,          1.0,           1,                 0.0);
    r.compensationControls[UserParamRsPred]    = control(rsPredName,    rsPredUnit,    rsPredPrefix,    0.0,          150.0,        151.0,          1.0,           1,                 100.0);
    r.compensationControls[UserParamRsPredTau] = control(rsPredTauName, rsPredTauUnit, rsPredTauPrefix, rsPredTauMin, rsPredTauMax, rsPredTauSteps, rsPredTauStep, rsPredTauDecimals, 0.0, false);
    r.compensationControls[U_CpCc]             = control(ccCpName,      ccCpUnit,      ccCpPrefix,      ccCpMin,      ccCpMax,      ccCpSteps,      ccCpStep,      ccCpDecimals,      0.0);
    r.compensationControls[UserParamBridge]    = control(bridgeName,    bridgeUnit,    bridgePrefix,    bridgeMin,    bridgeMax,    bridgeSteps,    bridgeStep,    bridgeDecimals,    0.0);
    // clang-format on

    // ---- registers: seven per channel in blocks of 11, the holding
    // voltage in 11 and 12, the holding current in 13 and 14
    r.compensationRegistersNum = 7;
    r.channelRegistersStride = 11;
    r.voltageHoldRegister = 11;
    r.currentHoldRegister = 13;

    // ---- features and the reported offset: 512 is zero, 0.09765625 mV a code
    r.voltageHoldTunerImplemented = true;
    r.currentHoldTunerImplemented = true;
    r.readoutOffsetZeroCode = offsetSteps * 0.5;
    r.liquidJunctionResolution = offsetStep;

    // ---- protocols and output triggers
    r.protocolMaxItemsNum = 15;
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;
    r.currentProtocolStepImplemented = true;
    r.currentProtocolRampImplemented = true;
    r.protocolTimeRange = {-214748364.8, 214748364.7, 0.1, PrefixMilli, "s"};
    r.positiveProtocolTimeRange = {0.0, 214748364.7, 0.1, PrefixMilli, "s"};
    r.maxOutputTriggerEventsNum = 83;
    r.outputTriggersNum = 1;
    r.repetitiveTriggersAvailable = true;

    // ---- link
    r.maxRxPayloadWords = 122;
    r.maxTxPayloadWords = 26;
    return r;
}

TravikMirelZQ1F_4D_PCBV03_V04::TravikMirelZQ1F_4D_PCBV03_V04(std::string deviceId)
    : TravikMirelZQ1F_4D_PCBV03_V04(std::move(deviceId), modelRecord())
{ }

TravikMirelZQ1F_4D_PCBV03_V04::TravikMirelZQ1F_4D_PCBV03_V04(
    std::string deviceId, const TravikModelRecord_t& record)
    : TravikFtdiDevice(std::move(deviceId))
{
    applyModelRecord(record);
}

TravikMirelZQ1F_4D_PCBV03_V04::~TravikMirelZQ1F_4D_PCBV03_V04()
{
    deinitialize();
}

// ---- prediction gain ----------------------------------------------------------------

ErrorCodes_t TravikMirelZQ1F_4D_PCBV03_V04::setSelectedChannelOption(uint16_t optionIdx)
{
    const CommandLock command(commandMutex);
    const std::size_t optionsNum = compensationOptionNames[PredictionEntry].size();
    if (optionIdx >= optionsNum) {
        return optionIdx == 0 && optionsNum == 0 ? ErrorCommandNotImplemented
                                                 : ErrorValueOutOfRange;
    }
    const ErrorCodes_t result = TravikFtdiDevice::setSelectedChannelOption(optionIdx);
    // The gain follows the option the amplifier accepted.
    std::vector<CompensationControl_t>& gains = compensationControls[U_RsPg];
    if (result == Success && selectedChannelIdx < gains.size()) {
        gains[selectedChannelIdx].value = optionIdx == 0 ? rsPredGains[0] : rsPredGains[1];
    }
    return result;
}

// ---- compensations ------------------------------------------------------------------

void TravikMirelZQ1F_4D_PCBV03_V04::initializeCompensations()
{
    const CommandLock command(commandMutex);
    TravikFtdiDevice::initializeCompensations();
    for (uint32_t p = 0; p < CompensationUserParamsNum; ++p) {
        const CompensationControl_t& model = modelCompensationControls[p];
        if (!model.implemented && model.name.empty()) {
            continue;
        }
        compensationControls[p].assign(currentChannelsNum, model);
        if (!model.implemented) {
            continue;
        }
        for (uint16_t c = 0; c < currentChannelsNum; ++c) {
            compValueMatrix[c][p] = model.value;
        }
    }
    // The default switch words select option 0 of the prediction entry.
    for (CompensationControl_t& gain : compensationControls[U_RsPg]) {
        gain.value = rsPredGains[0];
    }
    cpRegisterValues.assign(currentChannelsNum, CpCacheStart);
    cmRegisterValues.assign(currentChannelsNum, CacheStart);
    tauRegisterValues.assign(currentChannelsNum, CacheStart);
    rsCorrRegisterValues.assign(currentChannelsNum, CacheStart);
    rsPredRegisterValues.assign(currentChannelsNum, CacheStart);
    ccCpRegisterValues.assign(currentChannelsNum, CacheStart);
    bridgeRegisterValues.assign(currentChannelsNum, CacheStart);
}

double TravikMirelZQ1F_4D_PCBV03_V04::controlValue(uint32_t parameter) const
{
    const std::vector<CompensationControl_t>& controls = compensationControls[parameter];
    return selectedChannelIdx < controls.size() ? controls[selectedChannelIdx].value : 0.0;
}

bool TravikMirelZQ1F_4D_PCBV03_V04::compensationEnabled(uint32_t type) const
{
    const bool groupOn = type == CcCpType || type == BridgeType ? areCcCompensationsActivated
                                                                : areVcCompensationsActivated;
    const std::vector<bool>& flags = compensationsEnableFlags[type];
    return groupOn && selectedChannelIdx < flags.size() && flags[selectedChannelIdx];
}

bool TravikMirelZQ1F_4D_PCBV03_V04::compensationsWithinRanges()
{
    const uint16_t c = selectedChannelIdx;
    for (uint32_t p : {uint32_t{U_CpVc}, uint32_t{U_Cm}, uint32_t{U_Rs}, uint32_t{U_RsCp},
             uint32_t{U_RsPg}, UserParamRsPred, uint32_t{U_CpCc}, UserParamBridge}) {
        if (c >= compensationControls[p].size()
            || !std::isfinite(compensationControls[p][c].value)) {
            return false;
        }
    }
    const double cp = controlValue(U_CpVc);
    const double cm = controlValue(U_Cm);
    const double rs = controlValue(U_Rs);
    const double corr = controlValue(U_RsCp);
    const double pred = controlValue(UserParamRsPred);
    const double gain = controlValue(U_RsPg);
    const double ccCp = controlValue(U_CpCc);
    const double rb = controlValue(UserParamBridge);

    bool result = true;
    if (areVcCompensationsActivated) {
        result = gainUsable(gain) && strictlyWithin(cp, cpMin - cpStep / 2.0, cpMax + cpStep / 2.0)
            && strictlyWithin(cm, cmMin - cmStep / 2.0, cmMax + cmStep / 2.0)
            && strictlyWithin(rs * cm, tauMin - tauStep / 2.0, tauMax + tauStep / 2.0)
            && strictlyWithin(rs * corr / rsCorrScale, rsCorrMin * 0.999 - rsCorrMax * 0.001,
                rsCorrMax * 1.001 + rsCorrMin * 0.001)
            && strictlyWithin(rs * cm * pred / rsPredScale / gain,
                rsPredTauMin - rsPredTauStep / 2.0, rsPredTauMax + rsPredTauStep / 2.0);
    }
    if (areCcCompensationsActivated) {
        result = result && strictlyWithin(ccCp, ccCpMin - ccCpStep / 2.0, ccCpMax + ccCpStep / 2.0)
            && strictlyWithin(rb, bridgeMin - bridgeStep / 2.0, bridgeMax + bridgeStep / 2.0);
    }
    if (!result || !areVcCompensationsActivated) {
        return result;
    }

    // A zero access resistance, correction or prediction divides by the
    // control's step instead.
    CompensationControl_t& cmControl = compensationControls[U_Cm][c];
    CompensationControl_t& rsControl = compensationControls[U_Rs][c];
    CompensationControl_t& corrControl = compensationControls[U_RsCp][c];
    CompensationControl_t& predControl = compensationControls[UserParamRsPred][c];
    const double rsPrime = std::fmax(rs, rsControl.step);
    const double corrPrime = std::fmax(corr, corrControl.step);
    const double predPrime = std::fmax(pred, predControl.step);
    cmControl.compensableMax = std::fmin(std::fmin(cmMax, tauMax / rsPrime),
        rsPredTauMax * rsPredScale * gain / (predPrime * rsPrime));
    rsControl.compensableMax = std::fmin(
        std::fmin(std::fmin(rsControl.max, tauMax / cm), rsCorrScale * rsCorrMax / corrPrime),
        rsPredScale * rsPredTauMax * gain / (cm * predPrime));
    corrControl.compensableMax = std::fmin(corrControl.max, rsCorrScale * rsCorrMax / rsPrime);
    predControl.compensableMax
        = std::fmin(predControl.max, rsPredTauMax * rsPredScale * gain / (rsPrime * cm));
    return true;
}

std::array<uint16_t, 7> TravikMirelZQ1F_4D_PCBV03_V04::registerValues() const
{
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
    return {{
        static_cast<uint16_t>(compensationEnabled(CpType) ? roundedCode(cp / cpStep) : 0),
        inverted(compensationEnabled(CmType) ? roundedCode((cm - cmMin) / cmStep) : 0),
        inverted(compensationEnabled(CmType) ? roundedCode((rs * cm - tauMin) / tauStep) : 0),
        inverted(
            compensationEnabled(CorrType) ? roundedCode(corr / rsCorrScale * rs / rsCorrStep) : 0),
        inverted(predOn
                ? roundedCode((cm * rs * pred / rsPredScale - rsPredTauMin) / gain / rsPredTauStep)
                : 0),
        inverted(compensationEnabled(CcCpType) ? roundedCode(ccCp / ccCpStep) : 0),
        inverted(compensationEnabled(BridgeType) ? roundedCode((rb - bridgeMin) / bridgeStep) : 0),
    }};
}

bool TravikMirelZQ1F_4D_PCBV03_V04::fillCompensationRegisters(std::vector<uint16_t>& payload)
{
    const uint16_t c = selectedChannelIdx;
    const std::array<uint16_t, 7> values = registerValues();
    if (payload.size() < 2 * values.size()) {
        payload.resize(2 * values.size(), 0);
    }
    const uint32_t base = uint32_t{c} * channelRegistersStride;
    for (std::size_t k = 0; k < values.size(); ++k) {
        payload[2 * k] = static_cast<uint16_t>(base + k);
        payload[2 * k + 1] = values[k];
    }
    if (c >= cpRegisterValues.size()) {
        // No caches yet: the values are new.
        return true;
    }
    const std::array<uint16_t, 7> cached{
        {cpRegisterValues[c], cmRegisterValues[c], tauRegisterValues[c], rsCorrRegisterValues[c],
            rsPredRegisterValues[c], ccCpRegisterValues[c], bridgeRegisterValues[c]}};
    return values != cached;
}

ErrorCodes_t TravikMirelZQ1F_4D_PCBV03_V04::storeCompensationRegisters(
    std::vector<uint16_t>& payload)
{
    const uint16_t c = selectedChannelIdx;
    if (c >= cpRegisterValues.size() || payload.size() < 14) {
        return Success;
    }
    cpRegisterValues[c] = payload[1];
    cmRegisterValues[c] = payload[3];
    tauRegisterValues[c] = payload[5];
    rsCorrRegisterValues[c] = payload[7];
    rsPredRegisterValues[c] = payload[9];
    ccCpRegisterValues[c] = payload[11];
    bridgeRegisterValues[c] = payload[13];
    return Success;
}

// ---- readouts -------------------------------------------------------------------------

ErrorCodes_t TravikMirelZQ1F_4D_PCBV03_V04::selectReadoutCorrections()
{
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        const uint16_t readout = selectedVoltageReadoutIdx;
        if (readout == 0 || readout == 1) {
            for (uint16_t i = 0; i < currentChannelsNum; ++i) {
                const double holdingVoltage = i < selectedVoltageHoldVector.size()
                    ? selectedVoltageHoldVector[i].value
                    : 0.0;
                const double holdingCurrent = i < selectedCurrentHoldVector.size()
                    ? selectedCurrentHoldVector[i].value
                    : 0.0;
                if (i < currentTunerCorrections.size()) {
                    currentTunerCorrections[i] = readout == 0 ? 0.0 : holdingCurrent;
                }
                if (i < voltageTunerCorrections.size()) {
                    voltageTunerCorrections[i] = readout == 0 ? holdingVoltage : 0.0;
                }
            }
            rawDataFilterCurrentFlag = readout == 0;
            rawDataFilterVoltageFlag = readout == 1;
        }
    }
    updateReadoutOffset();
    computeFilterCoefficients();
    return Success;
}

double TravikMirelZQ1F_4D_PCBV03_V04::offsetInVoltagePrefix() const
{
    const int32_t d = offsetPrefix - voltageRange.prefix;
    const double scale = std::pow(1000.0, std::abs(d));
    return d > 0 ? readoutOffset * scale : readoutOffset / scale;
}

ErrorCodes_t TravikMirelZQ1F_4D_PCBV03_V04::updateReadoutOffset()
{
    readoutOffsetCorrection = selectedVoltageReadoutIdx == 0 ? 0.0 : offsetInVoltagePrefix();
    return Success;
}
