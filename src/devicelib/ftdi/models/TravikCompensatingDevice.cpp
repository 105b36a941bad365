/*
 * Keeps the compensation controls, the prediction gain and the readout corrections in line with
 * the selected channel, option and voltage readout. The model's controls are spread over the
 * channels and their values copied to compValueMatrix; the checks and the compensable limits then
 * work on the selected channel's copies. A readout selection rewrites the tuners' corrections and
 * the readout offset under ljMutex, then recomputes the filter coefficients.
 */
#include "devicelib/ftdi/models/TravikCompensatingDevice.h"

#include <cmath>
#include <mutex>
#include <utility>

namespace {

// The option entry whose option chooses the prediction gain.
constexpr std::size_t PredictionEntry = 5;

} // namespace

// The gains are kept as a pointer, so the array must outlive the device. Null means that options
// do not drive the prediction gain.
TravikCompensatingDevice::TravikCompensatingDevice(std::string deviceId,
    const TravikModelRecord_t& record, int32_t offsetPrefix,
    const std::array<double, 2>* predictionGains)
    : TravikFtdiDevice(std::move(deviceId))
    , readoutOffsetPrefix(offsetPrefix)
    , optionGains(predictionGains)
{
    applyModelRecord(record);
}

// ---- prediction gain ----------------------------------------------------------------

ErrorCodes_t TravikCompensatingDevice::setSelectedChannelOptionHeld(uint16_t optionIdx)
{
    if (optionGains == nullptr) {
        return TravikFtdiDevice::setSelectedChannelOptionHeld(optionIdx);
    }
    const std::size_t optionsNum
        = compensationBooks.tables().compensationOptionNames[PredictionEntry].size();
    if (optionIdx >= optionsNum) {
        // Index 0 can fail only when the entry has no options at all, hence the different answer.
        // With two options, index 2 is out of range.
        return optionIdx == 0 ? ErrorCommandNotImplemented : ErrorValueOutOfRange;
    }
    const ErrorCodes_t result = TravikFtdiDevice::setSelectedChannelOptionHeld(optionIdx);
    // The gain follows the option the amplifier accepted.
    std::vector<CompensationControl_t>& gains = compensationControls[U_RsPg];
    if (result == Success && selectedChannelIdx < gains.size()) {
        // Option 0 takes the first gain and every other option the second. Only the selected
        // channel changes, and a refused option leaves its gain as it was.
        gains[selectedChannelIdx].value = optionIdx == 0 ? (*optionGains)[0] : (*optionGains)[1];
    }
    return result;
}

// Gives all channels the gain that belongs to option 0. Without a gain array the values stay as
// they are.
void TravikCompensatingDevice::startPredictionGains()
{
    if (optionGains == nullptr) {
        return;
    }
    for (CompensationControl_t& gain : compensationControls[U_RsPg]) {
        gain.value = (*optionGains)[0];
    }
}

// ---- controls -------------------------------------------------------------------------

void TravikCompensatingDevice::spreadModelControls()
{
    for (uint32_t p = 0; p < CompensationUserParamsNum; ++p) {
        const CompensationControl_t& model = modelCompensationControls[p];
        // A control that is named but not implemented is spread too. One that is neither leaves
        // the channels' existing list untouched.
        if (model.implemented || !model.name.empty()) {
            compensationControls[p].assign(currentChannelsNum, model);
        }
    }
    storeControlValues();
}

// compValueMatrix must already have a row for each current channel. Channel 0 decides for the
// whole parameter whether it is implemented; otherwise its column keeps the old values.
void TravikCompensatingDevice::storeControlValues()
{
    for (uint32_t p = 0; p < CompensationUserParamsNum; ++p) {
        if (compensationControls[p].empty() || !compensationControls[p][0].implemented) {
            continue;
        }
        for (uint16_t c = 0; c < currentChannelsNum && c < compensationControls[p].size(); ++c) {
            compValueMatrix[c][p] = compensationControls[p][c].value;
        }
    }
}

