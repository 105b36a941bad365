// The compensations of the FTDI amplifiers: per channel and type an on/off
// switch in the switch words (opcode 0x0801), per type an option field, and
// the values as model-computed register codes (opcode 0x0802). The family
// keeps the books (requested and effective flags, options, the controls'
// values) and the order of messages; the model's hooks check the values and
// compute the codes for selectedChannelIdx.
#include "devicelib/core/ChannelModel.h"
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// The type whose options go through setSelectedChannelOption.
constexpr uint32_t SelectedOptionType = CompRsPg;

// Lists of equal length whose indexes are all below channelsNum (an empty
// pair of lists passes).
template <typename Values>
bool listsValid(
    const std::vector<uint16_t>& channelIndexes, const Values& values, uint16_t channelsNum)
{
    return values.size() == channelIndexes.size()
        && std::all_of(channelIndexes.begin(), channelIndexes.end(),
            [channelsNum](uint16_t c) { return c < channelsNum; });
}

// Grows a per-channel list to channelsNum entries (never shrinks it).
template <typename T> void ensureSize(std::vector<T>& v, std::size_t channelsNum, const T& fill)
{
    if (v.size() < channelsNum) {
        v.resize(channelsNum, fill);
    }
}

void keepFirstFailure(ErrorCodes_t& firstFailure, ErrorCodes_t result)
{
    if (firstFailure == Success && result != Success) {
        firstFailure = result;
    }
}

// Restores selectedChannelIdx when an operation that moves it ends.
class SelectedChannelGuard {
public:
    explicit SelectedChannelGuard(uint16_t& selected)
        : selected_(selected)
        , saved_(selected)
    { }
    ~SelectedChannelGuard() { selected_ = saved_; }
    SelectedChannelGuard(const SelectedChannelGuard&) = delete;
    SelectedChannelGuard& operator=(const SelectedChannelGuard&) = delete;

private:
    uint16_t& selected_;
    uint16_t saved_;
};

} // namespace

// ---- set-up ------------------------------------------------------------------------

void TravikDevice::initializeCompensations()
{
    compensationBooks.reset(currentChannelsNum);
    for (std::vector<bool>& flags : compensationsEnableFlags) {
        flags.assign(currentChannelsNum, false);
    }
    areVcCompensationsActivated = false;
    areCcCompensationsActivated = false;
    for (std::vector<CompensationControl_t>& controls : compensationControls) {
        controls.resize(currentChannelsNum);
    }
    compValueMatrix.resize(currentChannelsNum);
    for (std::vector<double>& row : compValueMatrix) {
        row.resize(CompensationUserParamsNum, 0.0);
    }
}

// ---- switches ----------------------------------------------------------------------

ErrorCodes_t TravikDevice::sendCompensationSwitches()
{
    std::vector<uint16_t> words = switches.copy();
    updateCompensationSwitches(words);
    const ErrorCodes_t result = switches.commit(std::move(words));
    if (result != Success) {
        return result;
    }
    // Registers of a compensation that is off code 0: they follow the switch.
    updateRegistersHeld();
    return Success;
}

ErrorCodes_t TravikDevice::sendChannelCompensationFlag(std::vector<bool>& flags, bool on)
{
    const CommandLock command(commandMutex);
    return sendChannelCompensationFlagHeld(flags, on);
}

ErrorCodes_t TravikDevice::sendChannelCompensationFlagHeld(std::vector<bool>& flags, bool on)
{
    ensureSize(flags, std::size_t{selectedChannelIdx} + 1u, false);
    const bool previous = flags[selectedChannelIdx];
    flags[selectedChannelIdx] = on;
    const ErrorCodes_t result = sendCompensationSwitches();
    if (result != Success) {
        flags[selectedChannelIdx] = previous;
    }
    return result;
}

ErrorCodes_t TravikDevice::sendCompensationGroupFlag(bool& groupFlag, bool on)
{
    const CommandLock command(commandMutex);
    return sendCompensationGroupFlagHeld(groupFlag, on);
}

ErrorCodes_t TravikDevice::sendCompensationGroupFlagHeld(bool& groupFlag, bool on)
{
    const bool previous = groupFlag;
    groupFlag = on;
    const ErrorCodes_t result = sendCompensationSwitches();
    if (result != Success) {
        groupFlag = previous;
    }
    return result;
}

ErrorCodes_t TravikDevice::updateRegisters()
{
    const CommandLock command(commandMutex);
    return updateRegistersHeld();
}

