/*
 * Fills, merges and reads two sets of calibration tables, one in force and one as loaded. The two
 * loading functions write both sets, while takeEmptyTables fills gaps in the set in force and
 * leaves the loaded one alone. Both offset lookups go through one bounds-checked helper and differ
 * only in the set they read.
 */
#include "devicelib/core/CalibrationStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Table = CalibrationStore::Table;

// The tables that a whole record copies and takes: every table but the
// access-resistance and shunt tables, which only the loading fills.
constexpr Table CalibrationParams_t::*WholeTables[] = {
    &CalibrationParams_t::vcCurrentGains,
    &CalibrationParams_t::vcCurrentOffsets,
    &CalibrationParams_t::vcVoltageGains,
    &CalibrationParams_t::vcVoltageOffsets,
    &CalibrationParams_t::ccVoltageGains,
    &CalibrationParams_t::ccVoltageOffsets,
    &CalibrationParams_t::ccCurrentGains,
    &CalibrationParams_t::ccCurrentOffsets,
};

// True for a table with no rows or with empty rows, since there is no value to fail the test.
bool allFinite(const Table& table)
{
    return std::all_of(table.begin(), table.end(), [](const std::vector<Measurement_t>& row) {
        return std::all_of(
            row.begin(), row.end(), [](const Measurement_t& v) { return std::isfinite(v.value); });
    });
}

Measurement_t vcCurrentOffsetOf(
    const CalibrationParams_t& calibration, uint32_t rangeIdx, std::size_t channel)
{
    const Table& table = calibration.vcCurrentOffsets;
    // The row is checked before its length, because table[rangeIdx] is only valid once rangeIdx is
    // in range. With two rows, rangeIdx 2 gives 0 A.
    if (rangeIdx < table.size() && channel < table[rangeIdx].size()) {
        return table[rangeIdx][channel];
    }
    return Measurement_t(0.0, PrefixNone, "A");
}

} // namespace

void CalibrationStore::setLoaded(
    CalibrationParams_t params, ErrorCodes_t error, CalibrationFiles_t files)
{
    // The copy must come before the move, which gives up the contents of params.
    loaded_ = params;
    params_ = std::move(params);
    loadingError_ = error;
    files_ = std::move(files);
}

void CalibrationStore::setLoadedTable(Table CalibrationParams_t::*table, Table values)
{
    loaded_.*table = values;
    params_.*table = std::move(values);
}

void CalibrationStore::copyTablesInto(CalibrationParams_t& to) const
{
    for (Table CalibrationParams_t::*table : WholeTables) {
        if (!(params_.*table).empty()) {
            to.*table = params_.*table;
        }
    }
}

ErrorCodes_t CalibrationStore::takeEmptyTables(CalibrationParams_t& from)
{
    const auto taken = [&](Table CalibrationParams_t::*table) {
        return !(from.*table).empty() && (params_.*table).empty();
    };
    // A table taken with a value that is not a finite number would encode
    // nothing for it, and the offset recalibration would compute from it.
    for (Table CalibrationParams_t::*table : WholeTables) {
        // All tables are checked before the first move, so a refusal leaves both records whole. A
        // NaN in a table that is already filled in force is not looked at, as that table would not
        // be taken.
        if (taken(table) && !allFinite(from.*table)) {
            return ErrorValueOutOfRange;
        }
    }
    for (Table CalibrationParams_t::*table : WholeTables) {
        if (taken(table)) {
            params_.*table = std::move(from.*table);
        }
    }
    return Success;
}

Measurement_t CalibrationStore::vcCurrentOffset(uint32_t rangeIdx, std::size_t channel) const
{
    return vcCurrentOffsetOf(params_, rangeIdx, channel);
}

Measurement_t CalibrationStore::loadedVcCurrentOffset(uint32_t rangeIdx, std::size_t channel) const
{
    return vcCurrentOffsetOf(loaded_, rangeIdx, channel);
}