double TravikCompensatingDevice::controlValue(uint32_t parameter) const
{
    const std::vector<CompensationControl_t>& controls = compensationControls[parameter];
    // Answers 0 when the selected channel has no such control, so a caller cannot tell that from a
    // stored 0.
    return selectedChannelIdx < controls.size() ? controls[selectedChannelIdx].value : 0.0;
}

// A compensation counts as on when both its group's switch and the selected channel's own flag are
// set. CcCpType and BridgeType follow the current-clamp switch, other types the voltage-clamp one.
bool TravikCompensatingDevice::compensationEnabled(uint32_t type) const
{
    const bool groupOn = type == CcCpType || type == BridgeType ? areCcCompensationsActivated
                                                                : areVcCompensationsActivated;
    const std::vector<bool>& flags = compensationsEnableFlags[type];
    return groupOn && selectedChannelIdx < flags.size() && flags[selectedChannelIdx];
}

// ---- range checks -----------------------------------------------------------------------

bool TravikCompensatingDevice::selectedValuesFinite(
    std::initializer_list<uint32_t> parameters) const
{
    const uint16_t c = selectedChannelIdx;
    for (uint32_t p : parameters) {
        // A missing control fails the check like a NaN or infinite value; the size test has to
        // come before the element is read.
        if (c >= compensationControls[p].size()
            || !std::isfinite(compensationControls[p][c].value)) {
            return false;
        }
    }
    return true;
}

bool TravikCompensatingDevice::valuesWithinTheirControls(
    std::initializer_list<uint32_t> parameters) const
{
    const uint16_t c = selectedChannelIdx;
    for (uint32_t p : parameters) {
        if (c >= compensationControls[p].size()) {
            return false;
        }
        // The lowest value the control offers may lie below its minimum
        // (a pipette capacitance that an offset raises into its register).
        const CompensationControl_t& control = compensationControls[p][c];
        // fmin takes the lower of the two bounds and ignores a NaN one. With a min of 1 and a
        // compensableMin of -2, values are accepted from -2, less half a step.
        const double lowest = std::fmin(control.min, control.compensableMin);
        if (!withinHalfStep(control.value, lowest, control.max, control.step)) {
            return false;
        }
    }
    return true;
}

// Rounds to the nearest code and limits it to 0..maxCode. With a maxCode of 255, 2.5 gives 3, and
// 300 or infinity gives 255.
uint16_t TravikCompensatingDevice::roundedCode(double x, uint16_t maxCode)
{
    // Compared before any conversion: a double beyond the integer range
    // must never reach a cast.
    if (!(x > 0.0)) {
        return 0;
    }
    const double code = std::round(x);
    return code >= maxCode ? maxCode : static_cast<uint16_t>(code);
}

bool TravikCompensatingDevice::gainUsable(double gain)
{
    // The finite test is needed for infinity, which would pass the comparison with zero.
    return std::isfinite(gain) && gain > 0.0;
}

// Both ends are exclusive: limits 0 and 10 with a step of 0.5 accept values between -0.25 and
// 10.25. Rounding noise at a limit is thus tolerated, and NaN is refused.
bool TravikCompensatingDevice::withinHalfStep(double x, double min, double max, double step)
{
    return x > min - step / 2.0 && x < max + step / 2.0;
}

bool TravikCompensatingDevice::withinCorrectionLimits(double x, double min, double max)
{
    return x > 0.999 * min - 0.001 * max && x < 1.001 * max + 0.001 * min;
}

