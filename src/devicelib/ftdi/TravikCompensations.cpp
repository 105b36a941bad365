/*
 * Keeps per-channel compensation flags, option fields and user values, and turns their changes
 * into switch words and register codes for the amplifier. An operation checks its arguments,
 * points the device's selected channel at the one it serves, changes the kept state and then
 * sends, because words and codes are built from that state; a refused send puts the earlier state
 * back. Accepted compensation switches are followed by a register update. Flags are indexed by
 * type but option tables and fields by entry, so the two indexes must not be mixed.
 */
#include "devicelib/ftdi/TravikCompensations.h"

#include "devicelib/core/ChannelModel.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Entry of the per-entry tables of each type: the entries follow the types
// in the order 0, 6, 1, 2, 3, 4, 5, 7.
constexpr std::size_t EntryOfType[CompensationTypesNum] = {0, 2, 3, 4, 5, 6, 1, 7};

// The types the enable and option operations serve, with their group.
bool servedType(uint32_t type)
{
    return type == CompCfast || type == CompCslowRs || type == CompRsCp || type == CompRsPg
        || type == CompCcCfast;
}

// The type whose options go through the device's setSelectedChannelOption,
// and its entry.
constexpr uint32_t SelectedOptionType = CompRsPg;
constexpr std::size_t SelectedOptionEntry = EntryOfType[SelectedOptionType];

// Lists of equal length whose indexes are all below channelsNum (an empty
// pair of lists passes).
template <typename Values>
bool listsValid(
    const std::vector<uint16_t>& channelIndexes, const Values& values, uint16_t channelsNum)
{
    // The sizes are compared as well as the indexes because the callers walk both lists with one
    // counter and use each index directly on per-channel lists.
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

// A later failure does not replace the first one, and a later Success does not clear it, so a loop
// can go on through its channels and still answer the first error.
void keepFirstFailure(ErrorCodes_t& firstFailure, ErrorCodes_t result)
{
    if (firstFailure == Success && result != Success) {
        firstFailure = result;
    }
}

// Restores the selected channel when an operation that moves it ends.
class SelectedChannelGuard {
public:
    // Holds a reference to the device's own selection, not a copy, so the destructor writes the
    // saved channel back on each way out of the operation, early returns included. The referenced
    // variable must outlive the guard.
    explicit SelectedChannelGuard(uint16_t& selected)
        : selected_(selected)
        , saved_(selected)
    { }
    ~SelectedChannelGuard() { selected_ = saved_; }
    // A copy would write the saved channel back a second time, when the copy ends.
    SelectedChannelGuard(const SelectedChannelGuard&) = delete;
    SelectedChannelGuard& operator=(const SelectedChannelGuard&) = delete;

private:
    uint16_t& selected_;
    uint16_t saved_;
};

// Types 6 and 7 depend on ccGroupOn, the others on vcGroupOn. enableGroup spells out the same
// split as the ranges 0 to 5 and 6 to 7, so a change here has to be made there too.
bool currentClampType(uint32_t type)
{
    return type == 6 || type == 7;
}

} // namespace

// Maps a type to its place in the per-entry tables: type 6 gives entry 1 and type 1 gives entry 2.
// A type beyond the table gives EntriesNum, which is no valid index; callers test for it or check
// the type beforehand.
std::size_t TravikCompensations::entry(uint32_t type)
{
    return type < CompensationTypesNum ? EntryOfType[type] : EntriesNum;
}

// Brings the kept state to the device's channel count without sending anything. Flags, requests
// and option fields are cleared, while controls and values already present are kept and only new
// places get defaults.
void TravikCompensations::initialize()
{
    const uint16_t channelsNum = link_.compensationChannelsNum();
    for (std::vector<bool>& flags : enabled_) {
        flags.assign(channelsNum, false);
    }
    for (std::vector<uint16_t>& fields : optionFields_) {
        fields.assign(channelsNum, 0);
    }
    for (std::vector<bool>& flags : records_.requested) {
        flags.assign(channelsNum, false);
    }
    records_.vcGroupOn = false;
    records_.ccGroupOn = false;
    // resize and not assign: the controls hold more than a value, such as their prefix, unit and
    // implemented mark, and assigning defaults would wipe these.
    for (std::vector<CompensationControl_t>& controls : records_.controls) {
        controls.resize(channelsNum);
    }
    records_.values.resize(channelsNum);
    for (std::vector<double>& row : records_.values) {
        row.resize(CompensationUserParamsNum, 0.0);
    }
}

