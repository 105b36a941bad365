#include "devicelib/ftdi/TravikCompensations.h"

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

bool currentClampType(uint32_t type)
{
    return type == 6 || type == 7;
}

} // namespace

std::size_t TravikCompensations::entry(uint32_t type)
{
    return type < CompensationTypesNum ? EntryOfType[type] : EntriesNum;
}

void TravikCompensations::reset(uint16_t channelsNum)
{
    for (std::vector<bool>& flags : enabled_) {
        flags.assign(channelsNum, false);
    }
    for (std::vector<uint16_t>& fields : optionFields_) {
        fields.assign(channelsNum, 0);
    }
}

ErrorCodes_t TravikCompensations::offered(std::size_t k) const
{
    return k < EntriesNum && tables_.compensationsImplemented[k] ? Success
                                                                 : ErrorFeatureNotImplemented;
}

ErrorCodes_t TravikCompensations::typeUsable(uint32_t type, bool vcGroupOn, bool ccGroupOn) const
{
    if (!servedType(type) || !tables_.compensationsImplemented[entry(type)]) {
        return ErrorFeatureNotImplemented;
    }
    const bool groupOn = currentClampType(type) ? ccGroupOn : vcGroupOn;
    return groupOn ? Success : ErrorCompensationNotAvailable;
}

ErrorCodes_t TravikCompensations::optionNames(uint32_t type, std::vector<std::string>& names) const
{
    const std::size_t k = entry(type);
    if (k >= EntriesNum || tables_.compensationOptionNames[k].empty()) {
        return ErrorFeatureNotImplemented;
    }
    names = tables_.compensationOptionNames[k];
    return Success;
}

bool TravikCompensations::hasOption(std::size_t k, uint16_t optionIdx) const
{
    return optionIdx < tables_.compensationOptionNames[k].size();
}

uint16_t TravikCompensations::optionField(std::size_t k, uint16_t optionIdx) const
{
    return static_cast<uint16_t>(
        (optionIdx << tables_.compensationOptionShifts[k]) & tables_.compensationOptionMasks[k]);
}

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
