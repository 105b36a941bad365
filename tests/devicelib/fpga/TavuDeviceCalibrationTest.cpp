// Calibration values on the FPGA-board devices, on the command test model
// without threads: the set and update operations, the prefix the stored
// values take, the rows the range selectors encode, and setCalibParams.

#include "devicelib/fpga/CommandTestModel.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tavu_test::CommandTestLayout;
using tavu_test::CommandTestModel;
using tavu_test::SentMessage;

uint16_t twos(int32_t code)
{
    return static_cast<uint16_t>(static_cast<int16_t>(code));
}

class Calibration : public ::testing::Test {
protected:
    void SetUp() override { model.prepare(); }

    std::vector<SentMessage> takeQueued()
    {
        const std::size_t before = model.sentCount();
        model.sendQueuedMessages();
        const std::vector<SentMessage> all = model.sentMessages();
        return std::vector<SentMessage>(
            all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    std::vector<uint16_t> words(uint16_t first, std::size_t n) const
    {
        return std::vector<uint16_t>(
            model.txWords.begin() + first, model.txWords.begin() + first + n);
    }

    CommandTestModel model;
    const CommandTestLayout& l = model.commandLayout();
};

TEST_F(Calibration, OffsetsAreStoredInThePrefixOfTheirCalibrationRange)
{
    // The offset range of current-clamp voltage range 0 is in mV, step
    // 0.01 mV.
    ASSERT_EQ(model.setCalibCcVoltageOffset({0, 1, 2},
                  {Measurement_t(2.0, PrefixMilli, "V"), Measurement_t(0.002, PrefixNone, "V"),
                      Measurement_t(3.0, PrefixMicro, "V")},
                  false),
        Success);
    const std::vector<Measurement_t>& row = model.calibration.params().ccVoltageOffsets[0];
    EXPECT_EQ(row[0].prefix, PrefixMilli);
    EXPECT_NEAR(row[0].value, 2.0, 1e-12);
    EXPECT_EQ(row[1].prefix, PrefixMilli);
    EXPECT_NEAR(row[1].value, 2.0, 1e-12);
    EXPECT_EQ(row[2].prefix, PrefixMilli);
    EXPECT_NEAR(row[2].value, 0.003, 1e-12);
    EXPECT_EQ(words(l.ccVoltageOffset[0], 3), (std::vector<uint16_t>{200, 200, 0}));
    // Without apply nothing is queued; the next command carries the words.
    EXPECT_EQ(model.queuedCount(), 0u);
    ASSERT_EQ(model.setCustomFlag(0, true, true), Success);
    const std::vector<SentMessage> sent = takeQueued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].offsetWord, l.optionsWord & ~1u);
    EXPECT_EQ(sent[0].offsetWord + sent[0].words.size(), (l.ccVoltageOffset[0] + 3u + 1u) & ~1u);
}

TEST_F(Calibration, AGainBeyondItsRangeIsStoredAsGivenAndEncodedAtTheLimit)
{
    ASSERT_EQ(
        model.setCalibVcCurrentGain({3}, {Measurement_t(40.0, PrefixNone, "")}, true), Success);
    EXPECT_EQ(model.calibration.params().vcCurrentGains[0][3].value, 40.0);
    EXPECT_EQ(model.txWords[l.vcCurrentGain + 3], 0x7FFF);
    EXPECT_EQ(takeQueued().size(), 1u);
}

