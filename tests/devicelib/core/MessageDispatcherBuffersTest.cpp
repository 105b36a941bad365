/*
 * Exercises the device core without hardware: the receive buffer, sample scaling, prefix
 * conversion, the first-order filters, per-channel storage and the default configuration. The
 * device tests work on a RecordingDevice, whose public state they set directly and whose call log,
 * kept as text, shows which setters ran and in what order. Order matters throughout: the layout
 * comes before createChannelData, which sizes the per-channel data from it, and filter settings
 * come before the step that computes coefficients. Expected filter values are rebuilt in the tests
 * from cutoff and sampling period rather than read back from the device.
 */
#include "devicelib/core/BoardModel.h"
#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"

#include "devicelib/core/RecordingDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using tavu_test::RecordingDevice;

constexpr double Pi = 3.14159265358979323846;

TEST(RxDataBuffer, AllocateAndFree)
{
    // The pointer is passed by reference: allocation fills it in and freeing sets it back to null,
    // which is what lets the second free below see a null pointer.
    int16_t* data = nullptr;
    ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    ASSERT_NE(data, nullptr);
    // The whole 2 MB belong to the caller (the sanitizer build checks it).
    data[0] = 1;
    // Index 0x100000 - 1 = 1048575 is the last sample: 1048576 samples of 2 bytes each make up the
    // 2 MB. Writing both ends makes a short allocation show up under the sanitizer.
    data[0x100000 - 1] = -1;
    EXPECT_EQ(MessageDispatcher::deallocateRxDataBuffer(data), Success);
    EXPECT_EQ(data, nullptr);
    // Freeing again is harmless.
    EXPECT_EQ(MessageDispatcher::deallocateRxDataBuffer(data), Success);
    EXPECT_EQ(data, nullptr);
}

// Conversion is a plain product of sample and resolution. The inputs include both ends of the
// int16_t range, so a sample read as unsigned would show: -32768 x 0.5 must give -16384, not
// +16384. Both resolutions are powers of two, so the products are exact.
TEST(SampleConversion, MultipliesBySignedSamples)
{
    RecordingDevice device;
    device.currentResolution = 0.5;
    device.voltageResolution = 0.125;
    const int16_t in[] = {-32768, -1, 0, 32767};
    // One element more than the four samples converted; the fifth keeps its 7 unless the
    // conversion writes past count.
    double out[5] = {7, 7, 7, 7, 7};

    ASSERT_EQ(device.convertCurrentValues(in, out, 4), Success);
    EXPECT_DOUBLE_EQ(out[0], -16384.0);
    EXPECT_DOUBLE_EQ(out[1], -0.5);
    EXPECT_DOUBLE_EQ(out[2], 0.0);
    EXPECT_DOUBLE_EQ(out[3], 16383.5);
    EXPECT_DOUBLE_EQ(out[4], 7.0) << "nothing beyond count";

    ASSERT_EQ(device.convertVoltageValues(in, out, 2), Success);
    EXPECT_DOUBLE_EQ(out[0], -4096.0);
    EXPECT_DOUBLE_EQ(out[1], -0.125);
    EXPECT_DOUBLE_EQ(out[2], 0.0);

    // A zero or negative count is accepted as nothing to do. Had even one sample been converted,
    // the current conversion, which runs last, would have left -16384 in out[0] instead of the
    // earlier -4096.
    for (int32_t count : {0, -5}) {
        ASSERT_EQ(device.convertVoltageValues(in, out, count), Success);
        ASSERT_EQ(device.convertCurrentValues(in, out, count), Success);
    }
    EXPECT_DOUBLE_EQ(out[0], -4096.0);
}

