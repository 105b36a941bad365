// The compensations, reader and stimulus switches and the reset sequence of
// the 384-channel patch-clamp models.
#include "devicelib/fpga/models/TavuHarvelFamily.h"

#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/ClampingModality.h"
#include "devicelib/core/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <utility>

namespace {

// Indexes of the device-domain values.
enum DeviceParam_t : std::size_t {
    // These positions index the vectors that compensationsToDevice returns and
    // compensationsFromDevice reads; DeviceParamsNum is the shortest vector the way back accepts.
    DevPipetteCap = 0,
    DevMembraneCap = 1,
    DevMembraneTau = 2,
    DevRsCorrection = 3,
    DevPredictionGain = 4,
    DevPredictionTau = 5,
    DeviceParamsNum = 6
};

// The user parameters these models offer, in the order they are set up.
constexpr CompensationUserParams_t UserParams[] = {U_CpVc, U_Cm, U_Rs, U_RsCp, U_RsPg, U_CpCc};
// The compensation types of the voltage-clamp group, in the order the group
// switch encodes them, and every type these models switch.
constexpr CompensationTypes_t VcTypes[] = {CompCfast, CompCslowRs, CompRsCp, CompRsPg};
// CompCcCfast is the one entry here that hangs on the current-clamp group switch instead of the
// voltage-clamp one.
constexpr CompensationTypes_t SwitchedTypes[]
    = {CompCfast, CompCslowRs, CompRsCp, CompRsPg, CompCcCfast};

constexpr double Infinity = std::numeric_limits<double>::infinity();

// The smallest and the largest of a list of candidates. A candidate that
// does not apply is left out of a smallest (it counts as +infinity) and
// counts as 0 in a largest.
double smallest(std::initializer_list<double> candidates)
{
    // Starting at +infinity means that a list in which no candidate applies gives +infinity, which
    // is no limit at all.
    double result = Infinity;
    for (double c : candidates) {
        // A NaN candidate is skipped: the comparison inside std::min is false for it, so the first
        // argument is kept.
        result = std::min(result, c);
    }
    return result;
}

double largest(std::initializer_list<double> candidates)
{
    // Starts below every number, so a list of only negative candidates still gives its true
    // largest value and not 0.
    double result = -Infinity;
    for (double c : candidates) {
        result = std::max(result, c);
    }
    return result;
}

// The descriptor of a parameter whose values span the ranges from first to
// last, with the step, decimals, prefix and unit of the first.
CompensationControl_t describeRanges(
    const RangedMeasurement_t& first, const RangedMeasurement_t& last, const char* name)
{
    CompensationControl_t control;
    control.implemented = true;
    // Taking the minimum from first and the maximum from last relies on the ranges being listed in
    // ascending order and in the same prefix, because no value is converted here.
    control.min = first.min;
    control.max = last.max;
    // The compensable limits start as the full span; updateCompensableRangesHeld narrows them per
    // channel later.
    control.compensableMin = control.min;
    control.compensableMax = control.max;
    control.step = first.step;
    // Counts both ends: 0 to 10 in steps of 0.5 gives 20 + 1 = 21 values. Rounding removes the
    // residue of the floating-point division.
    control.steps = std::round((control.max - control.min) / control.step + 1.0);
    control.decimals = first.decimals();
    control.value = first.min;
    control.prefix = first.prefix;
    control.unit = first.unit;
    control.name = name;
    return control;
}

} // namespace

TavuHarvelFamily::TavuHarvelFamily(std::string deviceId)
    : TavuOpalKellyDevice(std::move(deviceId))
{ }

TavuHarvelFamily::~TavuHarvelFamily()
{
    // No device thread may run while this part goes.
    deinitialize();
}

// ---- reader and stimulus switches ---------------------------------------------------

ErrorCodes_t TavuHarvelFamily::turnVcCurrentReaderOnHeld(bool on, bool apply)
{
    if (on) {
        // The calls up to the gain update get apply = false and the offset update gets the
        // caller's flag, so that the switch, the modality and the calibration go out together.
        turnVcCurrentReaderOnOffHeld(
            allChannelIndexes, std::vector<bool>(allChannelIndexes.size(), true), false);
        setChannelsClampingModalityHeld(allChannelIndexes,
            std::vector<ClampingModality_t>(allChannelIndexes.size(), VoltageClamp), false);
        updateCalibValues(CalibVcCurrentGain, allChannelIndexes, false);
        updateCalibValues(CalibVcCurrentOffset, allChannelIndexes, apply);
        updateFiltersForSamplingRateHeld();
    } else {
        // Switching off leaves modality, calibration and filters as they are, so this single call
        // carries the caller's apply itself.
        turnVcCurrentReaderOnOffHeld(
            allChannelIndexes, std::vector<bool>(allChannelIndexes.size(), false), apply);
    }
    // The link status is of interest only when the words were to be sent; a change that is merely
    // staged reports Success.
    return apply ? linkStatus() : Success;
}