// Loaded values are in base units; each row takes its range's prefix when
// the range is selected, and the registers follow the selected row.
TEST_F(Calibration, RangeChangesEncodeTheRowsOfTheNewRangeInItsPrefix)
{
    ASSERT_EQ(model.updateCalibVcCurrentOffset(model.allChannelIndexes, false), Success);
    ASSERT_EQ(model.updateCalibVcCurrentGain(model.allChannelIndexes, false), Success);
    EXPECT_EQ(words(l.vcCurrentOffset[0], 4), (std::vector<uint16_t>{10, 20, 30, 40}));
    EXPECT_EQ(words(l.vcCurrentGain, 4), (std::vector<uint16_t>{1024, 1025, 1026, 1027}));
    ASSERT_EQ(
        model.setCalibVcCurrentOffset({1}, {Measurement_t(0.5, PrefixNano, "A")}, true), Success);
    EXPECT_EQ(model.txWords[l.vcCurrentOffset[0] + 1], 500);

    ASSERT_EQ(model.setVcCurrentRange(1, true), Success);
    // Range 1 is in pA with a step of 0.1 pA.
    EXPECT_EQ(words(l.vcCurrentOffset[1], 4), (std::vector<uint16_t>{20, 40, 60, 80}));
    EXPECT_EQ(words(l.vcCurrentGain, 4), (std::vector<uint16_t>{1280, 1281, 1282, 1283}));
    EXPECT_EQ(words(l.shConductance[1], 4), (std::vector<uint16_t>{20, 40, 60, 80}));
    EXPECT_EQ(model.calibration.params().vcCurrentOffsets[1][2].prefix, PrefixPico);
    EXPECT_NEAR(model.calibration.params().vcCurrentOffsets[1][2].value, 6.0, 1e-9);
    // The value set before stays in the first range's row.
    EXPECT_EQ(model.calibration.params().vcCurrentOffsets[0][1].value, 0.5);

    ASSERT_EQ(model.setVcCurrentRange(0, true), Success);
    EXPECT_EQ(words(l.vcCurrentOffset[0], 4), (std::vector<uint16_t>{10, 500, 30, 40}));
    EXPECT_EQ(words(l.vcCurrentGain, 4), (std::vector<uint16_t>{1024, 1025, 1026, 1027}));
    // One message per range change.
    EXPECT_EQ(takeQueued().size(), 3u);
}

TEST_F(Calibration, TheOtherSignalsFollowTheirOwnRangeSelectors)
{
    ASSERT_EQ(model.setCcCurrentRange(1, false), Success);
    EXPECT_EQ(words(l.ccCurrentOffset[1], 4), (std::vector<uint16_t>{20, 40, 60, 80}));
    EXPECT_EQ(words(l.ccCurrentGain, 4), (std::vector<uint16_t>{1280, 1281, 1282, 1283}));
    ASSERT_EQ(model.setCcVoltageRange(0, false), Success);
    EXPECT_EQ(words(l.ccVoltageOffset[0], 4), (std::vector<uint16_t>{10, 20, 30, 40}));
    EXPECT_EQ(words(l.ccVoltageGain, 4), (std::vector<uint16_t>{1024, 1025, 1026, 1027}));
    model.liquidJunctionSameRangeAsVcDac = false;
    ASSERT_EQ(model.setVcVoltageRange(1, false), Success);
    EXPECT_EQ(words(l.vcVoltageOffset[1], 4), (std::vector<uint16_t>{20, 40, 60, 80}));
    EXPECT_EQ(words(l.vcVoltageGain, 4), (std::vector<uint16_t>{1280, 1281, 1282, 1283}));
    // Other rows and other signals' words stay as they were.
    EXPECT_EQ(words(l.vcCurrentOffset[0], 4), (std::vector<uint16_t>(4, 0)));
    EXPECT_EQ(model.queuedCount(), 0u);
}

TEST_F(Calibration, TheShuntIsZeroInCurrentClampAndComesBackWithTheVoltageClampRange)
{
    const uint16_t sh = l.shConductance[0];
    ASSERT_EQ(
        model.setCalibShConductance({2}, {Measurement_t(-0.5, PrefixNano, "S")}, false), Success);
    EXPECT_EQ(model.txWords[sh + 2], twos(-50));
    ASSERT_EQ(model.updateCalibShConductance(model.allChannelIndexes, false), Success);
    ASSERT_EQ(model.setCcCurrentRange(0, false), Success);
    EXPECT_EQ(words(sh, 4), (std::vector<uint16_t>(4, 0)));
    // The table keeps the values; the voltage-clamp current range encodes
    // them again.
    EXPECT_EQ(model.calibration.params().shCalibration[0][2].value, -0.5);
    ASSERT_EQ(model.setVcCurrentRange(0, false), Success);
    EXPECT_EQ(words(sh, 4), (std::vector<uint16_t>{10, 20, twos(-50), 40}));
}