ErrorCodes_t TravikDevice::updateRegistersHeld()
{
    std::vector<uint16_t> payload(2u * compensationBooks.tables().compensationRegistersNum, 0);
    // Lets the model refresh its compensable limits; the registers are sent
    // whatever it finds.
    compensationsWithinRanges();
    if (!fillCompensationRegisters(payload)) {
        return Success;
    }
    const ErrorCodes_t result
        = sendCommandHeld(TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
    if (result == Success) {
        storeCompensationRegisters(payload);
    }
    return result;
}

// ---- enables -----------------------------------------------------------------------

ErrorCodes_t TravikDevice::enableCompensation(std::vector<uint16_t> channelIndexes,
    CompensationTypes_t type, std::vector<bool> onValues, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    const ErrorCodes_t usable = compensationBooks.typeUsable(
        type, areVcCompensationsActivated, areCcCompensationsActivated);
    if (usable != Success) {
        return usable;
    }
    if (!listsValid(channelIndexes, onValues, currentChannelsNum)) {
        return ErrorValueOutOfRange;
    }
    std::vector<bool>& enabled = compensationBooks.compensationsEnabled(type);
    std::vector<bool>& requested = compensationsEnableFlags[type];
    ensureSize(enabled, currentChannelsNum, false);
    ensureSize(requested, currentChannelsNum, false);

    const SelectedChannelGuard restore(selectedChannelIdx);
    ErrorCodes_t firstFailure = Success;
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t c = channelIndexes[i];
        const bool on = onValues[i];
        selectedChannelIdx = c;
        const bool previous = enabled[c];
        enabled[c] = on;
        const ErrorCodes_t result = sendChannelCompensationFlagHeld(requested, on);
        if (result != Success) {
            enabled[c] = previous;
            keepFirstFailure(firstFailure, result);
            continue;
        }
        ChannelModel* model
            = c < channelGrid.channelModels().size() ? channelGrid.channelModels()[c] : nullptr;
        if (model == nullptr) {
            continue;
        }
        switch (type) {
        case CompCfast:
            model->setCompensatingCfast(on);
            break;
        case CompCslowRs:
            model->setCompensatingCslowRs(on);
            break;
        case CompRsCp:
            model->setCompensatingRsCp(on);
            break;
        case CompRsPg:
            model->setCompensatingRsPg(on);
            break;
        case CompCcCfast:
            model->setCompensatingCcCfast(on);
            break;
        default:
            break;
        }
    }
    return firstFailure;
}

ErrorCodes_t TravikDevice::enableCompensationGroupHeld(
    bool& groupFlag, uint32_t firstType, uint32_t lastType, bool enable)
{
    for (uint32_t type = firstType; type <= lastType; ++type) {
        ensureSize(compensationBooks.compensationsEnabled(type), currentChannelsNum, false);
        ensureSize(compensationsEnableFlags[type], currentChannelsNum, false);
    }
    const SelectedChannelGuard restore(selectedChannelIdx);
    ErrorCodes_t result = Success;
    for (uint16_t c = 0; c < currentChannelsNum; ++c) {
        selectedChannelIdx = c;
        std::vector<bool> previous;
        for (uint32_t type = firstType; type <= lastType; ++type) {
            std::vector<bool>& enabled = compensationBooks.compensationsEnabled(type);
            previous.push_back(enabled[c]);
            // Switching the group off keeps the request, so switching it on
            // again brings back what was asked for.
            enabled[c] = enable && compensationsEnableFlags[type][c];
        }
        const ErrorCodes_t sent = sendCompensationGroupFlagHeld(groupFlag, enable);
        if (sent != Success) {
            for (uint32_t type = firstType; type <= lastType; ++type) {
                compensationBooks.compensationsEnabled(type)[c] = previous[type - firstType];
            }
            result = sent;
        }
    }
    return result;
}

ErrorCodes_t TravikDevice::enableVcCompensations(bool enable, bool apply)
{
    const CommandLock command(commandMutex);
    return enableVcCompensationsHeld(enable, apply);
}

ErrorCodes_t TravikDevice::enableVcCompensationsHeld(bool enable, bool /*apply*/)
{
    return enableCompensationGroupHeld(areVcCompensationsActivated, 0, 5, enable);
}

ErrorCodes_t TravikDevice::enableCcCompensations(bool enable, bool apply)
{
    const CommandLock command(commandMutex);
    return enableCcCompensationsHeld(enable, apply);
}

ErrorCodes_t TravikDevice::enableCcCompensationsHeld(bool enable, bool /*apply*/)
{
    return enableCompensationGroupHeld(areCcCompensationsActivated, 6, 7, enable);
}

// ---- values ------------------------------------------------------------------------

ErrorCodes_t TravikDevice::setCompensationValue(CompensationControl_t& control, Measurement_t value)
{
    const CommandLock command(commandMutex);
    return setCompensationValueHeld(control, std::move(value));
}