ErrorCodes_t TavuHarvelFamily::turnCcVoltageReaderOnHeld(bool on, bool apply)
{
    if (on) {
        turnCcVoltageReaderOnOffHeld(
            allChannelIndexes, std::vector<bool>(allChannelIndexes.size(), true), false);
        // Both readers set the modality of all channels when they are switched on, so the reader
        // turned on last decides it.
        setChannelsClampingModalityHeld(allChannelIndexes,
            std::vector<ClampingModality_t>(allChannelIndexes.size(), CurrentClamp), false);
        updateCalibValues(CalibCcVoltageGain, allChannelIndexes, false);
        updateCalibValues(CalibCcVoltageOffset, allChannelIndexes, apply);
        updateFiltersForSamplingRateHeld();
    } else {
        turnCcVoltageReaderOnOffHeld(
            allChannelIndexes, std::vector<bool>(allChannelIndexes.size(), false), apply);
    }
    return apply ? linkStatus() : Success;
}

ErrorCodes_t TavuHarvelFamily::turnCcCurrentStimulusOnHeld(bool on, bool apply)
{
    if (on) {
        // Unlike the readers, the stimulus switch leaves the clamping modality and the filters
        // alone; only its own calibration follows.
        turnCcCurrentStimulusOnOffHeld(
            allChannelIndexes, std::vector<bool>(allChannelIndexes.size(), true), false);
        updateCalibValues(CalibCcCurrentGain, allChannelIndexes, false);
        updateCalibValues(CalibCcCurrentOffset, allChannelIndexes, apply);
    } else {
        turnCcCurrentStimulusOnOffHeld(
            allChannelIndexes, std::vector<bool>(allChannelIndexes.size(), false), apply);
    }
    return apply ? linkStatus() : Success;
}

ErrorCodes_t TavuHarvelFamily::turnVcVoltageStimulusOnHeld(bool on, bool apply)
{
    if (!on) {
        // The voltage-clamp stimulus has no switch of its own.
        return Success;
    }
    // Switching on comes down to writing the gain and offset calibration again, with the offset
    // call carrying apply for both.
    updateCalibValues(CalibVcVoltageGain, allChannelIndexes, false);
    updateCalibValues(CalibVcVoltageOffset, allChannelIndexes, apply);
    return apply ? linkStatus() : Success;
}

// ---- compensation switches ----------------------------------------------------------

bool TavuHarvelFamily::enableTarget(CompensationTypes_t type, EnableTarget_t& target)
{
    // Ties a compensation type to its enable coders, its group switch and its ChannelModel setter,
    // so that callers treat each type alike. For a type without a case, target stays untouched and
    // the result is false.
    switch (type) {
    case CompCfast:
        target = {&coders.record().pipetteCapEnCompensationCoders, areVcCompensationsActivated,
            &ChannelModel::setCompensatingCfast};
        return true;
    case CompCslowRs:
        target = {&coders.record().membraneCapEnCompensationCoders, areVcCompensationsActivated,
            &ChannelModel::setCompensatingCslowRs};
        return true;
    case CompRsCp:
        target = {&coders.record().rsCorrEnCompensationCoders, areVcCompensationsActivated,
            &ChannelModel::setCompensatingRsCp};
        return true;
    case CompRsPg:
        target = {&coders.record().rsPredEnCompensationCoders, areVcCompensationsActivated,
            &ChannelModel::setCompensatingRsPg};
        return true;
    case CompCcCfast:
        target = {&coders.record().pipetteCapCcEnCompensationCoders, areCcCompensationsActivated,
            &ChannelModel::setCompensatingCcCfast};
        return true;
    default:
        return false;
    }
}

bool TavuHarvelFamily::compensationOn(uint16_t channelIdx, CompensationTypes_t type) const
{
    // The type indexes compensationsEnableFlags below, so it has to be checked first.
    if (type >= CompensationTypesNum) {
        return false;
    }
    const std::vector<bool>& flags = compensationsEnableFlags[type];
    const bool groupOn
        = type == CompCcCfast ? areCcCompensationsActivated : areVcCompensationsActivated;
    // A compensation is in effect only when both its group and the channel's own flag are on. A
    // flag vector that is still too short for the channel counts as off.
    return groupOn && channelIdx < flags.size() && flags[channelIdx];
}

ErrorCodes_t TavuHarvelFamily::enableCompensation(std::vector<uint16_t> channelIndexes,
    CompensationTypes_t type, std::vector<bool> onValues, bool apply)
{
    const CommandLock command(commandMutex);
    EnableTarget_t target;
    // A type can be known here and still have no coders on a given model; both cases are reported
    // as not implemented.
    if (!enableTarget(type, target) || target.coders->empty()) {
        return ErrorFeatureNotImplemented;
    }
    // The checks come before the first write, so a refused call leaves flags, words and channel
    // models as they were.
    if (checkIndexes(channelIndexes, currentChannelsNum, onValues.size()) != Success
        || !codersCover(*target.coders, channelIndexes)) {
        return ErrorValueOutOfRange;
    }
    // While the group is off, single channels cannot be switched, not even to prepare a flag for
    // later.
    if (!target.groupOn) {
        return ErrorCompensationNotAvailable;
    }
    std::vector<bool>& flags = compensationsEnableFlags[type];
    // Growing the vector keeps the flags already set and adds the missing channels as off.
    if (flags.size() < currentChannelsNum) {
        flags.resize(currentChannelsNum, false);
    }
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t ch = channelIndexes[i];
        const bool on = onValues[i];
        flags[ch] = on;
        // The group is known to be on at this point, so the requested flag can be encoded directly
        // without asking compensationOn.
        encodeBool((*target.coders)[ch], on ? 1u : 0u);
        ChannelModel* model = channelModelAt(ch);
        // A channel without a model still gets its flag and its enable bit; only the mirrored
        // state is skipped.
        if (model != nullptr) {
            (model->*target.mirror)(on);
        }
        if (type == CompRsCp) {
            // The liquid-junction voltage of a channel carries its
            // access-resistance calibration while the correction is on.
            updateLiquidJunctionVoltageHeld(ch, false);
        }
    }
    return queueIfApplied(apply);
}