// k is an entry, not a type. The range test stands first so that the EntriesNum of an unknown type
// is not used as an index.
ErrorCodes_t TravikCompensations::offered(std::size_t k) const
{
    return k < EntriesNum && tables_.compensationsImplemented[k] ? Success
                                                                 : ErrorFeatureNotImplemented;
}

// Separates a type that cannot be used at all from one whose group is merely switched off. The
// group flags come in as arguments, and servedType runs before entry(type) is used as an index.
ErrorCodes_t TravikCompensations::typeUsable(uint32_t type, bool vcGroupOn, bool ccGroupOn) const
{
    if (!servedType(type) || !tables_.compensationsImplemented[entry(type)]) {
        return ErrorFeatureNotImplemented;
    }
    const bool groupOn = currentClampType(type) ? ccGroupOn : vcGroupOn;
    return groupOn ? Success : ErrorCompensationNotAvailable;
}

// A type with no option names counts as having no options. names is written only on success, so a
// caller's list survives a failure.
ErrorCodes_t TravikCompensations::optionNames(uint32_t type, std::vector<std::string>& names) const
{
    const std::size_t k = entry(type);
    if (k >= EntriesNum || tables_.compensationOptionNames[k].empty()) {
        return ErrorFeatureNotImplemented;
    }
    names = tables_.compensationOptionNames[k];
    return Success;
}

// k must already be a valid entry, since it is not checked here. An entry without options has an
// empty list, so even index 0 is refused.
bool TravikCompensations::hasOption(std::size_t k, uint16_t optionIdx) const
{
    return optionIdx < tables_.compensationOptionNames[k].size();
}

// Shifts the index to its place in the switch word and cuts it to the mask. With a shift of 4 and
// a mask of 0x0070, for instance, index 3 becomes 0x0030.
uint16_t TravikCompensations::optionField(std::size_t k, uint16_t optionIdx) const
{
    return static_cast<uint16_t>(
        (optionIdx << tables_.compensationOptionShifts[k]) & tables_.compensationOptionMasks[k]);
}

// Merges channel c's stored fields into words, where base is the channel's first word. Only the
// masked bits change: with mask 0x0070 and field 0x0030, a word 0xABCD becomes 0xAB8D and then
// 0xABBD. Entries without options or with a word beyond the image are skipped, and a channel with
// no stored field gets 0.
void TravikCompensations::writeOptionFields(
    std::vector<uint16_t>& words, uint16_t c, uint32_t base) const
{
    for (std::size_t k = 0; k < EntriesNum; ++k) {
        if (tables_.compensationOptionNames[k].empty()) {
            continue;
        }
        const uint32_t w = base + tables_.compensationOptionWords[k];
        if (w >= words.size()) {
            continue;
        }
        const uint16_t mask = tables_.compensationOptionMasks[k];
        const std::vector<uint16_t>& fields = optionFields_[k];
        const uint16_t field = c < fields.size() ? fields[c] : 0;
        words[w] = static_cast<uint16_t>((words[w] & ~mask) | (field & mask));
    }
}

// Works on the selected channel, so the selection has to be set before the switch words are built.
void TravikCompensations::writeCompensationSwitches(std::vector<uint16_t>& words) const
{
    switches_.writeCompensationBits(
        words, link_.compensationChannel(), enabled_, records_.vcGroupOn);
}

// ---- switches ----------------------------------------------------------------------

ErrorCodes_t TravikCompensations::sendSwitches()
{
    // The hook edits a copy, so the kept image changes through commit alone. The callers have
    // already stored their new flags, which the hook needs to find in place.
    std::vector<uint16_t> words = switches_.copy();
    link_.updateCompensationSwitches(words);
    const ErrorCodes_t result = switches_.commit(std::move(words));
    if (result != Success) {
        return result;
    }
    // Registers of a compensation that is off code 0: they follow the switch.
    updateRegisters();
    // The answer covers the switches only. They are accepted by now, so a failed register transfer
    // must not make the callers take their flags back.
    return Success;
}

