/*
 * Edits bits in the amplifier's switch words and sends the whole set, with tables of words, masks
 * and values saying which bits a setting owns. A change starts from copy(), alters bits through
 * writeBit() or applyTable(), and ends in commit(), which replaces the shared image only after the
 * send succeeded. Each change therefore builds on the last kept state, so the caller must hold the
 * device's commandMutex from the copy to the commit. Channel selection and the default registers
 * have opcodes of their own, whose messages leave the image alone.
 */
#include "devicelib/ftdi/TravikSwitches.h"

#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <utility>

namespace {

// Entries that every parallel list has: sizes 4 and 3 give 3, so an index below the result is
// valid in both. The cap at 0xFFFF keeps the cast from wrapping, which would turn 65536 entries
// into 0 and make a full table look empty.
uint16_t commonSize(std::size_t a, std::size_t b)
{
    return static_cast<uint16_t>(std::min<std::size_t>(std::min(a, b), 0xFFFF));
}

// The channel list and its values: not empty, every index below the
// channel count, as many values as channels.
template <typename Values>
bool channelListValid(
    const std::vector<uint16_t>& channelIndexes, const Values& values, uint16_t channelsNum)
{
    // The empty test must come first, because max_element on an empty list returns end(), which
    // the last line would dereference.
    if (channelIndexes.empty() || values.size() != channelIndexes.size()) {
        return false;
    }
    return *std::max_element(channelIndexes.begin(), channelIndexes.end()) < channelsNum;
}

} // namespace

uint16_t SwitchTable_t::num() const
{
    return commonSize(std::min(words.size(), masks.size()), lut.size());
}

// The rows of lut are left out of the count; selectOption() checks each row's length itself.
uint16_t MultiSwitchTable_t::num() const
{
    return commonSize(words.size(), masks.size());
}

uint16_t RegisterList_t::num() const
{
    return commonSize(addresses.size(), values.size());
}

// ---- the image ----------------------------------------------------------------------

void TravikSwitches::setImage(std::vector<uint16_t> words)
{
    image_ = std::move(words);
    // Cuts or pads to the model's word count, so the tables must be filled before an image is set.
    image_.resize(tables_.txDataWordsNum, 0);
}

std::vector<uint16_t> TravikSwitches::copy() const
{
    // Before any image is set or accepted image_ is empty, and the resize then gives
    // txDataWordsNum zero words for the bit writers to index.
    std::vector<uint16_t> words = image_;
    words.resize(tables_.txDataWordsNum, 0);
    return words;
}

ErrorCodes_t TravikSwitches::commit(std::vector<uint16_t> words)
{
    // The send comes before the move, since words is emptied once it becomes the image.
    const ErrorCodes_t result
        = sender_.sendCommandHeld(TravikOpSwitchWords, words, tables_.txDataWordsNum);
    if (result == Success) {
        image_ = std::move(words);
    }
    return result;
}

void TravikSwitches::writeBit(
    std::vector<uint16_t>& words, uint32_t wordIdx, uint16_t mask, bool set)
{
    if (wordIdx >= words.size()) {
        return;
    }
    // The operands are promoted to int, where ~mask also has its upper bits set; the cast brings
    // the result back to 16 bits. Clearing mask 0x0004 in 0x0005 leaves 0x0001, and the word's
    // other bits keep their values.
    words[wordIdx] = static_cast<uint16_t>(set ? words[wordIdx] | mask : words[wordIdx] & ~mask);
}

void TravikSwitches::applyTable(std::vector<uint16_t>& words, const SwitchTable_t& table,
    uint16_t channelIdx, bool on, bool absolute) const
{
    // With a stride of 3, channel 2 and relative word 1 give word 2 * 3 + 1 = 7. The product is
    // taken in 32 bits so that a large one cannot wrap onto a lower channel's word.
    const uint32_t base = absolute ? 0u : uint32_t{channelIdx} * tables_.channelWordsStride;
    for (uint16_t j = 0; j < table.num(); ++j) {
        // The bit is set when the feature's state equals its value when on,
        // so turning a feature off writes the complement.
        writeBit(words, base + table.words[j], table.masks[j], on == table.lut[j]);
    }
}

