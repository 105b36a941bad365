/*
 * Turns compensation settings in physical units into register words, after checking that the
 * registers can represent them. initializeCompensations gives the parameters their controls and
 * starting values, compensationsWithinRanges tests the settings and their products, and
 * registerValues encodes them. fillCompensationRegisters and storeCompensationRegisters share
 * sentCompensationRegisters as the record of register values per channel. Checks and encoding read
 * the same parameter tables, so a changed step or limit affects both. Setting a sampling rate
 * commits the bandwidth switches before the rate itself.
 */
#include "devicelib/ftdi/models/TravikZq2Device.h"

#include <cmath>
#include <mutex>
#include <utility>

namespace {

// Registers take 255 - code, codes 0 to 255; the membrane register adds
// its range bit.
constexpr int32_t FullScale = 255;
// Must stay equal to FullScale: sent subtracts the code from FullScale, and a larger code would
// spill out of the low eight bits.
constexpr uint16_t CodeMax = 255;
constexpr int32_t RangeBit = 256;

// Codes are inverted, so code 0, which is also what a switched-off compensation gets, is sent as
// 255 and code 255 as 0. With the range bit set, code 48 becomes 256 + 255 - 48 = 463.
uint16_t sent(int32_t code, int32_t rangeBit = 0)
{
    return static_cast<uint16_t>(rangeBit * RangeBit + FullScale - code);
}

// Takes the labels from the parameter table but the limits from the caller, since what a user may
// enter can differ from what the table holds.
CompensationControl_t control(const CompensationParams_t& p, bool implemented, double min,
    double max, double steps, double step, int32_t decimals, double value)
{
    return compensationControl(
        p.name, p.unit, p.prefix, min, max, steps, step, decimals, value, implemented);
}

// Offers exactly the limits of the table and starts at its minimum; the two leak ranges use it.
CompensationControl_t control(const CompensationParams_t& p)
{
    return control(p, true, p.min, p.max, p.steps, p.step, p.decimals, p.min);
}

} // namespace

// clang-format off
//                                                                               step                 steps   dec  min   max                 prefix       unit   name
const CompensationParams_t TravikZq2Device::vcPipetteCapacitanceParams         {0.125,               256.0,  2,   0.0,  31.875,             PrefixPico,  "F",   "Pipette\nCapacitance"};
// The 2265 steps are (358.75 - 5) / 0.15625 + 1. They describe the user's control; the register
// covers this span in the two coarser-coded ranges below.
const CompensationParams_t TravikZq2Device::membraneCapacitanceParams          {0.15625,             2265.0, 1,   5.0,  358.75,             PrefixPico,  "F",   "Membrane\nCapacitance"};
// Indexed by the range bit. Each range spans 255 steps from its minimum: 5 + 255 x 0.15625 =
// 44.84375 and 40 + 255 x 1.25 = 358.75. They overlap between 40 and 44.84375, where
// registerValues takes the first.
const std::array<CompensationParams_t, 2> TravikZq2Device::membraneCapacitanceRanges{{
                                                                               {0.15625,             256.0,  0,   5.0,  44.84375,           PrefixNone,  "",    ""},
                                                                               {1.25,                256.0,  0,   40.0, 358.75,             PrefixNone,  "",    ""},
}};
// The limits are zero because Rs has no register of its own; it reaches the chip through products
// with Cm and the correction percentage. The limits of its control are given in
// initializeCompensations.
const CompensationParams_t TravikZq2Device::accessResistanceParams             {0.0,                 0.0,    0,   0.0,  0.0,                PrefixMega,  "Ohm", "Access\nResistance"};
// Limits the product Rs x Cm: megaohms times picofarads are microseconds, so 10 MOhm and 20 pF
// give 200, well under 1593.75.
const CompensationParams_t TravikZq2Device::rsCmRegisterParams                 {6.25,                256.0,  0,   0.0,  1593.75,            PrefixNone,  "",    ""};
const CompensationParams_t TravikZq2Device::rsCorrectionRegisterParams         {0.1,                 256.0,  0,   0.0,  25.5,               PrefixNone,  "",    ""};
// The maximum of 100 serves as the divisor that turns a percentage into a fraction, as it does for
// the prediction percentage, so changing it would rescale the registers.
const CompensationParams_t TravikZq2Device::correctionPercentageParams         {0.0,                 0.0,    0,   0.0,  100.0,              PrefixNone,  "%",   "Correction\nPercentage"};
const CompensationParams_t TravikZq2Device::predictionPercentageParams         {0.0,                 0.0,    0,   0.0,  100.0,              PrefixNone,  "%",   "Prediction\nPercentage"};
const CompensationParams_t TravikZq2Device::predictionTauParams                {10.0,                256.0,  1,   0.0,  2550.0,             PrefixMicro, "s",   "Prediction\nTau"};
const CompensationParams_t TravikZq2Device::leakConductanceLowParams           {0.078125,            256.0,  2,   0.0,  19.921875,          PrefixNano,  "S",   "Leak\nConductance"};
const CompensationParams_t TravikZq2Device::leakConductanceHighParams          {0.78125,             256.0,  1,   0.0,  199.21875,          PrefixNano,  "S",   "Leak\nConductance"};
const CompensationParams_t TravikZq2Device::ccPipetteCapacitanceParams         {0.125,               256.0,  2,   0.0,  31.875,             PrefixPico,  "F",   "Pipette\nCapacitance"};
const CompensationParams_t TravikZq2Device::bridgeResistanceParams             {0.1568627450980392,  256.0,  2,   0.0,  40.0,               PrefixMega,  "Ohm", "Bridge\nResistance"};
// clang-format on