ErrorCodes_t TavuHarvelFamily::enableVcCompensationsHeld(bool on, bool apply)
{
    // Has to be set before the loop, because compensationOn reads it. The channel flags are not
    // changed: a channel whose CompCfast flag is on is encoded as 0 when the group goes off and as
    // 1 again when it comes back.
    areVcCompensationsActivated = on;
    for (uint16_t ch = 0; ch < currentChannelsNum; ++ch) {
        for (CompensationTypes_t type : VcTypes) {
            EnableTarget_t target;
            // The result needs no check, since each entry of VcTypes has a case in enableTarget.
            enableTarget(type, target);
            const BoolCoder* coder = coderAt(*target.coders, ch);
            if (coder != nullptr) {
                encodeBool(coder, compensationOn(ch, type) ? 1u : 0u);
            }
        }
        // The group switch can turn the Rs correction on or off for a channel without touching its
        // flag, so the liquid-junction voltage has to be worked out again here too.
        updateLiquidJunctionVoltageHeld(ch, false);
    }
    return queueIfApplied(apply);
}

ErrorCodes_t TavuHarvelFamily::enableCcCompensationsHeld(bool on, bool apply)
{
    // Works like the voltage-clamp group switch with a single type. The liquid-junction voltage is
    // left alone, because CompRsCp does not depend on this group.
    areCcCompensationsActivated = on;
    for (uint16_t ch = 0; ch < currentChannelsNum; ++ch) {
        const BoolCoder* coder = coderAt(coders.record().pipetteCapCcEnCompensationCoders, ch);
        if (coder != nullptr) {
            encodeBool(coder, compensationOn(ch, CompCcCfast) ? 1u : 0u);
        }
    }
    return queueIfApplied(apply);
}

ErrorCodes_t TavuHarvelFamily::getCompensationEnables(
    std::vector<uint16_t> channelIndexes, CompensationTypes_t type, std::vector<bool>& onValues)
{
    const CommandLock command(commandMutex);
    EnableTarget_t target;
    if (!enableTarget(type, target) || target.coders->empty()) {
        return ErrorFeatureNotImplemented;
    }
    // There is no second list to match in length, so the index list's own size is passed as the
    // expected count.
    if (checkIndexes(channelIndexes, currentChannelsNum, channelIndexes.size()) != Success) {
        return ErrorValueOutOfRange;
    }
    onValues.assign(channelIndexes.size(), false);
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        // Reports the state in effect, not the stored flag: a channel whose flag is on reads false
        // while its group is off.
        onValues[i] = compensationOn(channelIndexes[i], type);
    }
    return Success;
}

// ---- compensation options -------------------------------------------------------------

ErrorCodes_t TavuHarvelFamily::setCompensationOptions(std::vector<uint16_t> channelIndexes,
    CompensationTypes_t type, std::vector<uint16_t> optionIdxs, bool apply)
{
    const CommandLock command(commandMutex);
    if (type != CompRsCp || coders.record().rsCorrBwCompensationCoders.empty()) {
        return ErrorFeatureNotImplemented;
    }
    if (checkIndexes(channelIndexes, currentChannelsNum, optionIdxs.size()) != Success
        || !codersCover(coders.record().rsCorrBwCompensationCoders, channelIndexes)) {
        return ErrorValueOutOfRange;
    }
    // All options are checked before the first is stored, so one bad index refuses the whole call.
    // With four bandwidths, 0 to 3 are accepted.
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        if (optionIdxs[i] >= rsCorrBwArray.size()) {
            return ErrorValueOutOfRange;
        }
    }
    // Channels that have no selection yet receive the default bandwidth, while earlier selections
    // are kept.
    if (selectedRsCorrBws.size() < currentChannelsNum) {
        selectedRsCorrBws.resize(currentChannelsNum, defaultRsCorrBwIdx);
    }
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t ch = channelIndexes[i];
        selectedRsCorrBws[ch] = optionIdxs[i];
        // The field takes the option index itself as its code, so encodeBool is given a number
        // here and not just 0 or 1.
        encodeBool(coders.record().rsCorrBwCompensationCoders[ch], optionIdxs[i]);
    }
    return queueIfApplied(apply);
}