// The argument of convertValue is the multiplier of the wanted prefix, not a new value. The
// quantity stays the same while value and prefix change together: 1 kHz moved to 1e6 becomes 1 x
// 1000 / 1e6 = 0.001 MHz.
TEST(MeasurementConvertValue, MovesToTheClosestPrefix)
{
    Measurement_t m(1.0, PrefixKilo, "Hz");
    m.convertValue(1e6);
    EXPECT_DOUBLE_EQ(m.value, 0.001);
    EXPECT_EQ(m.prefix, PrefixMega);
    EXPECT_EQ(m.unit, "Hz");

    Measurement_t down(5000.0, PrefixNone, "Hz");
    // Towards a smaller prefix the number grows: 5000 / 0.001 = 5e6 mHz.
    down.convertValue(1e-3);
    EXPECT_DOUBLE_EQ(down.value, 5e6);
    EXPECT_EQ(down.prefix, PrefixMilli);

    Measurement_t same(3.0, PrefixMicro, "s");
    same.convertValue(1e-6);
    EXPECT_DOUBLE_EQ(same.value, 3.0);
    EXPECT_EQ(same.prefix, PrefixMicro);

    // The prefix stays within f .. P.
    Measurement_t huge(2.0, PrefixTera, "Hz");
    // 1e30 lies far above the largest prefix, so the choice stops at peta.
    huge.convertValue(1e30);
    EXPECT_EQ(huge.prefix, PrefixPeta);
}

// A device sampling at 200 kHz (5 us) with 1 voltage and 2 current channels.
struct FilterDevice : RecordingDevice {
    // The rate and the period are set separately and must agree: 1 / 200 kHz = 5 us.
    // createChannelData comes last because it sizes the filter histories from the layout, giving
    // three rows: row 0 for the voltage channel, rows 1 and 2 for the current channels.
    FilterDevice()
    {
        setLayout(1, 2, 1);
        samplingRate = Measurement_t(200.0, PrefixKilo, "Hz");
        integrationStep = Measurement_t(5.0, PrefixMicro, "s");
        createChannelData();
    }

    // Numerator and denominator of {1, 0} reduce the filter to y[n] = x[n], with no share of the
    // previous input or output. That is how a switched-off filter is represented.
    void expectPassThrough() const
    {
        for (const double* pair : {dataFilter.iirVNum(), dataFilter.iirVDen(), dataFilter.iirINum(),
                 dataFilter.iirIDen()}) {
            EXPECT_DOUBLE_EQ(pair[0], 1.0);
            EXPECT_DOUBLE_EQ(pair[1], 0.0);
        }
    }

    // Runs samples through row r the way the received-data path does:
    // one filter step per sample, then the history position flips.
    std::vector<double> run(uint16_t r, const std::vector<double>& xs, bool current)
    {
        std::vector<double> ys;
        for (double x : xs) {
            // The current flag only selects the coefficient pair; the caller must pass a row that
            // fits it, 0 for voltage and 1 or 2 for current.
            ys.push_back(current ? applyFilter(r, x, dataFilter.iirINum(), dataFilter.iirIDen())
                                 : applyFilter(r, x, dataFilter.iirVNum(), dataFilter.iirVDen()));
            // The step takes no row, so it moves the history position for the whole device.
            // Without it the next sample would not find this one as its predecessor.
            dataFilter.advanceHistory(1);
        }
        return ys;
    }
};