// Sets the selected channel's flag before sending, since sendSwitches takes no flag and the words
// come from the kept state. The list grows to hold the channel: channel 3 needs 4 entries.
ErrorCodes_t TravikCompensations::sendChannelFlag(std::vector<bool>& flags, bool on)
{
    const uint16_t c = link_.compensationChannel();
    ensureSize(flags, std::size_t{c} + 1u, false);
    const bool previous = flags[c];
    flags[c] = on;
    const ErrorCodes_t result = sendSwitches();
    if (result != Success) {
        flags[c] = previous;
    }
    return result;
}

// The flag is shared by the channels, and enableGroup calls this once per channel. After one
// accepted send, previous already equals the new value, so a failure on a later channel leaves the
// group switched.
ErrorCodes_t TravikCompensations::sendGroupFlag(bool& groupFlag, bool on)
{
    const bool previous = groupFlag;
    groupFlag = on;
    const ErrorCodes_t result = sendSwitches();
    if (result != Success) {
        groupFlag = previous;
    }
    return result;
}

// Sends the codes only if the model reports some to send, and stores them only after the send
// succeeded, so the stored codes do not run ahead of the device. The payload has two words per
// register: 5 registers make 10 words.
ErrorCodes_t TravikCompensations::updateRegisters()
{
    std::vector<uint16_t> payload(2u * tables_.compensationRegistersNum, 0);
    // Lets the model refresh its compensable limits; the registers are sent
    // whatever it finds.
    link_.compensationsWithinRanges();
    if (!link_.fillCompensationRegisters(payload)) {
        return Success;
    }
    const ErrorCodes_t result = sender_.sendCommandHeld(
        TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
    if (result == Success) {
        link_.storeCompensationRegisters(payload);
    }
    return result;
}

// ---- enables -----------------------------------------------------------------------

ErrorCodes_t TravikCompensations::enable(
    const std::vector<uint16_t>& channelIndexes, uint32_t type, const std::vector<bool>& onValues)
{
    // All checks come before the first change, so a refused call leaves state and selection
    // untouched. While the group is off, a type can be neither requested nor enabled here.
    const ErrorCodes_t usable = typeUsable(type, records_.vcGroupOn, records_.ccGroupOn);
    if (usable != Success) {
        return usable;
    }
    const uint16_t channelsNum = link_.compensationChannelsNum();
    if (!listsValid(channelIndexes, onValues, channelsNum)) {
        return ErrorValueOutOfRange;
    }
    std::vector<bool>& enabled = enabled_[type];
    std::vector<bool>& requested = records_.requested[type];
    ensureSize(enabled, channelsNum, false);
    ensureSize(requested, channelsNum, false);

    // A reference, so that assigning to it in the loop moves the device's own selection, which
    // sendChannelFlag and the switch hooks read.
    uint16_t& selected = link_.compensationChannel();
    const SelectedChannelGuard restore(selected);
    ErrorCodes_t firstFailure = Success;
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t c = channelIndexes[i];
        const bool on = onValues[i];
        selected = c;
        const bool previous = enabled[c];
        // enabled goes into the switch words and requested remembers the wish while the group is
        // off. Both change together: sendChannelFlag restores requested on a failure, and enabled
        // is restored here.
        enabled[c] = on;
        const ErrorCodes_t result = sendChannelFlag(requested, on);
        if (result != Success) {
            enabled[c] = previous;
            keepFirstFailure(firstFailure, result);
            continue;
        }
        // The channel's model is told only after the switches were accepted, so it does not show a
        // state that was refused.
        showSwitched(c, type, on);
    }
    return firstFailure;
}