ErrorCodes_t TavuHarvelFamily::getCompensationOptions(
    CompensationTypes_t type, std::vector<std::string>& options)
{
    const CommandLock command(commandMutex);
    if (type != CompRsCp || rsCorrBwArray.empty()) {
        return ErrorFeatureNotImplemented;
    }
    // The list has one entry per bandwidth whatever texts exist; an entry without a text stays an
    // empty string.
    options.assign(rsCorrBwArray.size(), std::string());
    if (CompRsCp < compensationOptionStrings.size()) {
        const std::vector<std::string>& texts = compensationOptionStrings[CompRsCp];
        // Copying the smaller of the two counts keeps the copy inside both vectors.
        std::copy_n(texts.begin(), std::min(texts.size(), options.size()), options.begin());
    }
    return Success;
}

// ---- descriptors ----------------------------------------------------------------------

ErrorCodes_t TavuHarvelFamily::getCompensationControl(
    CompensationUserParams_t parameter, CompensationControl_t& control)
{
    const CommandLock command(commandMutex);
    switch (parameter) {
    case U_CpVc:
    case U_CpCc:
        // Voltage and current clamp share the same pipette ranges and differ only in the name, so
        // one check serves both. It also protects front() and back(), which must not be called on
        // an empty vector.
        if (pipetteCapacitanceRanges.empty()) {
            return ErrorFeatureNotImplemented;
        }
        control = describeRanges(pipetteCapacitanceRanges.front(), pipetteCapacitanceRanges.back(),
            parameter == U_CpVc ? "Pipette Capacitance (VC)" : "Pipette Capacitance (CC)");
        return Success;
    case U_Cm:
        if (membraneCapacitanceRanges.empty()) {
            return ErrorFeatureNotImplemented;
        }
        control = describeRanges(membraneCapacitanceRanges.front(),
            membraneCapacitanceRanges.back(), "Membrane Capacitance");
        return Success;
    case U_Rs:
        // A parameter with a single range passes it as both first and last.
        control = describeRanges(rsCorrValueRange, rsCorrValueRange, "Access Resistance");
        return Success;
    case U_RsPg:
        control = describeRanges(rsPredGainRange, rsPredGainRange, "Prediction Gain");
        return Success;
    case U_RsCp: {
        // The percentage has no range in the record, so its descriptor is written out: 1 to 100 in
        // steps of 1 makes 100 values.
        CompensationControl_t fixed;
        fixed.implemented = true;
        fixed.min = 1.0;
        fixed.max = 100.0;
        fixed.compensableMin = 1.0;
        fixed.compensableMax = 100.0;
        fixed.step = 1.0;
        fixed.steps = 100.0;
        fixed.decimals = 1;
        fixed.value = 1.0;
        fixed.prefix = PrefixNone;
        fixed.unit = "%";
        fixed.name = "Correction Percentage";
        control = fixed;
        return Success;
    }
    default:
        return ErrorFeatureNotImplemented;
    }
}

// ---- the two value domains ---------------------------------------------------------------

MultiRangeCoder::MultiRangeConfig_t TavuHarvelFamily::membraneConfig(uint16_t channelIdx) const
{
    MultiRangeCoder::MultiRangeConfig_t config;
    const MultiRangeCoder* coder
        = coderAt(coders.record().membraneCapValCompensationMultiCoders, channelIdx);
    // Without a coder for the channel the configuration stays as constructed.
    if (coder != nullptr) {
        coder->getConfig(config);
    }
    return config;
}

double TavuHarvelFamily::selectCslowRange(
    double membraneCapacitance, bool enabled, MultiRangeCoder::MultiRangeConfig_t config)
{
    // In current clamp the membrane range adds nothing to the pipette capacitance, whether or not
    // the compensation is enabled.
    if (selectedClampingModality == CurrentClamp) {
        return 0.0;
    }
    if (selectedClampingModality == VoltageClamp && !enabled) {
        return 0.0;
    }
    // Voltage clamp with the membrane compensation on, or no modality yet:
    // the base of the range below whose threshold the capacitance lies.
    std::size_t range = 0;
    // A capacitance equal to a threshold belongs to the range above it. With thresholds 10 and
    // 100, 9.9 gives range 0, 10 gives range 1 and 500 gives range 2. The search ends after the
    // last threshold, so there can be one more range than thresholds.
    while (range < config.thresholds.size() && !(membraneCapacitance < config.thresholds[range])) {
        ++range;
    }
    if (membraneCapacitanceBases.empty()) {
        return 0.0;
    }
    // When there are fewer bases than ranges, the last base serves the remaining ones.
    return membraneCapacitanceBases[std::min(range, membraneCapacitanceBases.size() - 1)];
}

std::vector<double> TavuHarvelFamily::compensationsToDevice(
    uint16_t channelIdx, std::vector<double> u)
{
    // Takes the lock and forwards. Methods ending in Held do not lock, so they call
    // compensationsToDeviceHeld directly.
    const CommandLock command(commandMutex);
    return compensationsToDeviceHeld(channelIdx, u);
}