TravikZq2Device::TravikZq2Device(std::string deviceId, const TravikModelRecord_t& record,
    uint16_t registerBase, const CompensationParams_t& readoutOffset)
    : TravikCompensatingDevice(std::move(deviceId), record, readoutOffset.prefix, &predictionGains)
    , compensationRegisterBase(registerBase)
    , readoutOffsetParams(readoutOffset)
{ }

// Writes just the fields shared by the ZQ2 boards and leaves the rest of the record alone.
// Register numbers, the word with the option bits and the offset step come from the model.
void TravikZq2Device::setZq2Registers(TravikModelRecord_t& r, uint16_t voltageReadoutRegister,
    uint16_t currentReadoutRegister, uint16_t optionWord, double offsetStep)
{
    r.voltageReadoutRegisters = {voltageReadoutRegister};
    r.voltageReadoutValues = {0, 1};
    r.currentReadoutRegisters = {currentReadoutRegister};
    r.currentReadoutValues = {0, 1};
    // With a compensation base of 4, channel 0 uses registers 4 to 11 and its hold registers
    // follow at 12 and 14. The stride puts the next channel's compensation registers at 16.
    r.channelRegistersStride = 12;
    r.compensationRegistersNum = 8;
    r.voltageHoldRegister = 12;
    r.currentHoldRegister = 14;

    // Positions are compensation entries, not types: the single false is entry 3, which is type 2.
    r.compensationsImplemented = {{true, true, true, false, true, true, true, true}};
    r.compensationOptionNames[4] = {"BW 160Hz", "BW 1.6kHz"};
    r.compensationOptionWords[4] = optionWord;
    // The mask and the shift describe the same bit, 1 << 9 = 0x0200, and one bit is enough for two
    // option names. Entry 5 does the same with 1 << 10 = 0x0400.
    r.compensationOptionMasks[4] = 0x0200;
    r.compensationOptionShifts[4] = 9;
    r.compensationOptionNames[5] = {"BW gain x2", "BW gain x3"};
    r.compensationOptionWords[5] = optionWord;
    r.compensationOptionMasks[5] = 0x0400;
    r.compensationOptionShifts[5] = 10;

    r.readoutOffsetZeroCode = 32768.0;
    r.liquidJunctionResolution = offsetStep;
}

TravikZq2Device::~TravikZq2Device()
{
    // Called here because this class's members and overrides still exist; once a base destructor
    // runs, virtual calls no longer reach them.
    deinitialize();
}

// ---- controls -------------------------------------------------------------------------