TEST(FilterCoefficients, DownsamplingImposesTheAntiAliasingLowPass)
{
    FilterDevice device;
    // Only the current flag is set and the filter itself is never made active, so any filtering
    // seen here comes from downsampling alone.
    device.dataFilter.setCurrentFlag(true);
    ASSERT_EQ(device.setDownsamplingRatio(10), Success);

    EXPECT_TRUE(device.downsamplingFlag);
    EXPECT_EQ(device.selectedDownsamplingRatio, 10u);
    EXPECT_TRUE(device.dataFilter.antiAliasingFilterActive());
    // 200 kHz x 0.25 / 10 = 5 kHz, in MHz to go with the period in us.
    EXPECT_DOUBLE_EQ(
        device.dataFilter.rawDataFilterActualCutoffFrequency().getNoPrefixValue(), 5000.0);
    EXPECT_EQ(device.dataFilter.rawDataFilterActualCutoffFrequency().prefix, PrefixMega);

    // MHz times us cancel out, so w = 2 pi x 0.005 x 5 = 0.157 and k = 1.843 / 2.157 = 0.854.
    const double w = 2.0 * Pi * 0.005 * 5.0;
    const double k = (2.0 - w) / (2.0 + w);
    EXPECT_NEAR(w, 0.157, 1e-3);
    EXPECT_NEAR(k, 0.854, 1e-3);
    EXPECT_DOUBLE_EQ(device.dataFilter.iirIDen()[0], 1.0);
    EXPECT_DOUBLE_EQ(device.dataFilter.iirIDen()[1], -k);
    // Both numerator terms are (1 - k) / 2, about 0.073. Their sum equals 1 - k, the sum of the
    // denominator terms, so a constant signal passes with gain 1.
    EXPECT_DOUBLE_EQ(device.dataFilter.iirINum()[0], (1.0 - k) / 2.0);
    EXPECT_DOUBLE_EQ(device.dataFilter.iirINum()[1], (1.0 - k) / 2.0);
    // The voltage samples are not filtered on this device.
    EXPECT_DOUBLE_EQ(device.dataFilter.iirVNum()[0], 1.0);
    EXPECT_DOUBLE_EQ(device.dataFilter.iirVNum()[1], 0.0);
    EXPECT_DOUBLE_EQ(device.dataFilter.iirVDen()[1], 0.0);

    // Even a high-pass user filter becomes a low-pass while downsampling.
    device.dataFilter.setLowPassFlag(false);
    // The changed flag is followed by a recomputation before the coefficients are read. A
    // high-pass would show here as a negative second numerator term, -(1 + k) / 2.
    device.computeFilterCoefficients();
    EXPECT_DOUBLE_EQ(device.dataFilter.iirINum()[1], (1.0 - k) / 2.0);

    // Ratio 1 switches downsampling, and with the filter off every filter,
    // off again.
    ASSERT_EQ(device.setDownsamplingRatio(1), Success);
    EXPECT_FALSE(device.downsamplingFlag);
    EXPECT_FALSE(device.dataFilter.antiAliasingFilterActive());
    device.expectPassThrough();
    const std::vector<double> raw = {3.0, -2.0, 7.5, 0.0, 1.0};
    // Exact equality is intended: multiplying by 1 and adding zero terms must return the samples
    // unchanged.
    EXPECT_EQ(device.run(1, raw, true), raw);
}

// The ratio divides the anti-aliasing cutoff, so zero has to be rejected before anything is
// stored: ratio, flag, coefficients and histories must all survive the refused call.
TEST(FilterCoefficients, RatioZeroIsRefusedAndChangesNothing)
{
    FilterDevice device;
    device.dataFilter.setCurrentFlag(true);
    ASSERT_EQ(device.setDownsamplingRatio(4), Success);
    const double num0 = device.dataFilter.iirINum()[0];
    const double den1 = device.dataFilter.iirIDen()[1];
    // Fills the history of row 1 so that clearing it would be noticed. With ratio 4 the cutoff is
    // 12.5 kHz and k about 0.672, so the two outputs are roughly 16.4 and 43.8.
    device.run(1, {100.0, 100.0}, true);

    EXPECT_EQ(device.setDownsamplingRatio(0), ErrorValueOutOfRange);
    EXPECT_EQ(device.selectedDownsamplingRatio, 4u);
    EXPECT_TRUE(device.downsamplingFlag);
    EXPECT_DOUBLE_EQ(device.dataFilter.iirINum()[0], num0);
    EXPECT_DOUBLE_EQ(device.dataFilter.iirIDen()[1], den1);
    // Both stored outputs are positive, so they cannot cancel, and the sum works whichever of the
    // two slots holds the newer one.
    EXPECT_NE(device.dataFilter.iirY()[1][0] + device.dataFilter.iirY()[1][1], 0.0)
        << "the histories were not cleared";
}

// One row of the cutoff table: the user's settings and the cutoff that should result once Nyquist
// and anti-aliasing limits are applied.
struct UserFilterCase {
    const char* what;
    Measurement_t cutoff;
    bool lowPass;
    uint32_t ratio;
    // Expected cutoff in Hz; 0 means no filter.
    double expectedCutoffHz;
};

// GoogleTest finds this overload through the argument's namespace and uses it to name the failing
// case; otherwise it would print the struct as raw bytes.
void PrintTo(const UserFilterCase& c, std::ostream* os)
{
    *os << c.what;
}

class UserFilter : public ::testing::TestWithParam<UserFilterCase> { };