std::vector<double> TavuHarvelFamily::compensationsToDeviceHeld(
    uint16_t channelIdx, const std::vector<double>& u)
{
    // An empty result is the failure signal; setCompensationValuesHeld recognises it by its size.
    if (u.size() < CompensationUserParamsNum) {
        return std::vector<double>();
    }
    const double base = selectCslowRange(
        u[U_Cm], compensationOn(channelIdx, CompCslowRs), membraneConfig(channelIdx));
    std::vector<double> d(DeviceParamsNum, 0.0);
    // The device value in voltage clamp includes the base of the membrane range: a pipette
    // capacitance of 5 with a base of 2 becomes 7. In any other modality the current-clamp value
    // is used without a base.
    d[DevPipetteCap] = selectedClampingModality == VoltageClamp ? u[U_CpVc] + base : u[U_CpCc];
    d[DevMembraneCap] = u[U_Cm];
    // With Rs 10, Cm 20, a percentage of 50 and a gain of 3, the time constant is 10 * 20 = 200,
    // the corrected resistance 10 * 50 * 0.01 = 5 and the prediction time constant 200 / (3 + 1) =
    // 50. No prefixes are converted, so the ranges must fit these products.
    d[DevMembraneTau] = u[U_Rs] * u[U_Cm];
    d[DevRsCorrection] = u[U_Rs] * u[U_RsCp] * 0.01;
    d[DevPredictionGain] = u[U_RsPg];
    d[DevPredictionTau] = u[U_Rs] * u[U_Cm] / (u[U_RsPg] + 1.0);
    return d;
}

std::vector<double> TavuHarvelFamily::compensationsFromDevice(
    uint16_t channelIdx, std::vector<double> d, double cpVcFallback, double cpCcFallback)
{
    const CommandLock command(commandMutex);
    return compensationsFromDeviceHeld(channelIdx, d, cpVcFallback, cpCcFallback);
}

std::vector<double> TavuHarvelFamily::compensationsFromDeviceHeld(
    uint16_t channelIdx, const std::vector<double>& d, double cpVcFallback, double cpCcFallback)
{
    if (d.size() < DeviceParamsNum) {
        return std::vector<double>();
    }
    // The base is chosen from the membrane capacitance in the device vector, so after an encode it
    // follows the value the coder returned and not the one requested.
    const double base = selectCslowRange(
        d[DevMembraneCap], compensationOn(channelIdx, CompCslowRs), membraneConfig(channelIdx));
    std::vector<double> r(CompensationUserParamsNum, 0.0);
    // The device vector has one slot for the pipette capacitance, so only the active mode's value
    // can be recovered from it. The other mode's value comes from the caller's fallback and
    // survives the round trip.
    if (selectedClampingModality == VoltageClamp) {
        r[U_CpVc] = d[DevPipetteCap] - base;
        r[U_CpCc] = cpCcFallback;
    } else {
        r[U_CpVc] = cpVcFallback;
        r[U_CpCc] = d[DevPipetteCap];
    }
    r[U_Cm] = d[DevMembraneCap];
    // The resistance must come before the percentage, which divides by it. Continuing the numbers
    // above: 200 / 20 = 10, then 5 / 10 * 100 = 50.
    r[U_Rs] = d[DevMembraneTau] / d[DevMembraneCap];
    r[U_RsCp] = d[DevRsCorrection] / r[U_Rs] * 100.0;
    // The gain is derived from the ratio of the two time constants, 200 / 50 - 1 = 3, and not read
    // from its own slot.
    r[U_RsPg] = d[DevMembraneTau] / d[DevPredictionTau] - 1.0;
    return r;
}

ErrorCodes_t TavuHarvelFamily::updateCompensableRanges(
    uint16_t channelIdx, std::vector<double> d, std::vector<double> u)
{
    const CommandLock command(commandMutex);
    return updateCompensableRangesHeld(channelIdx, d, u);
}