// Only edits words; the caller sends them, and can so combine several edits in one message.
void TravikSwitches::writeCompensationBits(std::vector<uint16_t>& words, uint16_t c,
    const std::array<std::vector<bool>, CompensationTypesNum>& enabled, bool vcLast) const
{
    const SwitchTable_t& table = tables_.compensationSwitches;
    const std::vector<uint16_t>& types = tables_.compensationSwitchesTypes;
    const uint32_t base = uint32_t{c} * tables_.channelWordsStride;
    const auto applyGroup = [&](bool currentClampGroup) {
        // Each bit needs its type, so bits beyond the shorter of the two lists are left as they
        // are.
        const std::size_t n = std::min<std::size_t>(table.num(), types.size());
        for (std::size_t i = 0; i < n; ++i) {
            const uint16_t type = types[i];
            const bool isCurrentClamp = type == 6 || type == 7;
            // The bound on type must hold before enabled[type] is read below; a bit with a larger
            // type is not written at all.
            if (isCurrentClamp != currentClampGroup || type >= CompensationTypesNum) {
                continue;
            }
            // A channel beyond the end of its type's list counts as off, so its bit takes the
            // complement of lut.
            const bool on = c < enabled[type].size() && enabled[type][c];
            writeBit(words, base + table.words[i], table.masks[i], on == table.lut[i]);
        }
    };
    // The group written last wins a bit both groups share.
    applyGroup(vcLast);
    // With vcLast true, the first pass wrote types 6 and 7 and this one writes the others over
    // them.
    applyGroup(!vcLast);
}

// ---- operations ---------------------------------------------------------------------

ErrorCodes_t TravikSwitches::switchChannels(const SwitchTable_t& table,
    const std::vector<uint16_t>& channelIndexes, const std::vector<bool>& onValues,
    uint16_t channelsNum)
{
    if (!channelListValid(channelIndexes, onValues, channelsNum)) {
        return ErrorValueOutOfRange;
    }
    if (table.num() == 0) {
        return ErrorFeatureNotImplemented;
    }
    std::vector<uint16_t> words = copy();
    // All channels go into one copy and one message, so they are accepted or refused together. For
    // a channel listed twice, the later value stands.
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        applyTable(words, table, channelIndexes[i], onValues[i]);
    }
    return commit(std::move(words));
}

ErrorCodes_t TravikSwitches::switchDeviceWide(
    DeviceWideSwitch_t which, uint16_t channelsNum, bool on)
{
    const TravikSwitchTables_t& t = tables_;
    switch (which) {
    case CcVoltageReaderOn:
        return switchDeviceWide(
            t.ccVoltageReaderOnSwitches, t.ccVoltageReaderOnSwitchesPerChannel, channelsNum, on);
    case VcCurrentReaderOn:
        return switchDeviceWide(
            t.vcCurrentReaderOnSwitches, t.vcCurrentReaderOnSwitchesPerChannel, channelsNum, on);
    case VcVoltageStimulus:
        return switchDeviceWide(
            t.vcVoltageStimulusSwitches, t.vcVoltageStimulusSwitchesPerChannel, channelsNum, on);
    case CcCurrentStimulus:
        return switchDeviceWide(
            t.ccCurrentStimulusSwitches, t.ccCurrentStimulusSwitchesPerChannel, channelsNum, on);
    }
    // Reached only by a value outside the enumerators, as each case returns.
    return ErrorFeatureNotImplemented;
}

ErrorCodes_t TravikSwitches::switchDeviceWide(
    const SwitchTable_t& table, bool perChannel, uint16_t channelsNum, bool on)
{
    if (table.num() == 0) {
        return ErrorFeatureNotImplemented;
    }
    std::vector<uint16_t> words = copy();
    // With channelsNum 0 the per-channel loop writes nothing, and the unchanged words are still
    // sent.
    if (perChannel) {
        for (uint16_t c = 0; c < channelsNum; ++c) {
            applyTable(words, table, c, on);
        }
    } else {
        applyTable(words, table, 0, on, true);
    }
    return commit(std::move(words));
}