ErrorCodes_t TravikDevice::setCompensationValueHeld(
    CompensationControl_t& control, Measurement_t value)
{
    if (!control.implemented) {
        return ErrorFeatureNotImplemented;
    }
    // A value that is not a number (or becomes none in the control's
    // prefix) never reaches the model's checks or the registers.
    value.convertToPrefix(control.prefix);
    if (!std::isfinite(value.value)) {
        return ErrorValueOutOfRange;
    }
    const double previous = control.value;
    control.value = value.value;
    if (!compensationsWithinRanges()) {
        control.value = previous;
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> payload(2u * compensationBooks.tables().compensationRegistersNum, 0);
    if (!fillCompensationRegisters(payload)) {
        // The registers already hold these codes.
        return Success;
    }
    const ErrorCodes_t result
        = sendCommandHeld(TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
    if (result != Success) {
        control.value = previous;
        return result;
    }
    storeCompensationRegisters(payload);
    return Success;
}

ErrorCodes_t TravikDevice::setCompensationValues(std::vector<uint16_t> channelIndexes,
    CompensationUserParams_t parameter, std::vector<double> values, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    if (channelIndexes.empty() && values.empty()) {
        return Success;
    }
    if (parameter >= CompensationUserParamsNum
        || !listsValid(channelIndexes, values, currentChannelsNum)) {
        return ErrorValueOutOfRange;
    }
    std::vector<CompensationControl_t>& controls = compensationControls[parameter];
    ensureSize(controls, currentChannelsNum, CompensationControl_t());
    ensureSize(compValueMatrix, currentChannelsNum, std::vector<double>());

    const SelectedChannelGuard restore(selectedChannelIdx);
    ErrorCodes_t firstFailure = Success;
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t c = channelIndexes[i];
        selectedChannelIdx = c;
        CompensationControl_t& control = controls[c];
        const ErrorCodes_t result = setCompensationValueHeld(
            control, Measurement_t(values[i], control.prefix, control.unit));
        if (result != Success) {
            keepFirstFailure(firstFailure, result);
            continue;
        }
        ensureSize(compValueMatrix[c], CompensationUserParamsNum, 0.0);
        compValueMatrix[c][parameter] = values[i];
    }
    return firstFailure;
}

// ---- options -----------------------------------------------------------------------

ErrorCodes_t TravikDevice::setCompensationOptions(std::vector<uint16_t> channelIndexes,
    CompensationTypes_t type, std::vector<uint16_t> optionIdxs, bool /*apply*/)
{
    const CommandLock command(commandMutex);
    const ErrorCodes_t usable = compensationBooks.typeUsable(
        type, areVcCompensationsActivated, areCcCompensationsActivated);
    if (usable != Success) {
        return usable;
    }
    if (!listsValid(channelIndexes, optionIdxs, currentChannelsNum)) {
        return ErrorValueOutOfRange;
    }
    const std::size_t e = TravikCompensations::entry(type);
    std::vector<uint16_t>& fields = compensationBooks.optionFields(e);
    ensureSize(fields, currentChannelsNum, uint16_t{0});

    const SelectedChannelGuard restore(selectedChannelIdx);
    ErrorCodes_t firstFailure = Success;
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t c = channelIndexes[i];
        const uint16_t k = optionIdxs[i];
        if (!compensationBooks.hasOption(e, k)) {
            // An option the type does not have: skipped.
            continue;
        }
        selectedChannelIdx = c;
        if (type == SelectedOptionType) {
            keepFirstFailure(firstFailure, setSelectedChannelOptionHeld(k));
            continue;
        }
        const uint16_t previous = fields[c];
        fields[c] = compensationBooks.optionField(e, k);
        const ErrorCodes_t result = sendSelectedChannelSwitchesHeld();
        if (result != Success) {
            fields[c] = previous;
            keepFirstFailure(firstFailure, result);
        }
    }
    return firstFailure;
}

ErrorCodes_t TravikDevice::getCompensationOptions(
    CompensationTypes_t type, std::vector<std::string>& options)
{
    const CommandLock command(commandMutex);
    return compensationBooks.optionNames(type, options);
}

ErrorCodes_t TravikDevice::getCompensationControl(
    CompensationUserParams_t parameter, CompensationControl_t& control)
{
    const CommandLock command(commandMutex);
    if (parameter >= CompensationUserParamsNum
        || selectedChannelIdx >= compensationControls[parameter].size()
        || !compensationControls[parameter][selectedChannelIdx].implemented) {
        return ErrorFeatureNotImplemented;
    }
    control = compensationControls[parameter][selectedChannelIdx];
    return Success;
}