ErrorCodes_t TavuHarvelFamily::updateCompensableRangesHeld(
    uint16_t channelIdx, const std::vector<double>& d, const std::vector<double>& u)
{
    // Checked for each parameter before anything is written, since limit() below indexes these
    // vectors without a check.
    for (CompensationUserParams_t p : UserParams) {
        if (channelIdx >= compensationControls[p].size()) {
            return ErrorValueOutOfRange;
        }
    }
    // Of the device vector only the membrane capacitance is read, so a shorter one is enough here;
    // the user vector must be complete.
    if (u.size() < CompensationUserParamsNum || d.size() <= DevMembraneCap
        || pipetteCapacitanceRanges.empty() || membraneCapacitanceRanges.empty()
        || membraneCapTauRanges.empty()) {
        return ErrorValueOutOfRange;
    }
    const RangedMeasurement_t& firstCp = pipetteCapacitanceRanges.front();
    const RangedMeasurement_t& lastCp = pipetteCapacitanceRanges.back();
    const RangedMeasurement_t& firstCm = membraneCapacitanceRanges.front();
    const RangedMeasurement_t& lastCm = membraneCapacitanceRanges.back();
    const RangedMeasurement_t& firstTau = membraneCapTauRanges.front();
    const RangedMeasurement_t& lastTau = membraneCapTauRanges.back();
    // Only compensations in effect restrict the others. One that is off puts +infinity into a
    // smallest() or 0 into a largest(), so it does not count.
    const bool cfast = compensationOn(channelIdx, CompCfast);
    const bool cslow = compensationOn(channelIdx, CompCslowRs);
    const bool rsCorrection = compensationOn(channelIdx, CompRsCp);
    const bool rsPrediction = compensationOn(channelIdx, CompRsPg);

    const double offset = selectCslowRange(d[DevMembraneCap], cslow, membraneConfig(channelIdx));
    // Changes only the compensable limits and the step of this channel's control; the full span
    // and the other descriptor fields stay as they were set up.
    const auto limit = [&](CompensationUserParams_t p, double min, double max, double step) {
        CompensationControl_t& control = compensationControls[p][channelIdx];
        control.compensableMin = min;
        control.compensableMax = max;
        control.step = step;
    };

    // Pipette capacitance in voltage clamp: the injection adds the base of
    // the membrane range in use.
    limit(U_CpVc, largest({firstCp.min - offset, 0.0}), lastCp.max - offset, firstCp.step);

    // Membrane capacitance: the time constant's range at this access
    // resistance, the pipette injection's room and the prediction's range.
    double cfastBound = lastTau.max / u[U_Rs];
    const bool pipetteBound = cfast && pipetteFollowsMembrane();
    if (pipetteBound) {
        for (double base : membraneCapacitanceBases) {
            if (u[U_CpVc] + base <= lastCp.max) {
                cfastBound = u[U_CpVc] + base;
            }
        }
    }
    // The time constant is Rs * Cm, so its largest value divided by Rs bounds Cm: 500 / 10 = 50.
    // The prediction's time constant is Rs * Cm / (gain + 1), so with a gain of 3 and a largest
    // value of 100 it allows (3 + 1) * 100 / 10 = 40, and the smaller bound wins.
    const double cmMax
        = smallest({lastCm.max, lastTau.max / u[U_Rs], pipetteBound ? cfastBound : Infinity,
            rsPrediction ? (u[U_RsPg] + 1.0) * rsPredTauRange.max / u[U_Rs] : Infinity});
    // The same relations with the lower ends of the ranges, where the largest bound wins.
    const double cmMin = largest({firstCm.min, firstTau.min / u[U_Rs],
        rsPrediction ? (u[U_RsPg] + 1.0) * rsPredTauRange.min / u[U_Rs] : 0.0});
    limit(U_Cm, cmMin, cmMax, firstCm.step);

    // Access resistance: the time constant's range at this membrane
    // capacitance, the correction's and the prediction's ranges.
    const double rsMax = smallest({cslow ? lastTau.max / u[U_Cm] : lastTau.max / cmMin,
        rsCorrection ? rsCorrValueRange.max / u[U_RsCp] * 100.0 : Infinity,
        rsPrediction ? (u[U_RsPg] + 1.0) * rsPredTauRange.max / u[U_Cm] : Infinity});
    const double rsMin = largest({cslow ? firstTau.min / u[U_Cm] : firstTau.min / cmMax,
        rsCorrection ? rsCorrValueRange.min / u[U_RsCp] * 100.0 : 0.0,
        rsPrediction ? (u[U_RsPg] + 1.0) * rsPredTauRange.min / u[U_Cm] : 0.0});
    limit(U_Rs, rsMin, rsMax, 0.1);

    // The corrected resistance must stay within its range: with a maximum of 25, an Rs of 50
    // allows 50 %, while an Rs of 10 would allow 250 % and is held at 100 %.
    limit(U_RsCp, 0.0, smallest({rsCorrValueRange.max / u[U_Rs] * 100.0, 100.0}), 1.0);

    // The prediction time constant solved for the gain: with Rs * Cm = 200 and time constants from
    // 10 to 100, the gain may run from 200 / 100 - 1 = 1 to 200 / 10 - 1 = 19, cut further by the
    // gain's own range. The longest time constant therefore sets the lower limit.
    limit(U_RsPg, largest({rsPredGainRange.min, u[U_Rs] * u[U_Cm] / rsPredTauRange.max - 1.0}),
        smallest({rsPredGainRange.max, u[U_Rs] * u[U_Cm] / rsPredTauRange.min - 1.0}),
        rsPredGainRange.step);

    // No base is added in current clamp, so the full span stays available.
    limit(U_CpCc, firstCp.min, lastCp.max, firstCp.step);
    return Success;
}

// ---- compensation values ---------------------------------------------------------------