// Applies one table row to both the voltage and the current filter and compares the coefficients
// with ones worked out from the expected cutoff.
TEST_P(UserFilter, ChoosesTheCutoff)
{
    const UserFilterCase& c = GetParam();
    FilterDevice device;
    device.dataFilter.setActiveFlag(true);
    device.dataFilter.setVoltageFlag(true);
    device.dataFilter.setCurrentFlag(true);
    device.dataFilter.setLowPassFlag(c.lowPass);
    device.dataFilter.setCutoffFrequency(c.cutoff);
    // Must follow the filter settings: no separate recomputation is made here, so this call is
    // what turns them into coefficients, even for ratio 1.
    ASSERT_EQ(device.setDownsamplingRatio(c.ratio), Success);

    // Comparing a double exactly is fine here because the zero is a literal from the table, not a
    // computed result.
    if (c.expectedCutoffHz == 0.0) {
        device.expectPassThrough();
        return;
    }
    const double w = 2.0 * Pi * c.expectedCutoffHz * 5e-6;
    const double k = (2.0 - w) / (2.0 + w);
    // Any ratio other than 1 means downsampling, which overrides a high-pass request.
    const bool lowPass = c.lowPass || c.ratio != 1;
    const double half = (lowPass ? 1.0 - k : 1.0 + k) / 2.0;
    for (const double* num : {device.dataFilter.iirVNum(), device.dataFilter.iirINum()}) {
        EXPECT_NEAR(num[0], half, 1e-12);
        // In the high-pass the two numerator terms have opposite signs and sum to zero, which
        // blocks a constant signal; in the low-pass they are equal.
        EXPECT_NEAR(num[1], lowPass ? half : -half, 1e-12);
    }
    for (const double* den : {device.dataFilter.iirVDen(), device.dataFilter.iirIDen()}) {
        EXPECT_DOUBLE_EQ(den[0], 1.0);
        EXPECT_NEAR(den[1], -k, 1e-12);
    }
}

// With 200 kHz sampling, Nyquist is 100 kHz, and the limit itself already counts as too high. With
// ratio 10 the anti-aliasing cutoff is 5 kHz and the lower of the two cutoffs wins: 1 kHz stays,
// 20 kHz becomes 5 kHz. At 99.9 kHz w is 3.138, above 2, so k turns negative, about -0.22.
INSTANTIATE_TEST_SUITE_P(Filters, UserFilter,
    ::testing::Values(
        UserFilterCase{"low-pass 1 kHz", Measurement_t(1.0, PrefixKilo, "Hz"), true, 1, 1000.0},
        UserFilterCase{"high-pass 10 Hz", Measurement_t(10.0, PrefixNone, "Hz"), false, 1, 10.0},
        UserFilterCase{
            "just below Nyquist", Measurement_t(99.9, PrefixKilo, "Hz"), true, 1, 99900.0},
        UserFilterCase{
            "at Nyquist: no filter", Measurement_t(100.0, PrefixKilo, "Hz"), true, 1, 0.0},
        UserFilterCase{
            "above Nyquist: no filter", Measurement_t(0.5, PrefixMega, "Hz"), true, 1, 0.0},
        UserFilterCase{"below anti-aliasing: user cutoff", Measurement_t(1.0, PrefixKilo, "Hz"),
            true, 10, 1000.0},
        UserFilterCase{"above anti-aliasing: anti-aliasing", Measurement_t(20.0, PrefixKilo, "Hz"),
            true, 10, 5000.0},
        UserFilterCase{"high-pass while downsampling: low-pass",
            Measurement_t(1.0, PrefixKilo, "Hz"), false, 10, 1000.0}));