ErrorCodes_t TravikSwitches::switchStimuli(const std::vector<uint16_t>& channelIndexes,
    const std::vector<bool>& onValues, uint16_t channelsNum,
    const std::function<void(uint16_t, bool)>& accepted)
{
    // Only two empty lists count as nothing to do; one empty list beside a filled one fails the
    // length check below.
    if (channelIndexes.empty() && onValues.empty()) {
        return Success;
    }
    if (!channelListValid(channelIndexes, onValues, channelsNum)) {
        return ErrorValueOutOfRange;
    }
    ErrorCodes_t firstFailure = Success;
    for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
        // Each call copies and commits on its own, so a later channel builds on the earlier
        // accepted ones, and a refusal does not undo them or stop the loop.
        const ErrorCodes_t result = setStimulusBit(channelIndexes[i], onValues[i], channelsNum);
        if (result != Success) {
            if (firstFailure == Success) {
                firstFailure = result;
            }
            continue;
        }
        // Runs after the image holds the new bit. The function must be callable, because an empty
        // std::function throws here.
        accepted(channelIndexes[i], onValues[i]);
    }
    return firstFailure;
}

ErrorCodes_t TravikSwitches::setClampingModalities(const std::vector<uint16_t>& channelIndexes,
    const std::vector<ClampingModality_t>& modalities, uint16_t channelsNum)
{
    if (!channelListValid(channelIndexes, modalities, channelsNum)) {
        return ErrorValueOutOfRange;
    }
    const SwitchTable_t& table = tables_.vcSwitches;
    if (table.num() == 0) {
        return ErrorFeatureNotImplemented;
    }
    // Voltage clamp switches the table on, zero-current and current clamp
    // off; the other modalities have no switch.
    const auto vcOn = [](ClampingModality_t modality, bool& on) {
        switch (modality) {
        case VoltageClamp:
            on = true;
            return true;
        case ZeroCurrentClamp:
        case CurrentClamp:
            on = false;
            return true;
        default:
            return false;
        }
    };
    // A modality without a switch anywhere in the list refuses the whole
    // request, whichever channels the table follows.
    std::vector<bool> onValues(modalities.size(), false);
    // Every modality is checked before any word is copied, so a refusal sends nothing.
    for (std::size_t i = 0; i < modalities.size(); ++i) {
        bool on = false;
        if (!vcOn(modalities[i], on)) {
            return ErrorFeatureNotImplemented;
        }
        onValues[i] = on;
    }
    std::vector<uint16_t> words = copy();
    if (tables_.vcSwitchesPerChannel) {
        for (std::size_t i = 0; i < channelIndexes.size(); ++i) {
            applyTable(words, table, channelIndexes[i], onValues[i]);
        }
    } else {
        // front() is valid because the list check above refused empty lists.
        applyTable(words, table, 0, onValues.front(), true);
    }
    return commit(std::move(words));
}