ErrorCodes_t TavuHarvelFamily::setCompensationValuesHeld(std::vector<uint16_t> channelIndexes,
    CompensationUserParams_t parameter, std::vector<double> values, bool apply)
{
    if (parameter >= CompensationUserParamsNum) {
        return ErrorValueOutOfRange;
    }
    // The coders a parameter moves.
    std::vector<const std::vector<MultiRangeCoder*>*> multiCoders;
    // The coder lists are gathered first so that each one can be checked before the first value is
    // encoded.
    std::vector<const std::vector<DoubleCoder*>*> doubleCoders;
    switch (parameter) {
    case U_CpVc:
        multiCoders = {&coders.record().pipetteCapValCompensationMultiCoders};
        break;
    case U_Cm:
        multiCoders = {&coders.record().membraneCapValCompensationMultiCoders,
            &coders.record().membraneCapTauValCompensationMultiCoders};
        // A new membrane capacitance can select another base, which changes the pipette value on
        // these models, so the pipette coders are needed as well.
        if (pipetteFollowsMembrane()) {
            multiCoders.push_back(&coders.record().pipetteCapValCompensationMultiCoders);
        }
        break;
    // The resistance enters both the membrane time constant and the corrected resistance, so both
    // fields have to be written.
    case U_Rs:
        multiCoders = {&coders.record().membraneCapTauValCompensationMultiCoders};
        doubleCoders = {&coders.record().rsCorrValCompensationCoders};
        break;
    case U_RsCp:
        doubleCoders = {&coders.record().rsCorrValCompensationCoders};
        break;
    case U_RsPg:
        doubleCoders = {&coders.record().rsPredGainCompensationCoders,
            &coders.record().rsPredTauCompensationCoders};
        break;
    case U_CpCc:
        multiCoders = {&coders.record().pipetteCapCcValCompensationMultiCoders};
        break;
    default:
        break;
    }
    for (const auto* coders : multiCoders) {
        // A list without coders means that the model lacks the feature, which is a different error
        // from a channel that the list does not reach.
        if (coders->empty()) {
            return ErrorFeatureNotImplemented;
        }
    }
    for (const auto* coders : doubleCoders) {
        if (coders->empty()) {
            return ErrorFeatureNotImplemented;
        }
    }
    if (checkIndexes(channelIndexes, currentChannelsNum, values.size()) != Success) {
        return ErrorValueOutOfRange;
    }
    // A value that is not a finite number is no compensation: it would turn
    // every value computed from it into NaN.
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        if (!std::isfinite(values[i])) {
            return ErrorValueOutOfRange;
        }
    }
    for (uint16_t ch : channelIndexes) {
        // Part of the same all-or-nothing check: a channel without a value row or without one of
        // its coders refuses the call before any word changes.
        if (ch >= compValueMatrix.size()
            || compValueMatrix[ch].size() < CompensationUserParamsNum) {
            return ErrorValueOutOfRange;
        }
        for (const auto* coders : multiCoders) {
            if (coderAt(*coders, ch) == nullptr) {
                return ErrorValueOutOfRange;
            }
        }
        for (const auto* coders : doubleCoders) {
            if (coderAt(*coders, ch) == nullptr) {
                return ErrorValueOutOfRange;
            }
        }
    }

    // Every position works on its channel's values as they were before the
    // call, so the last position of a repeated channel decides.
    std::vector<std::vector<double>> working;
    working.reserve(channelIndexes.size());
    for (uint16_t ch : channelIndexes) {
        working.push_back(compValueMatrix[ch]);
    }
    const auto encodeMulti = [this](const std::vector<MultiRangeCoder*>& coders, uint16_t ch,
                                 double value) {
        // Callers put the returned value back into the device vector, so the user values worked
        // out afterwards rest on what encode returned and not on the request.
        return coders[ch]->encode(value, txWords, txModifiedStartingWord, txModifiedEndingWord);
    };
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t ch = channelIndexes[i];
        std::vector<double>& w = working[i];
        w[parameter] = values[i];
        // The whole device vector is computed from the row with the new value in it, but only the
        // entries that this parameter moves are encoded below.
        std::vector<double> d = compensationsToDeviceHeld(ch, w);
        if (d.size() < DeviceParamsNum) {
            continue;
        }
        switch (parameter) {
        case U_CpVc:
            d[DevPipetteCap] = encodeMulti(
                coders.record().pipetteCapValCompensationMultiCoders, ch, d[DevPipetteCap]);
            break;
        case U_Cm:
            // In voltage clamp the pipette entry already contains the base for the new membrane
            // capacitance, because compensationsToDeviceHeld chose it from the updated row.
            if (pipetteFollowsMembrane()) {
                d[DevPipetteCap] = encodeMulti(
                    coders.record().pipetteCapValCompensationMultiCoders, ch, d[DevPipetteCap]);
            }
            d[DevMembraneCap] = encodeMulti(
                coders.record().membraneCapValCompensationMultiCoders, ch, d[DevMembraneCap]);
            d[DevMembraneTau] = encodeMulti(
                coders.record().membraneCapTauValCompensationMultiCoders, ch, d[DevMembraneTau]);
            break;
        case U_Rs:
            d[DevMembraneTau] = encodeMulti(
                coders.record().membraneCapTauValCompensationMultiCoders, ch, d[DevMembraneTau]);
            d[DevRsCorrection]
                = encodeDouble(coders.record().rsCorrValCompensationCoders[ch], d[DevRsCorrection]);
            break;
        case U_RsCp:
            // The percentage changes only the corrected resistance; the membrane time constant
            // does not depend on it.
            d[DevRsCorrection]
                = encodeDouble(coders.record().rsCorrValCompensationCoders[ch], d[DevRsCorrection]);
            break;
        case U_RsPg:
            d[DevPredictionGain] = encodeDouble(
                coders.record().rsPredGainCompensationCoders[ch], d[DevPredictionGain]);
            d[DevPredictionTau] = encodeDouble(
                coders.record().rsPredTauCompensationCoders[ch], d[DevPredictionTau]);
            break;
        case U_CpCc:
            d[DevPipetteCap] = encodeMulti(
                coders.record().pipetteCapCcValCompensationMultiCoders, ch, d[DevPipetteCap]);
            break;
        default:
            break;
        }
        // Converting back makes the stored row agree with the encoded values, so related
        // parameters may shift slightly too. Both pipette values are passed as fallbacks, so the
        // one of the inactive clamp mode is not lost.
        w = compensationsFromDeviceHeld(ch, d, w[U_CpVc], w[U_CpCc]);
        // Needs the row just converted, since each limit depends on the current values of the
        // other parameters.
        updateCompensableRangesHeld(ch, d, w);
        // The next call for this channel starts from this row.
        compValueMatrix[ch] = w;
    }
    return queueIfApplied(apply);
}