// Checks the recursion itself, not just its coefficients. At 2 kHz, w = 0.0628 and k = 0.939, so
// the low-pass starts at (1 - k) / 2 = 0.030 and climbs towards 1, while the high-pass starts at
// (1 + k) / 2 = 0.970 and decays towards 0.
TEST(DataFilter, StepResponseFollowsTheClosedForm)
{
    FilterDevice device;
    device.dataFilter.setActiveFlag(true);
    device.dataFilter.setVoltageFlag(true);
    device.dataFilter.setCurrentFlag(true);
    device.dataFilter.setCutoffFrequency(Measurement_t(2.0, PrefixKilo, "Hz"));
    device.computeFilterCoefficients();
    const double w = 2.0 * Pi * 0.002 * 5.0;
    const double k = (2.0 - w) / (2.0 + w);

    // Low-pass: y[n] = 1 - (1 + k) / 2 * k^n for a unit step from rest.
    const std::vector<double> step(60, 1.0);
    const std::vector<double> lowPass = device.run(0, step, false);
    for (std::size_t n = 0; n < step.size(); ++n) {
        EXPECT_NEAR(lowPass[n], 1.0 - (1.0 + k) / 2.0 * std::pow(k, n), 1e-12) << n;
    }

    // High-pass on the current rows: y[n] = (1 + k) / 2 * k^n. Each row has
    // a history of its own: row 2 starts from rest while row 1 runs.
    device.dataFilter.setLowPassFlag(false);
    // Switching to high-pass changes the filter, so the rows start from rest again, as the closed
    // form below requires.
    device.computeFilterCoefficients();
    std::vector<double> row1;
    std::vector<double> row2;
    for (std::size_t n = 0; n < step.size(); ++n) {
        row1.push_back(
            device.applyFilter(1, 1.0, device.dataFilter.iirINum(), device.dataFilter.iirIDen()));
        // Row 2 sees its step ten samples after row 1. If the rows shared a history, its first ten
        // outputs would not be zero.
        row2.push_back(device.applyFilter(
            2, n < 10 ? 0.0 : 1.0, device.dataFilter.iirINum(), device.dataFilter.iirIDen()));
        // Called once per sample instant, after both rows have been filtered, because the position
        // is common to them; a call after each row would break the pairing with the previous
        // sample.
        device.dataFilter.advanceHistory(1);
    }
    for (std::size_t n = 0; n < step.size(); ++n) {
        EXPECT_NEAR(row1[n], (1.0 + k) / 2.0 * std::pow(k, n), 1e-12) << n;
        // n is unsigned, so n - 10 would wrap below ten; the condition keeps it from being
        // evaluated there.
        EXPECT_NEAR(row2[n], n < 10 ? 0.0 : (1.0 + k) / 2.0 * std::pow(k, n - 10), 1e-12) << n;
    }

    // A recomputation that leaves the filter as it was keeps the histories:
    // the FTDI models recompute after every range change and readout
    // selection, and a filter started from rest there would draw its next
    // rows rising from zero towards the signal, values the cell never had.
    const auto kept = device.dataFilter.iirY();
    // kept is a copy, since plain auto drops a reference, so the next check compares old contents
    // with new rather than the history with itself.
    device.computeFilterCoefficients();
    EXPECT_EQ(device.dataFilter.iirY(), kept);
    // Guards the comparison above, which two cleared histories would also pass.
    EXPECT_NE(device.dataFilter.iirY()[1][0], 0.0);
    // One that changes the filter starts every row from rest again.
    device.dataFilter.setCutoffFrequency(Measurement_t(1.0, PrefixKilo, "Hz"));
    device.computeFilterCoefficients();
    for (const auto& rows : {device.dataFilter.iirX(), device.dataFilter.iirY()}) {
        for (const auto& row : rows) {
            EXPECT_EQ(row[0], 0.0);
            EXPECT_EQ(row[1], 0.0);
        }
    }
}

