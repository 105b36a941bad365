#ifndef TAVU_DEVICELIB_FTDI_TRAVIKCOMPENSATIONS_H
#define TAVU_DEVICELIB_FTDI_TRAVIKCOMPENSATIONS_H

#include "devicelib/core/CompensationTypes.h"
#include "devicelib/core/ErrorCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Per-entry tables (compensation types 0, 6, 1, 2, 3, 4, 5, 7 in this order,
// see TravikCompensations::entry) that a model states about its
// compensations.
struct TravikCompensationTables_t {
    static constexpr std::size_t EntriesNum = 8;

    // Per entry k, whether the model offers it.
    std::array<bool, EntriesNum> compensationsImplemented{};
    // Per entry k, the option names (none: the entry has no option field).
    std::array<std::vector<std::string>, EntriesNum> compensationOptionNames;
    // Per entry k, where the option field lives in the channel's switch
    // words: the word (relative to the channel's group), its mask and the
    // shift of an option index into it.
    std::array<uint16_t, EntriesNum> compensationOptionWords{};
    std::array<uint16_t, EntriesNum> compensationOptionMasks{};
    std::array<uint16_t, EntriesNum> compensationOptionShifts{};
    // Register pairs in one compensation-register message.
    uint16_t compensationRegistersNum = 0;
};

// The compensation books of an FTDI amplifier: the model's per-entry tables,
// per type and channel the effective enable that drives the switch bits,
// and per entry and channel the option field (already shifted into place)
// that the switch words carry. The device's operations decide what is sent
// and when; this part answers what the books say and keeps them.
//
// Called under the device's commandMutex; owns no lock.
class TravikCompensations {
public:
    static constexpr std::size_t EntriesNum = TravikCompensationTables_t::EntriesNum;

    // The entry of a compensation type: 0, 2, 3, 4, 5, 6, 1, 7 for types 0
    // to 7; EntriesNum for a type beyond them.
    static std::size_t entry(uint32_t type);

    // The model's tables, which the model fills.
    TravikCompensationTables_t& tables() { return tables_; }
    const TravikCompensationTables_t& tables() const { return tables_; }

    // Every type's enables and every entry's option fields sized to
    // channelsNum channels, all off and option 0.
    void reset(uint16_t channelsNum);

    // Success when the model offers entry k, else ErrorFeatureNotImplemented.
    ErrorCodes_t offered(std::size_t k) const;
    // Types 0, 1, 3, 4 (voltage-clamp group) and 6 (current-clamp group)
    // that the model offers; otherwise ErrorFeatureNotImplemented. A type
    // whose group is off answers ErrorCompensationNotAvailable.
    ErrorCodes_t typeUsable(uint32_t type, bool vcGroupOn, bool ccGroupOn) const;
    // The option names of a type: ErrorFeatureNotImplemented for a type
    // beyond 7 or without options.
    ErrorCodes_t optionNames(uint32_t type, std::vector<std::string>& names) const;
    // Whether entry k has option optionIdx.
    bool hasOption(std::size_t k, uint16_t optionIdx) const;
    // Option optionIdx of entry k shifted into its field.
    uint16_t optionField(std::size_t k, uint16_t optionIdx) const;

    // Per type, the per-channel effective enable.
    std::vector<bool>& compensationsEnabled(uint32_t type) { return enabled_[type]; }
    const std::array<std::vector<bool>, CompensationTypesNum>& allEnabled() const
    {
        return enabled_;
    }
    // Per entry, the per-channel option field.
    std::vector<uint16_t>& optionFields(std::size_t k) { return optionFields_[k]; }
    const std::array<std::vector<uint16_t>, EntriesNum>& selectedCompensationOptions() const
    {
        return optionFields_;
    }

    // Lays channel c's option fields over words, the channel's group of
    // words starting at word base (fields outside words are skipped).
    void writeOptionFields(std::vector<uint16_t>& words, uint16_t c, uint32_t base) const;

private:
    TravikCompensationTables_t tables_;
    std::array<std::vector<bool>, CompensationTypesNum> enabled_;
    std::array<std::vector<uint16_t>, EntriesNum> optionFields_;
};

#endif