TEST_F(Calibration, RefusedCallsChangeNothing)
{
    const std::vector<uint16_t> image = model.txWords;
    const CalibrationParams_t tables = model.calibration.params();
    const Measurement_t one(1.0, PrefixNone, "");
    EXPECT_EQ(model.setCalibVcCurrentGain({}, {}, true), ErrorValueOutOfRange);
    EXPECT_EQ(model.setCalibVcCurrentGain({4}, {one}, true), ErrorValueOutOfRange);
    EXPECT_EQ(model.setCalibVcCurrentGain({0, 1}, {one}, true), ErrorValueOutOfRange);
    EXPECT_EQ(model.updateCalibCcVoltageOffset({1, 7}, true), ErrorValueOutOfRange);
    model.coders.record().calibVcCurrentGainCoders.clear();
    EXPECT_EQ(model.setCalibVcCurrentGain({0}, {one}, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(model.updateCalibVcCurrentGain({0}, true), ErrorFeatureNotImplemented);
    model.coders.record().calibCcVoltageOffsetCoders.clear();
    EXPECT_EQ(model.updateCalibCcVoltageOffset({0}, true), ErrorFeatureNotImplemented);

    EXPECT_EQ(model.txWords, image);
    EXPECT_EQ(
        model.calibration.params().vcCurrentGains[0][0].value, tables.vcCurrentGains[0][0].value);
    EXPECT_EQ(model.calibration.params().ccVoltageOffsets[0][1].prefix,
        tables.ccVoltageOffsets[0][1].prefix);
    EXPECT_EQ(model.queuedCount(), 0u);
}

TEST_F(Calibration, SetCalibParamsFillsOnlyTheEmptyTables)
{
    CalibrationParams_t given;
    const std::vector<std::vector<Measurement_t>> full(
        2, std::vector<Measurement_t>(4, Measurement_t(7.0)));
    given.vcCurrentGains = full;
    given.vcCurrentOffsets = full;
    given.vcVoltageGains = full;
    given.vcVoltageOffsets = full;
    given.rsCalibration = full;
    given.shCalibration = full;
    given.ccVoltageGains = full;
    given.ccVoltageOffsets = full;
    given.ccCurrentGains = full;
    given.ccCurrentOffsets = full;

    CalibrationParams_t& c = model.calibration.params();
    const std::vector<std::vector<Measurement_t>> gains = c.vcCurrentGains;
    c = CalibrationParams_t();
    c.vcCurrentGains = gains;
    const std::vector<uint16_t> image = model.txWords;
    EXPECT_EQ(model.setCalibParams(given), Success);

    EXPECT_EQ(c.vcCurrentGains[0][0].value, gains[0][0].value);
    EXPECT_TRUE(c.rsCalibration.empty());
    EXPECT_TRUE(c.shCalibration.empty());
    for (const auto* table : {&c.vcCurrentOffsets, &c.vcVoltageGains, &c.vcVoltageOffsets,
             &c.ccVoltageGains, &c.ccVoltageOffsets, &c.ccCurrentGains, &c.ccCurrentOffsets}) {
        ASSERT_EQ(table->size(), 2u);
        EXPECT_EQ((*table)[1][3].value, 7.0);
    }
    // Nothing is encoded until an update.
    EXPECT_EQ(model.txWords, image);
    EXPECT_EQ(model.queuedCount(), 0u);
}

// A table that would be taken holding a value that is not a number refuses
// the whole set; one that would not be taken (the device's is full) does
// not matter.
TEST_F(Calibration, SetCalibParamsRefusesTablesWithValuesThatAreNoNumbers)
{
    const std::vector<std::vector<Measurement_t>> full(
        2, std::vector<Measurement_t>(4, Measurement_t(7.0)));
    CalibrationParams_t& c = model.calibration.params();
    c = CalibrationParams_t();
    c.vcCurrentGains = full;

    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad);
        CalibrationParams_t given;
        given.vcCurrentOffsets = full;
        given.ccCurrentOffsets = full;
        given.ccCurrentOffsets[1][2].value = bad;
        EXPECT_EQ(model.setCalibParams(given), ErrorValueOutOfRange);
        EXPECT_TRUE(c.vcCurrentOffsets.empty()) << "nothing is taken";
        EXPECT_TRUE(c.ccCurrentOffsets.empty());
    }

    CalibrationParams_t given;
    given.vcCurrentGains = full;
    given.vcCurrentGains[0][0].value = std::nan("");
    given.vcCurrentOffsets = full;
    EXPECT_EQ(model.setCalibParams(given), Success);
    EXPECT_EQ(c.vcCurrentGains[0][0].value, 7.0);
    EXPECT_EQ(c.vcCurrentOffsets.size(), 2u);
}