TEST(ChannelData, BoardsChannelsAndProcedureState)
{
    RecordingDevice device;
    device.setLayout(384, 384, 24);
    device.vcVoltageRanges.assign({RangedMeasurement_t(-500.0, 500.0, 0.0625, PrefixMilli, "V"),
        RangedMeasurement_t(-1.0, 1.0, 0.5, PrefixNone, "V")});
    // Only the default index is set; the table itself stays empty, so the index ends up applied to
    // the voltage ranges taken over from voltage clamp.
    device.liquidJunctionRanges.setDefaultIdx(1);
    // A non-zero start value, so that the zero checked further down proves a reset.
    device.procedures.sampleFrames() = 17;
    device.createChannelData();

    // 384 channels over 24 boards gives 16 per board.
    EXPECT_EQ(device.channelsPerBoard, 16);
    ASSERT_EQ(device.channelGrid.boardModels().size(), 24u);
    ASSERT_EQ(device.channelGrid.channelModels().size(), 384u);
    for (uint16_t j = 0; j < 384; ++j) {
        ASSERT_EQ(device.channelGrid.channelModels()[j]->getIndex(), j);
    }
    for (uint16_t b = 0; b < 24; ++b) {
        EXPECT_EQ(device.channelGrid.boardModels()[b]->getIndex(), b);
    }
    // Channel 17 is the second channel of board 1.
    EXPECT_EQ(device.channelGrid.boardModels()[1]->getChannels()[1],
        device.channelGrid.channelModels()[17]);

    // One history row per voltage channel plus one per current channel: 384 + 384 = 768.
    EXPECT_EQ(device.dataFilter.iirX().size(), 768u);
    EXPECT_EQ(device.dataFilter.iirY().size(), 768u);

    EXPECT_EQ(device.procedures.offsetRecalibStatuses(),
        std::vector<ProcedureStatus_t>(384, ProcedureNotStarted));
    EXPECT_EQ(device.procedures.offsetRecalibStates(), std::vector<int32_t>(384, 0));
    EXPECT_EQ(device.procedures.liquidJunctionStatuses(),
        std::vector<ProcedureStatus_t>(384, ProcedureNotStarted));
    EXPECT_EQ(device.procedures.liquidJunctionStates(), std::vector<int32_t>(384, 0));
    EXPECT_EQ(device.procedures.sampleFrames(), 0);
    EXPECT_EQ(device.procedures.currentSums(), std::vector<int64_t>(384, 0));
    EXPECT_EQ(device.procedures.liquidJunctionCurrentEstimates(), std::vector<double>(384, 0.0));
    EXPECT_EQ(device.procedures.liquidJunctionVoltagesBackup().size(), 384u);
    EXPECT_EQ(device.procedures.liquidJunctionDeltaVoltages(), std::vector<double>(384, 0.0));
    EXPECT_EQ(device.procedures.liquidJunctionDeltaCurrents(), std::vector<double>(384, 0.0));
    // Unlike the other per-channel values this one starts at 1.0; being a running smallest change,
    // a start of zero could never be undercut.
    EXPECT_EQ(
        device.procedures.liquidJunctionSmallestCurrentChange(), std::vector<double>(384, 1.0));
    EXPECT_EQ(device.procedures.liquidJunctionIterationsCount(), std::vector<uint16_t>(384, 0));
    EXPECT_EQ(device.procedures.liquidJunctionOpenCircuitCount(), std::vector<uint16_t>(384, 0));

    // No liquid-junction ranges of its own: the voltage-clamp voltage ranges,
    // the default one selected, zero volts in its prefix on every channel.
    ASSERT_EQ(device.liquidJunctionRangesArray().size(), 2u);
    // No prefix and a step of 0.5 identify entry 1; entry 0 would give milli and 0.0625.
    EXPECT_EQ(device.liquidJunctionRange.prefix, PrefixNone);
    EXPECT_DOUBLE_EQ(device.liquidJunctionRange.step, 0.5);
    ASSERT_EQ(device.selectedLiquidJunctionVector.size(), 384u);
    EXPECT_DOUBLE_EQ(device.selectedLiquidJunctionVector[5].value, 0.0);
    EXPECT_EQ(device.selectedLiquidJunctionVector[5].prefix, PrefixNone);
    EXPECT_EQ(device.selectedLiquidJunctionVector[5].unit, "V");
    EXPECT_EQ(device.ccLiquidJunctionOffsets, std::vector<int16_t>(384, 0));

    // It ends by loading the calibration.
    EXPECT_EQ(device.calls, std::vector<std::string>{"loadCalibration()"});
}

TEST(ChannelData, UnusableModelConstantsAreNotIndexed)
{
    // No boards at all, and no voltage-clamp voltage ranges.
    RecordingDevice noBoards;
    // Zero boards would make channels per board a division by zero, so the expected outcome is 0
    // channels per board and no models, while the filter rows (2 + 2) and the per-channel vectors
    // are still sized.
    noBoards.setLayout(2, 2, 0);
    noBoards.createChannelData();
    EXPECT_EQ(noBoards.channelsPerBoard, 0);
    EXPECT_TRUE(noBoards.channelGrid.boardModels().empty());
    EXPECT_TRUE(noBoards.channelGrid.channelModels().empty());
    EXPECT_EQ(noBoards.dataFilter.iirX().size(), 4u);
    EXPECT_EQ(noBoards.selectedLiquidJunctionVector.size(), 2u);
    noBoards.destroyChannelData();

    // A default liquid-junction range beyond the table keeps the range.
    RecordingDevice badDefault;
    badDefault.liquidJunctionRanges.assign(
        {RangedMeasurement_t(-100.0, 100.0, 1.0, PrefixMilli, "V")});
    // Index 3 in a table of one entry. The range must keep its initial state, no prefix and an
    // empty unit; falling back to entry 0 would show milli and V.
    badDefault.liquidJunctionRanges.setDefaultIdx(3);
    badDefault.createChannelData();
    EXPECT_EQ(badDefault.liquidJunctionRange.prefix, PrefixNone);
    EXPECT_TRUE(badDefault.liquidJunctionRange.unit.empty());
    ASSERT_EQ(badDefault.selectedLiquidJunctionVector.size(), 1u);
    EXPECT_EQ(badDefault.channelGrid.boardModels().size(), 1u);
}