ErrorCodes_t TravikZq2Device::getCompensationControl(
    CompensationUserParams_t parameter, CompensationControl_t& out)
{
    {
        // The inner block releases this lock before the base class is called, so that call does
        // not run under it.
        const CommandLock command(commandMutex);
        std::vector<CompensationControl_t>& leaks = compensationControls[UserParamLeak];
        // The size test covers a selected channel without a leak control, for example while the
        // list is still empty.
        if (parameter == UserParamLeak && selectedChannelIdx < leaks.size()) {
            const CompensationControl_t& limits = selectedVcCurrentRangeIdx() == 0
                ? leakConductanceLowControl
                : leakConductanceHighControl;
            CompensationControl_t& leak = leaks[selectedChannelIdx];
            // Refreshes the limits for the current range selected now: up to 19.921875 nS for
            // index 0 and 199.21875 nS for the others. The value is not touched, so reading the
            // control never alters a setting, and steps is not copied because both tables have
            // 256.
            leak.min = limits.min;
            leak.max = limits.max;
            leak.compensableMin = limits.compensableMin;
            leak.compensableMax = limits.compensableMax;
            leak.step = limits.step;
            leak.decimals = limits.decimals;
        }
    }
    return TravikCompensatingDevice::getCompensationControl(parameter, out);
}

void TravikZq2Device::initializeCompensations()
{
    // The base goes first so that the controls assigned below are the ones that remain.
    TravikCompensatingDevice::initializeCompensations();
    // Gives each channel its own copy of the control and replaces whatever the list held.
    const auto fill = [this](uint32_t p, const CompensationControl_t& c) {
        compensationControls[p].assign(currentChannelsNum, c);
    };
    // clang-format off
    fill(U_CpVc,             control(vcPipetteCapacitanceParams, true,  0.0, 31.875, 256.0,  0.125,              2, 0.0));
    fill(U_Cm,               control(membraneCapacitanceParams,  true,  5.0, 358.75, 2265.0, 0.15625,            1, 5.0));
    fill(U_Rs,               control(accessResistanceParams,     true,  0.0, 100.0,  1001.0, 0.1,                1, 0.0));
    fill(U_RsCp,             control(correctionPercentageParams, true,  0.0, 100.0,  101.0,  1.0,                1, 0.0));
    // The user may ask for up to 150 percent although the table's maximum is 100, since that
    // maximum is the divisor. Prediction starts at 100 percent.
    fill(UserParamRsPred,    control(predictionPercentageParams, true,  0.0, 150.0,  151.0,  1.0,                1, 100.0));
    // Marked as not implemented because tau is not entered: it is worked out from Rs, Cm, the
    // prediction percentage and the gain.
    fill(UserParamRsPredTau, control(predictionTauParams,        false, 0.0, 2550.0, 256.0,  10.0,               1, 0.0));
    fill(U_CpCc,             control(ccPipetteCapacitanceParams, true,  0.0, 31.875, 256.0,  0.125,              2, 0.0));
    fill(UserParamBridge,    control(bridgeResistanceParams,     true,  0.0, 40.0,   256.0,  0.1568627450980392, 2, 0.0));
    // clang-format on
    leakConductanceLowControl = control(leakConductanceLowParams);
    leakConductanceHighControl = control(leakConductanceHighParams);
    // Starts with the low range for all channels; getCompensationControl swaps the limits when
    // another current range is selected.
    fill(UserParamLeak, leakConductanceLowControl);
    // Gains and stored values are set up after the fills, once the controls have their starting
    // values.
    startPredictionGains();
    storeControlValues();
    for (std::vector<uint16_t>& values : sentCompensationRegisters) {
        // The outer container goes by register and the inner list by channel.
        values.assign(currentChannelsNum, 0);
    }
}

// ---- sampling rate --------------------------------------------------------------------