// Recomputes how far each control can go while the others keep their present values, since the
// limits apply to products of them. With an rsCmMax of 100, a cm of 20 allows an rs of 5, and an
// rs of 4 allows a cm of 25, unless another limit is lower. The selected channel must have all
// four controls: the indexes are not checked here.
void TravikCompensatingDevice::lowerCompensableMaxima(const CompensableLimits_t& l)
{
    const uint16_t c = selectedChannelIdx;
    CompensationControl_t& cmControl = compensationControls[U_Cm][c];
    CompensationControl_t& rsControl = compensationControls[U_Rs][c];
    CompensationControl_t& corrControl = compensationControls[U_RsCp][c];
    CompensationControl_t& predControl = compensationControls[UserParamRsPred][c];
    const double cm = cmControl.value;
    // These values are divisors below, so a control at zero counts as one step. The cm value is
    // not raised: at zero, a positive limit divided by it is infinite and fmin leaves the decision
    // to the other limits.
    const double rsPrime = std::fmax(rsControl.value, rsControl.step);
    const double corrPrime = std::fmax(corrControl.value, corrControl.step);
    const double predPrime = std::fmax(predControl.value, predControl.step);
    const double predictable = l.predTauMax * l.predScale * l.gain;
    // Starts from l.cmMax, where the other three start from their control's own max.
    cmControl.compensableMax
        = std::fmin(std::fmin(l.cmMax, l.rsCmMax / rsPrime), predictable / (predPrime * rsPrime));
    rsControl.compensableMax = std::fmin(
        std::fmin(std::fmin(rsControl.max, l.rsCmMax / cm), l.corrScale * l.corrMax / corrPrime),
        predictable / (cm * predPrime));
    corrControl.compensableMax = std::fmin(corrControl.max, l.corrScale * l.corrMax / rsPrime);
    predControl.compensableMax = std::fmin(predControl.max, predictable / (rsPrime * cm));
}

// ---- readouts -------------------------------------------------------------------------

ErrorCodes_t TravikCompensatingDevice::selectReadoutCorrections()
{
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        const uint16_t readout = selectedVoltageReadoutIdx;
        // Readout 0 puts the holding voltage in the voltage corrections and zeros in the current
        // ones; readout 1 does the reverse with the holding current. Other readouts keep the
        // corrections and filter flags they find.
        if (readout == 0 || readout == 1) {
            for (uint16_t i = 0; i < currentChannelsNum; ++i) {
                const double holdingVoltage = i < selectedVoltageHoldVector.size()
                    ? selectedVoltageHoldVector[i].value
                    : 0.0;
                const double holdingCurrent = i < selectedCurrentHoldVector.size()
                    ? selectedCurrentHoldVector[i].value
                    : 0.0;
                if (i < tuners.currentTunerCorrections().size()) {
                    tuners.currentTunerCorrections()[i] = readout == 0 ? 0.0 : holdingCurrent;
                }
                if (i < tuners.voltageTunerCorrections().size()) {
                    tuners.voltageTunerCorrections()[i] = readout == 0 ? holdingVoltage : 0.0;
                }
            }
            dataFilter.setCurrentFlag(readout == 0);
            dataFilter.setVoltageFlag(readout == 1);
        }
        // Runs for every readout, still under ljMutex; updateReadoutOffset takes no lock of its
        // own, so this cannot deadlock.
        updateReadoutOffset();
    }
    computeFilterCoefficients();
    return Success;
}

double TravikCompensatingDevice::offsetInVoltagePrefix() const
{
    // Each prefix step is a factor of 1000. An offset of 2 becomes 2000 when its prefix is one
    // step above the voltage range's and 0.002 when it is one below; equal prefixes divide by 1.
    const int32_t d = readoutOffsetPrefix - voltageRange.prefix;
    const double scale = std::pow(1000.0, std::abs(d));
    return d > 0 ? readoutOffset * scale : readoutOffset / scale;
}

ErrorCodes_t TravikCompensatingDevice::updateReadoutOffset()
{
    // Depends on the voltage range's prefix as well as on the readout, so the stored correction is
    // out of date after either changes until this runs again.
    readoutOffsetCorrection = selectedVoltageReadoutIdx == 0 ? 0.0 : offsetInVoltagePrefix();
    return Success;
}