// The calibration files of the command test model (2 boards of 2 channels,
// 2 ranges of every kind), read by the device's own loader: each value
// must be one the model's coder for its table and range can hold.
class CalibrationFromFiles : public ::testing::Test {
protected:
    struct Model : CommandTestModel {
        void loadFromFiles() { TavuDevice::loadCalibration(); }
    };

    // A file of the given lines into the device's folder.
    void write(const std::string& name, const std::vector<std::string>& lines)
    {
        std::filesystem::create_directories(folder);
        std::ofstream out(folder / name);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
    }

    // Two parts of 2 ranges of gains and offsets; values[i] is the line
    // after the (i / 2)-th skipped line: gains on even, offsets on odd.
    static std::vector<std::string> gainOffsetFile(const std::vector<std::string>& values)
    {
        std::vector<std::string> lines = {"header"};
        for (std::size_t i = 0; i < values.size(); i += 2) {
            lines.push_back("range");
            lines.push_back(values[i]);
            lines.push_back(values[i + 1]);
        }
        return lines;
    }

    static std::vector<std::string> valueFile(const std::string& row0, const std::string& row1)
    {
        return {"header", "range", row0, "range", row1};
    }

    tavu_test::TempFolder temp{"tavu_calib_device_"};
    tavu_test::ScopedHome homeVariable{temp.path()};
    std::filesystem::path folder
        = std::filesystem::path(temp.path()) / "TAVU_calib_folder" / "TEST000002";
    Model model;
};

TEST_F(CalibrationFromFiles, ValuesOutsideTheCodersSpanAreRefused)
{
    write("boardMapping.csv", {"B1,X", "B2,Y"});
    // Board 0: a gain of 40 where the gain coders end just below 32.
    write("X.csv", gainOffsetFile({"1,40", "0,0", "1,1", "0,0", "1,1", "0,0", "1,1", "0,0"}));
    // Board 0: 200 pA in the current-clamp current offset range 1, which
    // ends at 100 pA.
    write("X_cc.csv", gainOffsetFile({"1,1", "0,0", "1,1", "0,0", "1,1", "0,0", "1,1", "0,2e-10"}));
    // Board 0: an access-resistance value of 3 V, beyond the widest
    // liquid-junction range (2 V) it is added to.
    write("X_rs.csv", valueFile("0,0", "3,0"));
    write("X_sh.csv", valueFile("0,0", "0,0"));
    // Board 1: values within their spans, one at a limit given in another
    // prefix (1.9 nA of 2 nA, 9 mV of 10 mV, -0.1 V exactly).
    write(
        "Y.csv", gainOffsetFile({"2,31.99", "1.9e-9,0", "1,1", "0,0", "1,1", "0,0", "1,1", "0,0"}));
    write("Y_cc.csv",
        gainOffsetFile({"1,1", "0.009,0", "1,1", "-0.1,0", "1,1", "0,0", "1,1", "0,0"}));
    write("Y_rs.csv", valueFile("1.5,0", "0,0"));
    write("Y_sh.csv", valueFile("0,0", "0,0"));

    model.prepare();
    model.loadFromFiles();
    EXPECT_EQ(model.calibration.loadingError(), ErrorCalibrationMappingIncomplete);
    std::vector<std::vector<bool>> flags;
    ASSERT_EQ(model.getCalibFilesFlags(flags), Success);
    EXPECT_EQ(flags,
        (std::vector<std::vector<bool>>{{false, false, true, true, true, true}, {false, true}}));

    const CalibrationParams_t& c = model.calibration.params();
    // Board 0 keeps the defaults of its refused files.
    EXPECT_EQ(c.vcCurrentGains[0][1].value, 1.0);
    EXPECT_EQ(c.rsCalibration[1][0].value, 0.0);
    EXPECT_EQ(c.ccCurrentOffsets[1][1].value, 0.0);
    // Board 1's values are taken.
    EXPECT_EQ(c.vcCurrentGains[0][2].value, 2.0);
    EXPECT_EQ(c.vcCurrentGains[0][3].value, 31.99);
    EXPECT_EQ(c.vcCurrentOffsets[0][2].value, 1.9e-9);
    EXPECT_EQ(c.ccVoltageOffsets[0][2].value, 0.009);
    EXPECT_EQ(c.ccVoltageOffsets[1][2].value, -0.1);
    EXPECT_EQ(c.rsCalibration[0][2].value, 1.5);
}

} // namespace