ErrorCodes_t TravikSwitches::selectOption(
    const MultiSwitchTable_t& table, uint32_t optionsNum, uint16_t optionIdx)
{
    if (optionIdx >= optionsNum) {
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> words = copy();
    // An option below optionsNum but without a row in lut gives null, which clears every bit of
    // the table.
    const std::vector<bool>* option
        = optionIdx < table.lut.size() ? &table.lut[optionIdx] : nullptr;
    for (uint16_t i = 0; i < table.num(); ++i) {
        // Bits past the end of a short row are cleared rather than kept, so nothing remains of the
        // previous option: a row {true, false} on a three-bit table writes 1, 0, 0.
        const bool set = option != nullptr && i < option->size() && (*option)[i];
        writeBit(words, table.words[i], table.masks[i], set);
    }
    return commit(std::move(words));
}

ErrorCodes_t TravikSwitches::setStimulusBit(uint16_t channelIdx, bool on, uint16_t channelsNum)
{
    if (!tables_.stimulusSwitchImplemented) {
        return ErrorFeatureNotImplemented;
    }
    if (channelIdx >= channelsNum) {
        return ErrorValueOutOfRange;
    }
    std::vector<uint16_t> words = copy();
    writeBit(words, uint32_t{channelIdx} * tables_.channelWordsStride + tables_.stimulusSwitchWord,
        tables_.stimulusSwitchMask, on);
    return commit(std::move(words));
}

ErrorCodes_t TravikSwitches::setChannelSelectBit(bool on)
{
    if (!tables_.channelSelectSwitchImplemented) {
        return ErrorFeatureNotImplemented;
    }
    std::vector<uint16_t> words = copy();
    writeBit(words, tables_.channelSelectSwitchWord, tables_.channelSelectSwitchMask, on);
    return commit(std::move(words));
}

ErrorCodes_t TravikSwitches::selectChannel(uint16_t channelIdx, uint16_t channelsNum)
{
    // Checked before the bit is touched, so a refused channel sends nothing.
    if (channelIdx >= channelsNum) {
        return ErrorValueOutOfRange;
    }
    // A model without the channel-select bit sends the channel alone.
    setChannelSelectBit(false);
    return sender_.sendCommandHeld(TravikOpSelectChannel, std::vector<uint16_t>{channelIdx}, 1);
}

// Changes one bit and sends all the words; with a mask of 0 the words go out unchanged.
ErrorCodes_t TravikSwitches::setResetBit(bool on)
{
    std::vector<uint16_t> words = copy();
    writeBit(words, tables_.resetSwitchWord, tables_.resetSwitchMask, on);
    return commit(std::move(words));
}

ErrorCodes_t TravikSwitches::setProtocolBit(bool on)
{
    std::vector<uint16_t> words = copy();
    writeBit(words, tables_.protocolSwitchWord, tables_.protocolSwitchMask, on);
    return commit(std::move(words));
}

ErrorCodes_t TravikSwitches::writeDebugBit(uint16_t wordOffset, uint16_t bitOffset, bool value)
{
    // writeBit() would skip such a word silently; the test here turns that into an error and
    // avoids a pointless send.
    if (wordOffset >= tables_.txDataWordsNum) {
        return ErrorValueOutOfRange;
    }
    // Offset 33 becomes bit 1, mask 0x0002; offset 16 gives a mask of 0 after the cast, so the
    // words are sent unchanged.
    std::vector<uint16_t> words = copy();
    // Bits 16-31 of the shifted mask fall outside the word.
    writeBit(words, wordOffset, static_cast<uint16_t>(uint32_t{1} << (bitOffset % 32u)), value);
    return commit(std::move(words));
}

ErrorCodes_t TravikSwitches::offered(const SwitchTable_t& table)
{
    return table.num() != 0 ? Success : ErrorFeatureNotImplemented;
}

ErrorCodes_t TravikSwitches::applyDefaultSwitches()
{
    if (tables_.defaultSwitches.num() == 0) {
        return Success;
    }
    std::vector<uint16_t> words = copy();
    // Passing on as true gives each listed bit its lut value directly; bits outside the table keep
    // their present state.
    applyTable(words, tables_.defaultSwitches, 0, true, true);
    return commit(std::move(words));
}

ErrorCodes_t TravikSwitches::applyDefaultRegisters()
{
    const RegisterList_t& registers = tables_.defaultRegisters;
    // Registers accepted before a refusal stay written, as nothing is rolled back.
    for (uint16_t i = 0; i < registers.num(); ++i) {
        const ErrorCodes_t result = sender_.sendCommandHeld(
            TravikOpRegisters, {registers.addresses[i], registers.values[i]}, 2);
        if (result != Success) {
            return result;
        }
    }
    return Success;
}