TEST(ChannelData, TeardownIsSafeBeforeCreationAndTwice)
{
    RecordingDevice device;
    device.setLayout(8, 8, 2);
    // Nothing has been created yet, so teardown has to cope with empty containers.
    device.destroyChannelData();
    device.createChannelData();
    device.createChannelData();
    EXPECT_EQ(device.channelGrid.boardModels().size(), 2u) << "a second creation keeps the boards";
    EXPECT_EQ(device.channelGrid.channelModels().size(), 8u);
    device.destroyChannelData();
    device.destroyChannelData();
    EXPECT_TRUE(device.channelGrid.boardModels().empty());
    EXPECT_TRUE(device.channelGrid.channelModels().empty());
    EXPECT_TRUE(device.dataFilter.iirX().empty());
    EXPECT_TRUE(device.dataFilter.iirY().empty());
    // Filter steps after teardown have no histories to touch; recomputing
    // the coefficients still works.
    device.computeFilterCoefficients();

    // A device destroyed with its channel data still present releases them
    // (the sanitizer build reports a leak otherwise).
    auto* leftOver = new RecordingDevice;
    leftOver->setLayout(4, 4, 2);
    leftOver->createChannelData();
    // Deleting through the base pointer depends on a virtual destructor, and this is the path on
    // which the leftover boards and channels must be released.
    delete static_cast<MessageDispatcher*>(leftOver);
}

// Runs applyDefaultConfiguration on a manual clock and answers its result.
ErrorCodes_t applyDefaults(RecordingDevice& device, std::vector<Clock::duration>& sleeps)
{
    ScopedManualClock clock;
    // Starts as an error, so a lambda that never ran cannot pass for Success.
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven([&] { result = device.applyDefaultConfiguration(); });
    sleeps = clock->sleepLog();
    return result;
}