// ---- construction ----------------------------------------------------------------------

void TavuHarvelFamily::initialiseCompensationState()
{
    // A parameter without a descriptor on this model gets no controls here; while they are empty,
    // updateCompensableRangesHeld returns ErrorValueOutOfRange.
    for (CompensationUserParams_t p : UserParams) {
        CompensationControl_t control;
        if (getCompensationControl(p, control) == Success) {
            compensationControls[p].assign(currentChannelsNum, control);
        }
    }
    for (CompensationTypes_t type : SwitchedTypes) {
        compensationsEnableFlags[type].assign(currentChannelsNum, false);
    }
    areVcCompensationsActivated = false;
    areCcCompensationsActivated = false;

    // A default list that is too short leaves the remaining parameters at 0, but the row has its
    // full length in any case, as the conversions require.
    std::vector<double> row(CompensationUserParamsNum, 0.0);
    for (CompensationUserParams_t p : UserParams) {
        if (p < defaultUserDomainParams.size()) {
            row[p] = defaultUserDomainParams[p];
        }
    }
    compValueMatrix.assign(currentChannelsNum, row);
    selectedRsCorrBws.assign(currentChannelsNum, defaultRsCorrBwIdx);

    // The option texts of each compensation type; the Rs correction's are
    // its bandwidths.
    compensationOptionStrings.assign(CompensationTypesNum, std::vector<std::string>());
    // The outer vector has just been given one entry per type, so indexing it with CompRsCp is
    // valid.
    for (const Measurement_t& bandwidth : rsCorrBwArray) {
        compensationOptionStrings[CompRsCp].push_back(bandwidth.niceLabel());
    }

    // Comes last because the limits depend on the controls and the enable flags set above. With
    // all compensations off, the first limits follow from the defaults alone.
    for (uint16_t ch = 0; ch < currentChannelsNum; ++ch) {
        const std::vector<double> d = compensationsToDevice(ch, defaultUserDomainParams);
        updateCompensableRanges(ch, d, defaultUserDomainParams);
    }
}

void TavuHarvelFamily::applyModelRecord(const TavuHarvelRecord_t& record)
{
    // The base class takes its part of the record first; the two assignments after it are this
    // family's additions. Without bases, selectCslowRange returns 0.
    TavuOpalKellyDevice::applyModelRecord(record);
    clockRatio = record.clockRatio;
    membraneCapacitanceBases = record.membraneCapacitanceBases;
}

// ---- reset sequence --------------------------------------------------------------------

ErrorCodes_t runHarvelResetSequence(MessageDispatcher& device, int32_t bootWaitSeconds)
{
    // The waits go through the device clock, so they follow whatever clock deviceClock() supplies.
    Clock& clock = deviceClock();
    // A wait of zero or less skips this step and goes straight to the resets.
    if (bootWaitSeconds > 0) {
        // The board boots its FPGA design before it takes the resets.
        clock.sleepFor(std::chrono::seconds(bootWaitSeconds));
    }
    // The firmware reset is raised and released as two separate commands, both applied at once,
    // and gets a second to take effect before the hardware reset starts.
    device.resetFw(true, true);
    device.resetFw(false, true);
    clock.sleepFor(std::chrono::seconds(1));
    // The hardware reset is held for 100 ms before it is released; dropping the wait would shorten
    // the pulse to the time between two commands.
    device.resetHw(true, true);
    clock.sleepFor(std::chrono::milliseconds(100));
    device.resetHw(false, true);
    return Success;
}

ErrorCodes_t TavuHarvelFamily::runResetSequence()
{
    return runHarvelResetSequence(*this, bootWaitSeconds);
}

// ---- capacitance thresholds --------------------------------------------------------------

std::vector<double> midpointThresholds(const std::vector<RangedMeasurement_t>& ranges)
{
    std::vector<double> thresholds;
    // Writing r + 1 < size() avoids size() - 1, which would wrap around for an empty list. No
    // range or a single one gives no thresholds; three ranges give two.
    for (std::size_t r = 0; r + 1 < ranges.size(); ++r) {
        // Where neighbouring ranges overlap, the switch lies in the middle of the overlap: a range
        // ending at 10 and a next one starting at 8 give a threshold of 9.
        thresholds.push_back((ranges[r].max + ranges[r + 1].min) / 2.0);
    }
    return thresholds;
}
