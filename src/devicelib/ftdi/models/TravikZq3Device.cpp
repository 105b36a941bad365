#include "devicelib/ftdi/models/TravikZq3Device.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Caches of the registers after the pipette's.
constexpr std::size_t MembraneCache = 1;
// The compensation registers start at register 4 of a channel's block.
constexpr uint16_t CompensationRegisterBase = 4;

// x strictly inside [min, max] widened by half a step at each end.
bool fitsSet(double x, const CompensationParams_t& p)
{
    return x > p.min - p.step / 2.0 && x < p.max + p.step / 2.0;
}

// The step count of x, rounded half away from zero and held within
// 0..countMax (0 for a value that is not a number).
uint16_t heldCount(double x, uint16_t countMax)
{
    if (!(x > 0.0)) {
        return 0;
    }
    const double n = std::round(x);
    return n >= countMax ? countMax : static_cast<uint16_t>(n);
}

// The step count of a set's maximum.
uint16_t countOfMaximum(const CompensationParams_t& p)
{
    return heldCount((p.max - p.min) / p.step, 0xFFFF);
}

CompensationControl_t control(const CompensationParams_t& p, bool implemented)
{
    CompensationControl_t c;
    c.implemented = implemented;
    c.min = p.min;
    c.max = p.max;
    c.compensableMin = 0.0;
    c.compensableMax = p.max;
    c.steps = p.steps;
    c.step = p.step;
    c.decimals = p.decimals;
    c.value = p.min;
    c.prefix = p.prefix;
    c.unit = p.unit;
    c.name = p.name;
    return c;
}

} // namespace

TravikZq3Device::TravikZq3Device(std::string deviceId, const TravikModelRecord_t& record,
    const CompensationParams_t& readoutOffset, const Zq3Compensations_t& constants)
    : TravikZq2Device(std::move(deviceId), record, CompensationRegisterBase, readoutOffset)
    , zq3(constants)
{ }

TravikZq3Device::~TravikZq3Device()
{
    deinitialize();
}

// ---- coders ---------------------------------------------------------------------------

std::size_t TravikZq3Device::subRangeIndex(const std::vector<Zq3SubRange_t>& ranges, double x)
{
    for (std::size_t r = 0; r + 1 < ranges.size(); ++r) {
        if (!(x > ranges[r].max)) {
            return r;
        }
    }
    return ranges.empty() ? 0 : ranges.size() - 1;
}

uint16_t TravikZq3Device::subRangeCode(
    const std::vector<Zq3SubRange_t>& ranges, double x, uint16_t countMax)
{
    if (ranges.empty()) {
        return 0;
    }
    const Zq3SubRange_t& r = ranges[subRangeIndex(ranges, x)];
    const uint16_t n = x < r.min ? 0 : heldCount((x - r.min) / r.step, countMax);
    return static_cast<uint16_t>(r.code | n);
}

// ---- controls -------------------------------------------------------------------------

ErrorCodes_t TravikZq3Device::getCompensationControl(
    CompensationUserParams_t parameter, CompensationControl_t& out)
{
    return TravikFtdiDevice::getCompensationControl(parameter, out);
}

ErrorCodes_t TravikZq3Device::setSelectedChannelOption(uint16_t optionIdx)
{
    return TravikFtdiDevice::setSelectedChannelOption(optionIdx);
}

void TravikZq3Device::initializeCompensations()
{
    TravikFtdiDevice::initializeCompensations();
    const auto fill = [this](uint32_t p, const CompensationControl_t& c) {
        compensationControls[p].assign(currentChannelsNum, c);
    };
    fill(U_CpVc, control(zq3.vcPipetteCapacitanceParams, true));
    fill(U_Cm, control(zq3.membraneCapacitanceParams, true));
    fill(U_Rs, control(zq3.accessResistanceParams, true));
    fill(U_RsCp, control(zq3.correctionPercentageParams, true));
    fill(U_RsPg, control(zq3.predictionGainParams, true));
    fill(UserParamRsPredTau, control(zq3.predictionTauParams, false));
    fill(U_CpCc, control(zq3.ccPipetteCapacitanceParams, true));
    for (uint16_t c = 0; c < currentChannelsNum; ++c) {
        compValueMatrix[c].assign(CompensationUserParamsNum, 0.0);
    }
    for (uint32_t p = 0; p < CompensationUserParamsNum; ++p) {
        if (compensationControls[p].empty() || !compensationControls[p][0].implemented) {
            continue;
        }
        for (uint16_t c = 0; c < currentChannelsNum; ++c) {
            compValueMatrix[c][p] = compensationControls[p][c].value;
        }
    }
    for (std::vector<uint16_t>& values : zq3SentRegisters) {
        values.assign(currentChannelsNum, InitialRegisterValue);
    }
    pipetteCapacitanceOffset = 0.0;
}

// ---- compensation registers ------------------------------------------------------------

double TravikZq3Device::value(uint32_t parameter) const
{
    const std::vector<CompensationControl_t>& controls = compensationControls[parameter];
    return selectedChannelIdx < controls.size() ? controls[selectedChannelIdx].value : 0.0;
}