// Switches a whole group by sending once per channel with that channel selected. A failing channel
// does not stop the others, and the answer is the last failure, unlike enable, which keeps the
// first. With no channels nothing is sent and the group flag stays as it was.
ErrorCodes_t TravikCompensations::enableGroup(bool vc, bool enable)
{
    bool& groupFlag = vc ? records_.vcGroupOn : records_.ccGroupOn;
    const uint32_t firstType = vc ? 0 : 6;
    const uint32_t lastType = vc ? 5 : 7;
    const uint16_t channelsNum = link_.compensationChannelsNum();
    for (uint32_t type = firstType; type <= lastType; ++type) {
        ensureSize(enabled_[type], channelsNum, false);
        ensureSize(records_.requested[type], channelsNum, false);
    }
    uint16_t& selected = link_.compensationChannel();
    const SelectedChannelGuard restore(selected);
    ErrorCodes_t result = Success;
    for (uint16_t c = 0; c < channelsNum; ++c) {
        selected = c;
        std::vector<bool> previous;
        for (uint32_t type = firstType; type <= lastType; ++type) {
            previous.push_back(enabled_[type][c]);
            // Switching the group off keeps the request, so switching it on
            // again brings back what was asked for.
            enabled_[type][c] = enable && records_.requested[type][c];
        }
        const ErrorCodes_t sent = sendGroupFlag(groupFlag, enable);
        if (sent != Success) {
            for (uint32_t type = firstType; type <= lastType; ++type) {
                // previous starts at the group's first type, so type 7 is found at 7 - 6 = 1. The
                // requests were not changed and need no restoring.
                enabled_[type][c] = previous[type - firstType];
            }
            result = sent;
        }
    }
    return result;
}

// ---- values ------------------------------------------------------------------------

ErrorCodes_t TravikCompensations::setValue(CompensationControl_t& control, Measurement_t value)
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
    // The range check and the register fill take no value argument, so the new value has to be in
    // the control before they run. The old one is kept for the two failures below.
    const double previous = control.value;
    control.value = value.value;
    if (!link_.compensationsWithinRanges()) {
        control.value = previous;
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> payload(2u * tables_.compensationRegistersNum, 0);
    // With nothing to send the new value still stays in the control, as when it leads to the same
    // codes as the old one.
    if (!link_.fillCompensationRegisters(payload)) {
        // The registers already hold these codes.
        return Success;
    }
    const ErrorCodes_t result = sender_.sendCommandHeld(
        TravikOpRegisters, payload, static_cast<uint16_t>(payload.size()));
    if (result != Success) {
        control.value = previous;
        return result;
    }
    link_.storeCompensationRegisters(payload);
    return Success;
}

// Sets one parameter on several channels, each judged and sent on its own, so some may change
// while the answer is the first failure. Two empty lists succeed even before the parameter is
// checked.
ErrorCodes_t TravikCompensations::setValues(const std::vector<uint16_t>& channelIndexes,
    uint32_t parameter, const std::vector<double>& values)
{
    if (channelIndexes.empty() && values.empty()) {
        return Success;
    }
    const uint16_t channelsNum = link_.compensationChannelsNum();
    if (parameter >= CompensationUserParamsNum
        || !listsValid(channelIndexes, values, channelsNum)) {
        return ErrorValueOutOfRange;
    }
    std::vector<CompensationControl_t>& controls = records_.controls[parameter];
    ensureSize(controls, channelsNum, CompensationControl_t());
    ensureSize(records_.values, channelsNum, std::vector<double>());

    uint16_t& selected = link_.compensationChannel();
    const SelectedChannelGuard restore(selected);
    ErrorCodes_t firstFailure = Success;
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t c = channelIndexes[i];
        selected = c;
        CompensationControl_t& control = controls[c];
        const ErrorCodes_t result
            = setValue(control, Measurement_t(values[i], control.prefix, control.unit));
        if (result != Success) {
            keepFirstFailure(firstFailure, result);
            continue;
        }
        // A row added above starts empty, so it must be filled up before parameter can index it.
        // The value is recorded only once accepted, so a refused one leaves the earlier record.
        ensureSize(records_.values[c], CompensationUserParamsNum, 0.0);
        records_.values[c][parameter] = values[i];
    }
    return firstFailure;
}