ErrorCodes_t TravikZq2Device::setSamplingRate(uint16_t rateIdx, bool apply)
{
    const CommandLock command(commandMutex);
    // A model without a bandwidth table has no switches to follow the rate, so the base handles
    // the request alone, still under the lock.
    if (samplingRateSwitches.num() == 0) {
        return TravikCompensatingDevice::setSamplingRateHeld(rateIdx, apply);
    }
    // The index is tested against both the rate list and the table before anything is changed,
    // because it is used to index the table next.
    if (rateIdx >= samplingRatesNum() || rateIdx >= samplingRateSwitches.lut.size()) {
        return ErrorValueOutOfRange;
    }
    // The bits are edited in a copy, so the switches see one complete set of words at commit
    // rather than a half-written code.
    std::vector<uint16_t> words = switches.copy();
    const std::vector<bool>& bits = samplingRateSwitches.lut[rateIdx];
    for (uint16_t i = 0; i < samplingRateSwitches.num(); ++i) {
        // A code shorter than the table writes 0 to its missing bits, so bits of the previous rate
        // cannot linger.
        TravikSwitches::writeBit(words, samplingRateSwitches.words[i],
            samplingRateSwitches.masks[i], i < bits.size() && bits[i]);
    }
    // If the commit fails the rate is not set, and the caller receives the commit's error.
    const ErrorCodes_t sent = switches.commit(std::move(words));
    if (sent != Success) {
        return sent;
    }
    return TravikCompensatingDevice::setSamplingRateHeld(rateIdx, apply);
}

// ---- compensation registers ------------------------------------------------------------

bool TravikZq2Device::compensationsWithinRanges()
{
    // Comes before the range tests so that they and the divisions work on finite numbers.
    if (!selectedValuesFinite({uint32_t{U_CpVc}, uint32_t{U_Cm}, uint32_t{U_Rs}, uint32_t{U_RsCp},
            uint32_t{U_RsPg}, UserParamRsPred, UserParamLeak, uint32_t{U_CpCc}, UserParamBridge})) {
        return false;
    }
    const double cp = controlValue(U_CpVc);
    const double cm = controlValue(U_Cm);
    const double rs = controlValue(U_Rs);
    const double pc = controlValue(U_RsCp);
    const double gain = controlValue(U_RsPg);
    const double pp = controlValue(UserParamRsPred);
    const double gl = controlValue(UserParamLeak);
    const double ccc = controlValue(U_CpCc);
    const double rb = controlValue(UserParamBridge);

    // Every value is checked whichever group is on: a value taken while its
    // group is off would reach the registers once the group is switched on.
    const CompensationParams_t& leak
        = selectedVcCurrentRangeIdx() == 0 ? leakConductanceLowParams : leakConductanceHighParams;
    // The order matters: gainUsable is first, and short-circuiting keeps an unusable gain away
    // from the division below. With Rs 10 MOhm, Cm 20 pF, correction 70 percent, prediction 100
    // percent and gain 2, the tested values are 200, 7 and 100 microseconds against maxima of
    // 1593.75, 25.5 and 2550.
    const bool within = gainUsable(gain) && fits(cp, vcPipetteCapacitanceParams)
        && fits(cm, membraneCapacitanceParams) && fits(rs * cm, rsCmRegisterParams)
        && withinCorrectionLimits(rs * pc / correctionPercentageParams.max,
            rsCorrectionRegisterParams.min, rsCorrectionRegisterParams.max)
        && fits(rs * cm * pp / predictionPercentageParams.max / gain, predictionTauParams)
        && fits(gl, leak) && fits(ccc, ccPipetteCapacitanceParams)
        && fits(rb, bridgeResistanceParams)
        && valuesWithinTheirControls({uint32_t{U_Rs}, uint32_t{U_RsCp}, UserParamRsPred});
    if (!within) {
        return false;
    }
    // A check that passes also has this side effect: it narrows what the controls report as
    // compensable. A rejected set returns earlier and leaves those maxima alone.
    if (areVcCompensationsActivated) {
        lowerCompensableMaxima({membraneCapacitanceParams.max, rsCmRegisterParams.max,
            rsCorrectionRegisterParams.max, correctionPercentageParams.max, predictionTauParams.max,
            predictionPercentageParams.max, gain});
    }
    return true;
}

bool TravikZq2Device::fits(double x, const CompensationParams_t& p)
{
    // Needs a table with a real step. The tables whose step is 0, access resistance and the two
    // percentages, are not passed here.
    return withinHalfStep(x, p.min, p.max, p.step);
}