bool TravikZq3Device::enabled(uint32_t type) const
{
    const std::vector<bool>& flags = compensationsEnableFlags[type];
    return selectedChannelIdx < flags.size() && flags[selectedChannelIdx];
}

bool TravikZq3Device::compensationsWithinRanges()
{
    const uint16_t c = selectedChannelIdx;
    for (uint32_t p : {uint32_t{U_CpVc}, uint32_t{U_Cm}, uint32_t{U_Rs}, uint32_t{U_RsCp},
             uint32_t{U_RsPg}, uint32_t{U_CpCc}}) {
        if (c >= compensationControls[p].size()
            || !std::isfinite(compensationControls[p][c].value)) {
            return false;
        }
    }
    const double cp = value(U_CpVc);
    const double cm = value(U_Cm);
    const double rs = value(U_Rs);
    const double pc = value(U_RsCp);
    const double gain = value(U_RsPg);
    const double ccc = value(U_CpCc);

    // The offset the pipette register takes while the group is on; it is
    // kept for the registers only then.
    double offset = 0.0;
    if (enabled(CpType) && enabled(CmType) && !zq3.pipetteCapacitanceOffsets.empty()) {
        const std::size_t r = subRangeIndex(zq3.membraneCapacitanceRanges, cm);
        offset
            = zq3.pipetteCapacitanceOffsets[std::min(r, zq3.pipetteCapacitanceOffsets.size() - 1)];
    }
    if (areVcCompensationsActivated) {
        pipetteCapacitanceOffset = offset;
    }

    // Every value is checked whichever group is on (a value taken while its
    // group is off would reach the registers once the group is switched
    // on): each against its own limits, and, for the compensations the
    // channel asks for, what its registers code from it.
    bool ok = fitsSet(cm, zq3.membraneCapacitanceParams) && fitsSet(gain, zq3.predictionGainParams)
        && fitsSet(ccc, zq3.ccPipetteCapacitanceParams)
        && valuesWithinTheirControls({uint32_t{U_CpVc}, uint32_t{U_Rs}, uint32_t{U_RsCp}});
    if (enabled(CpType)) {
        ok = ok && fitsSet(cp + offset, zq3.vcPipetteCapacitanceParams);
    }
    const CompensationParams_t& tauLimit = zq3.rsCmRegisterParams;
    if (enabled(CmType)) {
        ok = ok && rs * cm < tauLimit.max + tauLimit.step / 2.0;
    }
    if (enabled(CorrType)) {
        const CompensationParams_t& corr = zq3.rsCorrectionRegisterParams;
        ok = ok
            && pc * rs / zq3.correctionPercentageParams.max < corr.max * 1.001 + corr.step * 0.001;
    }
    if (enabled(PredType)) {
        // The prediction tau is coded from Rs x Cm whether or not the
        // membrane compensation is on, so that product is what it must
        // hold.
        const CompensationParams_t& tau = zq3.predictionTauParams;
        ok = ok && rs * cm / gain < tau.max + tau.step / 2.0;
    }
    if (!ok) {
        // A refused value leaves the limits the user is shown as they were.
        return false;
    }
    if (!areVcCompensationsActivated) {
        return true;
    }

    // A zero access resistance or percentage divides by the control's step.
    CompensationControl_t& cpControl = compensationControls[U_CpVc][c];
    CompensationControl_t& cmControl = compensationControls[U_Cm][c];
    CompensationControl_t& rsControl = compensationControls[U_Rs][c];
    CompensationControl_t& pcControl = compensationControls[U_RsCp][c];
    const std::vector<CompensationControl_t>& predictions = compensationControls[UserParamRsPred];
    const CompensationControl_t prediction
        = c < predictions.size() ? predictions[c] : CompensationControl_t();
    const double a = std::fmax(rs, rsControl.step);
    const double b = std::fmax(pc, pcControl.step);
    const double f = std::fmax(prediction.value, prediction.step);
    const double tauMax = zq3.rsCmRegisterParams.max;
    const double corrTimesScale
        = zq3.correctionPercentageParams.max * zq3.rsCorrectionRegisterParams.max;
    const double largest = std::numeric_limits<double>::max();
    const double predictionMax = zq3.predictionTauParams.max;
    const double l1 = enabled(PredType) ? gain * predictionMax / (f * a) : largest;
    const double l2 = enabled(PredType) ? gain * predictionMax / (cm * f) : largest;
    cpControl.compensableMax = std::fmax(0.0, zq3.vcPipetteCapacitanceParams.max - offset);
    cmControl.compensableMax
        = std::fmin(std::fmin(zq3.membraneCapacitanceParams.max, tauMax / a), l1);
    rsControl.compensableMax
        = std::fmin(std::fmin(std::fmin(rsControl.max, tauMax / cm), corrTimesScale / b), l2);
    pcControl.compensableMax = std::fmin(pcControl.max, corrTimesScale / a);
    return true;
}