// Reads the control of the selected channel. The size test comes before the index because the list
// may be shorter than the selection, and the output is left alone on failure.
ErrorCodes_t TravikCompensations::control(uint32_t parameter, CompensationControl_t& control) const
{
    const uint16_t selected = link_.compensationChannel();
    if (parameter >= CompensationUserParamsNum || selected >= records_.controls[parameter].size()
        || !records_.controls[parameter][selected].implemented) {
        return ErrorFeatureNotImplemented;
    }
    control = records_.controls[parameter][selected];
    return Success;
}

void TravikCompensations::showSwitched(uint16_t c, uint32_t type, bool on)
{
    // A channel may have no model; its switches are sent all the same.
    ChannelModel* model = link_.channelModel(c);
    if (model == nullptr) {
        return;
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

// ---- options -----------------------------------------------------------------------

ErrorCodes_t TravikCompensations::selectChannelOption(uint16_t optionIdx)
{
    const std::size_t k = SelectedOptionEntry;
    if (!hasOption(k, optionIdx)) {
        // Index 0 can be missing only when the type has no options at all, hence the different
        // code. With 3 options, index 3 is out of range.
        return optionIdx == 0 ? ErrorCommandNotImplemented : ErrorValueOutOfRange;
    }
    const uint16_t c = link_.compensationChannel();
    std::vector<uint16_t>& fields = optionFields_[k];
    if (fields.size() <= c) {
        fields.resize(std::max<std::size_t>(link_.compensationChannelsNum(), c + 1u), 0);
    }
    const uint16_t previous = fields[c];
    // Stored before the send, which takes no option argument and so depends on the kept field.
    fields[c] = optionField(k, optionIdx);
    const ErrorCodes_t result = link_.sendSelectedChannelSwitchesHeld();
    if (result != Success) {
        fields[c] = previous;
    }
    return result;
}

ErrorCodes_t TravikCompensations::sendOptionFields()
{
    const uint16_t c = link_.compensationChannel();
    std::vector<uint16_t> words = switches_.copy();
    // The channel's words start at its index times the stride: channel 2 with a stride of 9 would
    // start at word 18. The widening to 32 bits comes before the product.
    writeOptionFields(words, c, uint32_t{c} * switches_.tables().channelWordsStride);
    // Kept once accepted, so that the next image sent for another setting
    // still carries this channel's options.
    return switches_.commit(std::move(words));
}

ErrorCodes_t TravikCompensations::setOptions(const std::vector<uint16_t>& channelIndexes,
    uint32_t type, const std::vector<uint16_t>& optionIdxs)
{
    const ErrorCodes_t usable = typeUsable(type, records_.vcGroupOn, records_.ccGroupOn);
    if (usable != Success) {
        return usable;
    }
    const uint16_t channelsNum = link_.compensationChannelsNum();
    if (!listsValid(channelIndexes, optionIdxs, channelsNum)) {
        return ErrorValueOutOfRange;
    }
    // Option fields are kept by entry, while enabled_ and the requests are kept by type, so type
    // must not index them directly.
    const std::size_t e = entry(type);
    std::vector<uint16_t>& fields = optionFields_[e];
    ensureSize(fields, channelsNum, uint16_t{0});

    uint16_t& selected = link_.compensationChannel();
    const SelectedChannelGuard restore(selected);
    ErrorCodes_t firstFailure = Success;
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        const uint16_t c = channelIndexes[i];
        const uint16_t k = optionIdxs[i];
        // Skipping is not a failure: a list holding only unknown options sends nothing and answers
        // Success.
        if (!hasOption(e, k)) {
            // An option the type does not have: skipped.
            continue;
        }
        selected = c;
        if (type == SelectedOptionType) {
            // This type takes the device's own path, so its field is neither written nor restored
            // in this loop.
            keepFirstFailure(firstFailure, link_.setSelectedChannelOptionHeld(k));
            continue;
        }
        const uint16_t previous = fields[c];
        fields[c] = optionField(e, k);
        const ErrorCodes_t result = link_.sendSelectedChannelSwitchesHeld();
        if (result != Success) {
            fields[c] = previous;
            keepFirstFailure(firstFailure, result);
        }
    }
    return firstFailure;
}