// The array order is the register order, counted from compensationRegisterBase, so entries must
// not be rearranged. Settings should have passed compensationsWithinRanges first.
std::array<uint16_t, TravikZq2Device::RegistersNum> TravikZq2Device::registerValues() const
{
    const double cp = controlValue(U_CpVc);
    const double cm = controlValue(U_Cm);
    const double rs = controlValue(U_Rs);
    const double pc = controlValue(U_RsCp);
    const double gain = controlValue(U_RsPg);
    const double pp = controlValue(UserParamRsPred);
    const double gl = controlValue(UserParamLeak);
    const double ccc = controlValue(U_CpCc);
    const double rb = controlValue(UserParamBridge);

    // The membrane register's range bit follows Cm whether or not the
    // compensation is on.
    const int32_t h = cm > membraneCapacitanceRanges[0].max ? 1 : 0;
    // A Cm of exactly 44.84375 pF still uses the first range. 20 pF gives code (20 - 5) / 0.15625
    // = 96 and word 159, while 100 pF gives (100 - 40) / 1.25 = 48 in the second range.
    const CompensationParams_t& cmRange = membraneCapacitanceRanges[h];
    // The same conductance has a different code in each range: 12.5 nS is code 160 at range index
    // 0 and 16 elsewhere, so the word depends on the selected current range as well as on the
    // setting.
    const CompensationParams_t& leak
        = selectedVcCurrentRangeIdx() == 0 ? leakConductanceLowParams : leakConductanceHighParams;
    // No prediction code comes from a gain that is not usable: the
    // register then carries the value of prediction off.
    const bool predOn = compensationEnabled(PredType) && gainUsable(gain);
    // This one switch governs two registers, Cm and Rs x Cm. For 10 MOhm and 20 pF the second is
    // 200 / 6.25 = 32, sent as 223. Correction at 70 percent gives 0.7 x 10 / 0.1 = 70, sent as
    // 185, and full prediction with gain 2 gives 200 / 2 / 10 = 10, sent as 245.
    const bool cmOn = compensationEnabled(CmType);
    // clang-format off
    return {{
        sent(compensationEnabled(CpType)     ? roundedCode(cp / vcPipetteCapacitanceParams.step, CodeMax) : 0),
        sent(cmOn                            ? roundedCode((cm - cmRange.min) / cmRange.step, CodeMax) : 0, h),
        sent(cmOn                            ? roundedCode((rs * cm - rsCmRegisterParams.min) / rsCmRegisterParams.step, CodeMax) : 0),
        sent(compensationEnabled(CorrType)   ? roundedCode(pc / correctionPercentageParams.max * rs / rsCorrectionRegisterParams.step, CodeMax) : 0),
        sent(predOn                          ? roundedCode((rs * cm * pp / predictionPercentageParams.max - predictionTauParams.min) / gain / predictionTauParams.step, CodeMax) : 0),
        sent(compensationEnabled(LeakType)   ? roundedCode((gl - leak.min) / leak.step, CodeMax) : 0),
        sent(compensationEnabled(CcCpType)   ? roundedCode(ccc / ccPipetteCapacitanceParams.step, CodeMax) : 0),
        sent(compensationEnabled(BridgeType) ? roundedCode((rb - bridgeResistanceParams.min) / bridgeResistanceParams.step, CodeMax) : 0),
    }};
    // clang-format on
}

// Works on the selected channel. Its first register is channel x stride + base, so channel 1 with
// stride 12 and base 4 starts at 16; the result is that of fillRegisterPairs.
bool TravikZq2Device::fillCompensationRegisters(std::vector<uint16_t>& payload)
{
    return fillRegisterPairs(payload, registerValues(),
        uint32_t{selectedChannelIdx} * channelRegistersStride + compensationRegisterBase,
        sentCompensationRegisters);
}

// Takes the payload that fillCompensationRegisters built and updates the same per-channel record,
// so the two must agree on the layout of the pairs. It has no failure of its own to report.
ErrorCodes_t TravikZq2Device::storeCompensationRegisters(std::vector<uint16_t>& payload)
{
    storeRegisterPairs(payload, sentCompensationRegisters);
    return Success;
}