TEST(DefaultConfiguration, VoltageClampDefaultsEncodedThenSentAtOnce)
{
    RecordingDevice device;
    device.setLayout(3, 3, 1);
    device.clampingModalities.assign({CurrentClamp, VoltageClamp});
    device.clampingModalities.setDefaultIdx(1);
    // Differs from the default modality, so the configuration has to switch; this produces the
    // first call in the expected list.
    device.selectedClampingModality = CurrentClamp;
    // The default indexes 2, 1, 3 and 4 are all different, so a value handed to the wrong setter
    // shows up in the log.
    device.samplingRates.setDefaultIdx(2);
    device.vcCurrentRanges.setDefaultIdx(1);
    device.vcVoltageRanges.setDefaultIdx(3);
    device.vcVoltageFilters.setDefaultIdx(4);
    // The counts make these range lists non-empty and large enough for their default indexes: 1 of
    // 2, and 3 of 4 below.
    device.vcCurrentRanges.setCount(2);
    device.vcVoltageRanges.setCount(4);
    device.selectedVoltageHoldVector.assign(3, Measurement_t(-70.0, PrefixMilli, "V"));
    device.selectedGateVoltageVector = {Measurement_t(1.0, PrefixNone, "V")};
    device.selectedSourceVoltageVector = {Measurement_t(2.0, PrefixNone, "V")};
    device.createChannelData();
    // Creating the channel data logs loadCalibration(), which is not part of the sequence under
    // test.
    device.calls.clear();

    // Every setter answers ErrorFeatureNotImplemented here, and the answer
    // is still Success. A device lacks some of these slots (no FTDI model
    // has gate or source voltages or sendCommands): answering the first
    // failure would make the FTDI family's default configuration return
    // before its default switches and registers, leaving every FTDI device
    // unconfigured.
    std::vector<Clock::duration> sleeps;
    EXPECT_EQ(applyDefaults(device, sleeps), Success) << "the setters' answers are not looked at";

    // The trailing false on each setter means encode only; the single sendCommands() at the end
    // sends everything together. Measurements are logged as value, slash, prefix number and unit,
    // so -70 mV reads -70/4V. The liquid-junction entries show no unit because the voltage ranges
    // here were given a count but no contents.
    const std::vector<std::string> expected = {
        "setClampingModalityByIndex(1,false,false)",
        "turnStimulusOnOff([0,1,2],[1,1,1],false)",
        "turnChannelsOnOff([0,1,2],[1,1,1],false)",
        "setHoldingVoltageTuner([0,1,2],[-70/4V,-70/4V,-70/4V],false)",
        "setLiquidJunctionVoltage([0,1,2],[0/5,0/5,0/5],false)",
        "setSamplingRate(2,false)",
        "setVcCurrentRange(1,false)",
        "setVcVoltageRange(3,false)",
        "setVcVoltageFilter(4,false)",
        "setGateVoltages([0],[1/5V],false)",
        "setSourceVoltages([0],[2/5V],false)",
        "turnLjcOnOff([0,1,2],[0,0,0],false)",
        "turnCalibrationResistorsOnOff([0,1,2],[0,0,0],false)",
        "updateCalibVcCurrentGain([0,1,2],false)",
        "updateCalibVcCurrentOffset([0,1,2],false)",
        "updateCalibShConductance([0,1,2],false)",
        "updateCalibVcVoltageGain([0,1,2],false)",
        "updateCalibVcVoltageOffset([0,1,2],false)",
        "sendCommands()",
    };
    EXPECT_EQ(device.calls, expected);
    EXPECT_EQ(device.allChannelIndexes, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(sleeps, std::vector<Clock::duration>{std::chrono::milliseconds(100)});
}

// When the device is already in the default modality the switch is left out and the sequence
// begins with the stimulus. There are two indexes in the lists although there is one voltage
// channel, so they follow the current channels.
TEST(DefaultConfiguration, AlreadyInVoltageClampWithoutRangesSkipsThoseSteps)
{
    RecordingDevice device;
    device.setLayout(1, 2, 1);
    device.clampingModalities.assign({VoltageClamp});
    device.selectedClampingModality = VoltageClamp;
    device.setterAnswer = Success;
    std::vector<Clock::duration> sleeps;
    EXPECT_EQ(applyDefaults(device, sleeps), Success);
    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ(device.calls.front(), "turnStimulusOnOff([0,1],[1,1],false)");
    // The call just before the final send is the resistor switch, which shows that no calibration
    // update was made in between.
    EXPECT_EQ(
        device.calls[device.calls.size() - 2], "turnCalibrationResistorsOnOff([0,1],[0,0],false)");
    EXPECT_EQ(device.calls.back(), "sendCommands()");
}

TEST(DefaultConfiguration, OtherDefaultsOnlySendTheImage)
{
    // A current-clamp default, no modality list, and a default index beyond
    // the list all send the register image as it is.
    for (int variant = 0; variant < 3; ++variant) {
        // A fresh device per variant keeps the call logs apart. Variant 1 has no branch below and
        // so keeps an empty modality list.
        RecordingDevice device;
        device.setLayout(2, 2, 1);
        if (variant == 0) {
            device.clampingModalities.assign({VoltageClamp, CurrentClamp});
            device.clampingModalities.setDefaultIdx(1);
        } else if (variant == 2) {
            device.clampingModalities.assign({VoltageClamp});
            // The only entry is VoltageClamp, so falling back to it instead of ignoring the index
            // would add the voltage-clamp setters to the log.
            device.clampingModalities.setDefaultIdx(5);
        }
        std::vector<Clock::duration> sleeps;
        EXPECT_EQ(applyDefaults(device, sleeps), Success);
        EXPECT_EQ(device.calls, std::vector<std::string>{"sendCommands()"}) << variant;
        // The index list is filled even when no setter is called, and without createChannelData
        // having run.
        EXPECT_EQ(device.allChannelIndexes, (std::vector<uint16_t>{0, 1})) << variant;
        EXPECT_EQ(sleeps, std::vector<Clock::duration>{std::chrono::milliseconds(100)}) << variant;
    }
}

} // namespace