bool TravikZq3Device::fillCompensationRegisters(std::vector<uint16_t>& payload)
{
    const uint16_t c = selectedChannelIdx;
    if (payload.size() < 2 * RegistersNum) {
        payload.resize(2 * RegistersNum, 0);
    }
    const bool vc = areVcCompensationsActivated;
    const bool cc = areCcCompensationsActivated;
    const double cp = value(U_CpVc);
    const double cm = value(U_Cm);
    const double rs = value(U_Rs);
    const double pc = value(U_RsCp);
    const double gain = value(U_RsPg);
    const double ccc = value(U_CpCc);
    const CompensationParams_t& corr = zq3.rsCorrectionRegisterParams;
    const CompensationParams_t& gains = zq3.predictionGainParams;
    const CompensationParams_t& tau = zq3.predictionTauParams;
    const double corrected = std::fmax(corr.min, pc / zq3.correctionPercentageParams.max * rs);
    // Rs x Cm at or below the prediction tau's minimum gives count 0; above
    // it the count is held within the register's 8 bits.
    const double rsCm = rs * cm;
    const uint16_t predictionCount = rsCm <= tau.min
        ? 0
        : heldCount(((rsCm - tau.min) / gain) / tau.step, PredictionTauCountMax);

    const uint32_t base = uint32_t{c} * channelRegistersStride + compensationRegisterBase;
    std::array<uint16_t, RegistersNum> values{};
    if (vc) {
        values[0] = enabled(CpType) ? pipetteCapacitanceCode(cp + pipetteCapacitanceOffset) : 0;
    } else if (cc) {
        values[0] = enabled(CcCpType) ? pipetteCapacitanceCode(ccc) : 0;
    }
    values[1] = vc && enabled(CmType) ? membraneCapacitanceCode(cm) : 0;
    values[2] = vc && enabled(CmType) ? rsCmCode(rsCm) : 0;
    // The correction and gain counts are held within the count of their
    // set's maximum, which every value the checks pass stays within.
    values[3] = vc && enabled(CorrType)
        ? heldCount((corrected - corr.min) / corr.step, countOfMaximum(corr))
        : 0;
    values[4] = vc && enabled(PredType)
        ? heldCount((gain - gains.min) / gains.step, countOfMaximum(gains))
        : 0;
    values[5] = vc && enabled(PredType) ? predictionCount : 0;

    for (std::size_t k = 0; k < RegistersNum; ++k) {
        payload[2 * k] = static_cast<uint16_t>(base + k);
        payload[2 * k + 1] = values[k];
    }
    if (!vc && !cc) {
        // No group writes the pipette register.
        payload[0] = 0;
        payload[1] = 0;
        return false;
    }
    bool changed = false;
    for (std::size_t k = 0; k < RegistersNum; ++k) {
        const std::size_t cache = k == 0 && !vc ? CcPipetteCache : k;
        changed = changed || c >= zq3SentRegisters[cache].size()
            || zq3SentRegisters[cache][c] != values[k];
    }
    return changed;
}

ErrorCodes_t TravikZq3Device::storeCompensationRegisters(std::vector<uint16_t>& payload)
{
    const uint16_t c = selectedChannelIdx;
    if (payload.size() < 2 * RegistersNum) {
        return Success;
    }
    const auto keep = [&](std::size_t cache, uint16_t v) {
        if (c < zq3SentRegisters[cache].size()) {
            zq3SentRegisters[cache][c] = v;
        }
    };
    if (areVcCompensationsActivated || areCcCompensationsActivated) {
        // One register holds both pipette values.
        keep(0, payload[1]);
        keep(CcPipetteCache, payload[1]);
    }
    for (std::size_t k = MembraneCache; k < RegistersNum; ++k) {
        keep(k, payload[2 * k + 1]);
    }
    return Success;
}

void TravikZq3Device::setZq3FeaturesProtocolsAndLink(
    TravikModelRecord_t& r, double liquidJunctionResolution)
{
    // ---- features and the reported offset
    r.voltageHoldTunerImplemented = true;
    r.currentHoldTunerImplemented = true;
    r.vcCurrentOffsetImplemented = true;
    r.ccVoltageOffsetImplemented = true;
    r.readoutOffsetZeroCode = 32768.0;
    r.liquidJunctionResolution = liquidJunctionResolution;

    // ---- protocols and output triggers
    r.protocolMaxItemsNum = 15;
    r.voltageProtocolStepImplemented = true;
    r.voltageProtocolRampImplemented = true;
    r.currentProtocolStepImplemented = true;
    r.currentProtocolRampImplemented = true;
    r.protocolTimeRange = {-214748364.8, 214748364.70000002, 0.1, PrefixMilli, "s"};
    r.positiveProtocolTimeRange = {0.0, 214748364.70000002, 0.1, PrefixMilli, "s"};
    r.maxOutputTriggerEventsNum = 21;
    r.outputTriggersNum = 1;
    r.repetitiveTriggersAvailable = false;

    // ---- link
    r.maxRxPayloadWords = 122;
    r.maxTxPayloadWords = 26;
    r.hwResetPulseMs = 20;
}
