// The calibration store alone: the tables in force and as loaded, the
// loading state, and what whole records copy and take.

#include "devicelib/core/CalibrationStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Table = CalibrationStore::Table;

// One range of values in amperes, one entry per channel.
Table oneRange(const std::vector<double>& values)
{
    std::vector<Measurement_t> row;
    for (double v : values) {
        row.emplace_back(v, PrefixNone, "A");
    }
    return Table{row};
}

// A load of two boards of one channel each, one range, where the second
// board's current-clamp file was missing.
CalibrationFiles_t filesWithOneMissing()
{
    CalibrationFiles_t files;
    files.fileNames = {"X", "Y"};
    files.okFlags = {{true, true, true, true, true, true}, {true, false}};
    files.folderPath = "/home/u/TAVU_calib_folder/S1/";
    files.mappingFilePath = "/home/u/TAVU_calib_folder/S1/boardMapping.csv";
    return files;
}

TEST(CalibrationStore, BeforeALoadNothingIsLoadedAndEveryOffsetIsTheNeutralZero)
{
    const CalibrationStore store;
    EXPECT_EQ(store.loadingError(), ErrorCalibrationNotLoadedYet);
    EXPECT_TRUE(store.files().fileNames.empty());
    EXPECT_TRUE(store.files().okFlags.empty());
    EXPECT_TRUE(store.files().folderPath.empty());
    EXPECT_TRUE(store.params().vcCurrentOffsets.empty());
    const Measurement_t offset = store.loadedVcCurrentOffset(0, 0);
    EXPECT_EQ(offset.value, 0.0);
    EXPECT_EQ(offset.prefix, PrefixNone);
    EXPECT_EQ(offset.unit, "A");
}

// The offset recalibration changes the tables in force and its reset goes
// back to the loaded values: the two must never share their entries.
TEST(CalibrationStore, ALoadKeepsItsCopyWhileTheTablesInForceChange)
{
    CalibrationStore store;
    CalibrationParams_t params;
    params.vcCurrentOffsets = oneRange({1.0e-12, -2.0e-12});
    params.ccVoltageGains = oneRange({1.0, 1.0});
    store.setLoaded(params, ErrorCalibrationFileMissing, filesWithOneMissing());

    store.params().vcCurrentOffsets[0][1] = Measurement_t(5.0, PrefixPico, "A");

    EXPECT_EQ(store.vcCurrentOffset(0, 1).value, 5.0);
    EXPECT_EQ(store.vcCurrentOffset(0, 1).prefix, PrefixPico);
    EXPECT_EQ(store.loadedVcCurrentOffset(0, 1).value, -2.0e-12);
    EXPECT_EQ(store.loadedParams().vcCurrentOffsets[0][1].prefix, PrefixNone);
    EXPECT_EQ(store.loadedParams().ccVoltageGains.size(), 1u);

    EXPECT_EQ(store.loadingError(), ErrorCalibrationFileMissing);
    EXPECT_EQ(store.files().fileNames, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(store.files().okFlags[1], (std::vector<bool>{true, false}));
    EXPECT_EQ(store.files().mappingFilePath, "/home/u/TAVU_calib_folder/S1/boardMapping.csv");
}

TEST(CalibrationStore, OffsetsBeyondTheTableAreTheNeutralZero)
{
    CalibrationStore store;
    CalibrationParams_t params;
    params.vcCurrentOffsets = oneRange({3.0e-12, 4.0e-12});
    store.setLoaded(params, Success, CalibrationFiles_t());

    EXPECT_EQ(store.vcCurrentOffset(0, 1).value, 4.0e-12);
    // A range the table has no row for, and a channel beyond its row.
    for (const Measurement_t& offset : {store.vcCurrentOffset(1, 0), store.vcCurrentOffset(0, 2),
             store.loadedVcCurrentOffset(1, 0), store.loadedVcCurrentOffset(0, 2)}) {
        EXPECT_EQ(offset.value, 0.0);
        EXPECT_EQ(offset.prefix, PrefixNone);
        EXPECT_EQ(offset.unit, "A");
    }
}

// A family that loads one table (the offsets it keeps elsewhere) leaves the
// others and the loading state as they were.
TEST(CalibrationStore, OneLoadedTableLeavesTheOthersAndTheLoadingState)
{
    CalibrationStore store;
    CalibrationParams_t params;
    params.vcCurrentGains = oneRange({2.0});
    params.ccVoltageOffsets = oneRange({7.0});
    store.setLoaded(params, ErrorCalibrationMappingIncomplete, filesWithOneMissing());

    store.setLoadedTable(&CalibrationParams_t::ccVoltageOffsets, oneRange({0.0, 0.0}));

    for (const CalibrationParams_t* copy : {&store.params(), &store.loadedParams()}) {
        ASSERT_EQ(copy->ccVoltageOffsets.size(), 1u);
        ASSERT_EQ(copy->ccVoltageOffsets[0].size(), 2u);
        EXPECT_EQ(copy->ccVoltageOffsets[0][1].value, 0.0);
    }
    EXPECT_EQ(store.params().vcCurrentGains[0][0].value, 2.0);
    EXPECT_EQ(store.loadedParams().vcCurrentGains[0][0].value, 2.0);
    EXPECT_EQ(store.loadingError(), ErrorCalibrationMappingIncomplete);
    EXPECT_EQ(store.files().okFlags.size(), 2u);

    // The copy in force changes alone.
    store.params().ccVoltageOffsets[0][0].value = 9.0;
    EXPECT_EQ(store.loadedParams().ccVoltageOffsets[0][0].value, 0.0);
}

// Whole records never carry the access-resistance and shunt tables: only
// the loading fills those, in either direction.
TEST(CalibrationStore, WholeRecordsLeaveTheAccessResistanceAndShuntTablesAlone)
{
    CalibrationStore store;
    CalibrationParams_t loaded;
    loaded.vcCurrentGains = oneRange({2.0});
    loaded.rsCalibration = oneRange({0.5});
    loaded.shCalibration = oneRange({0.25});
    store.setLoaded(loaded, Success, CalibrationFiles_t());

    CalibrationParams_t out;
    out.rsCalibration = oneRange({-1.0});
    out.ccCurrentGains = oneRange({-2.0});
    store.copyTablesInto(out);
    EXPECT_EQ(out.vcCurrentGains[0][0].value, 2.0);
    EXPECT_EQ(out.rsCalibration[0][0].value, -1.0) << "kept";
    EXPECT_TRUE(out.shCalibration.empty());
    EXPECT_EQ(out.ccCurrentGains[0][0].value, -2.0) << "the store's is empty: kept";

    CalibrationStore empty;
    CalibrationParams_t given;
    given.rsCalibration = oneRange({1.0});
    given.shCalibration = oneRange({1.0});
    given.ccCurrentGains = oneRange({3.0});
    EXPECT_EQ(empty.takeEmptyTables(given), Success);
    EXPECT_TRUE(empty.params().rsCalibration.empty());
    EXPECT_TRUE(empty.params().shCalibration.empty());
    EXPECT_EQ(empty.params().ccCurrentGains[0][0].value, 3.0);
    EXPECT_TRUE(empty.loadedParams().ccCurrentGains.empty()) << "a set is no load";
}

} // namespace
