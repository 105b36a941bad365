// The I/V graph consumer against a ring that the test fills: bins over the
// voltage range, points from bins with enough samples, messages only when a
// channel's number of points changes, and a new range emptying every bin.

#include "analysis/IvGraphConsumer.h"
#include "analysis/RingRows.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "support/Eventually.h"

#include <mutex>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using tavu_test::eventually;
using tavu_test::FakeDevice;
using tavu_test::publishRows;

namespace {

// Works on its bins without a thread, as a graph that has been started does
// (a graph never started has no bins).
class IvProbe : public IvGraphConsumer {
public:
    IvProbe(DeviceFacade* facade, DeviceDataProducer* producer)
        : IvGraphConsumer(facade, producer)
    {
        binsWanted = true;
    }
    using IvGraphConsumer::addRows;
    using IvGraphConsumer::refreshPoints;
    using IvGraphConsumer::sendPlotData;

    double binWidthNow() { return binWidth; }
    uint32_t countAt(int channel, int bin)
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        return bins[static_cast<std::size_t>(channel)].accumulator(bin).count;
    }
    IvBinAccumulator binAt(int channel, int bin)
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        return bins[static_cast<std::size_t>(channel)].accumulator(bin);
    }
};

// The I/V messages a consumer sent, from whichever thread.
struct IvLog {
    explicit IvLog(PlotConsumer& consumer)
    {
        QObject::connect(&consumer, &PlotConsumer::setPlotData, [this](PlotMessage message) {
            std::lock_guard<std::mutex> lock(mutex);
            if (const auto* data = std::get_if<IvGraphPlotData>(&message)) {
                last = *data;
                ++count;
            }
        });
    }
    IvGraphPlotData lastData()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last;
    }
    int messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    std::mutex mutex;
    IvGraphPlotData last;
    int count = 0;
};

// Rows of two voltage and two current channels: channel 0 sweeps 40 voltages
// of -100 .. 95 mV (steps of 5) with current 2 x voltage + 10; channel 1
// sits at 0 mV with currents that sum to 0.
std::vector<double> sweepRows(int repetitions)
{
    std::vector<double> rows;
    for (int r = 0; r < repetitions; ++r) {
        for (int k = 0; k < 40; ++k) {
            const double v = -100.0 + 5.0 * k;
            rows.insert(rows.end(), {v, 0.0, 2.0 * v + 10.0, (k % 2 == 0) ? 4.0 : -4.0});
        }
    }
    return rows;
}

class IvGraphConsumerTest : public ::testing::Test {
protected:
    // Publishes sweepRows(repetitions) in the ring.
    static void publishSweeps(int repetitions)
    {
        const std::vector<double> rows = sweepRows(repetitions);
        publishRows(rows.size() / 4, [&](uint64_t w, uint32_t c) {
            const uint64_t first = DeviceDataBuffer::writeCount();
            return rows[static_cast<std::size_t>(w - first) * 4 + c];
        });
    }

    FakeDevice device{2, 2};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
    const RangedMeasurement_t range{-100.0, 100.0, 0.0625, PrefixMilli, "V"};
};

} // namespace

TEST_F(IvGraphConsumerTest, BinsFollowTheRangeAndPointsComeFromBinsOfTwentySamples)
{
    IvProbe consumer(&facade, &producer);
    IvLog log(consumer);
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(range);
    EXPECT_EQ(consumer.binWidthNow(), 0.0625);
    ASSERT_EQ(log.lastData().pointsCount, std::vector<int>({0, 0}));

    // 19 sweeps: no bin of channel 0 holds 20 samples yet; channel 1 has
    // all its samples in one bin.
    consumer.addRows(sweepRows(19));
    EXPECT_TRUE(consumer.refreshPoints());
    consumer.sendPlotData();
    EXPECT_EQ(log.lastData().pointsCount, std::vector<int>({0, 1}));
    consumer.addRows(sweepRows(1));
    EXPECT_TRUE(consumer.refreshPoints());
    // Nothing new: no message needed.
    EXPECT_FALSE(consumer.refreshPoints());
    consumer.sendPlotData();
    const IvGraphPlotData data = log.lastData();
    ASSERT_EQ(data.pointsCount, std::vector<int>({40, 1}));
    std::unique_lock<std::mutex> locker(*data.guard.mutex);
    for (int k = 0; k < 40; ++k) {
        EXPECT_DOUBLE_EQ(data.voltages[0][k], -100.0 + 5.0 * k);
        EXPECT_DOUBLE_EQ(data.currents[0][k], 2.0 * (-100.0 + 5.0 * k) + 10.0);
    }
    // Channel 1: every sample at bin 1600 (0 mV); currents that cancel out
    // are still a point.
    EXPECT_EQ(data.voltages[1][0], 0.0);
    EXPECT_EQ(data.currents[1][0], 0.0);
    locker.unlock();
    EXPECT_EQ(consumer.countAt(1, 1600), 800u);
}

TEST_F(IvGraphConsumerTest, ANewRangeEmptiesEveryBinAndKeepsTheOldArraysForTheirMessages)
{
    IvProbe consumer(&facade, &producer);
    IvLog log(consumer);
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(range);
    consumer.addRows(sweepRows(20));
    ASSERT_TRUE(consumer.refreshPoints());
    consumer.sendPlotData();
    const IvGraphPlotData before = log.lastData();

    consumer.onVoltageRangeChanged(RangedMeasurement_t(-50.0, 50.0, 0.1, PrefixMilli, "V"));
    EXPECT_EQ(consumer.binWidthNow(), 100.0 / 3200.0);
    EXPECT_EQ(consumer.countAt(0, 0), 0u);
    EXPECT_EQ(log.lastData().pointsCount, std::vector<int>({0, 0}));
    EXPECT_NE(log.lastData().voltages[0], before.voltages[0]);
    // The earlier message still reads its own arrays.
    std::lock_guard<std::mutex> locker(*before.guard.mutex);
    EXPECT_DOUBLE_EQ(before.voltages[0][39], 95.0);
}

TEST_F(IvGraphConsumerTest, AChannelSwitchedOffKeepsItsBinsAndARangeOfNoWidthBinsNothing)
{
    IvProbe consumer(&facade, &producer);
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(range);
    consumer.onPlotChannels({1}, false);
    consumer.addRows(sweepRows(1));
    EXPECT_EQ(consumer.countAt(0, 0), 1u);
    EXPECT_EQ(consumer.countAt(1, 1600), 0u);

    consumer.onVoltageRangeChanged(RangedMeasurement_t(0.0, 0.0, 0.1, PrefixMilli, "V"));
    consumer.addRows(sweepRows(1));
    EXPECT_FALSE(consumer.refreshPoints());
    for (int bin : {0, 1600, 3200}) {
        EXPECT_EQ(consumer.countAt(0, bin), 0u) << bin;
    }
}

TEST_F(IvGraphConsumerTest, AGraphNeverStartedHasNoBinsAndTheFirstStartMakesThemOverTheRange)
{
    IvGraphConsumer consumer(&facade, &producer);
    IvLog log(consumer);
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(range);
    ASSERT_GT(log.messages(), 0);
    EXPECT_TRUE(log.lastData().voltages.empty());
    EXPECT_TRUE(log.lastData().currents.empty());
    EXPECT_TRUE(log.lastData().pointsCount.empty());

    consumer.onStartConsuming();
    ASSERT_TRUE(consumer.isRunning());
    // Sweeps of channel 0 over the range noted before the start.
    publishSweeps(20);
    EXPECT_TRUE(eventually([&] {
        return log.lastData().pointsCount == std::vector<int>({40, 1});
    }));
    consumer.onStopConsuming();
    const IvGraphPlotData data = log.lastData();
    ASSERT_EQ(data.voltages.size(), 2u);
    std::lock_guard<std::mutex> locker(*data.guard.mutex);
    EXPECT_DOUBLE_EQ(data.voltages[0][0], -100.0);
    EXPECT_DOUBLE_EQ(data.voltages[0][39], 95.0);
}

TEST_F(IvGraphConsumerTest, TheConsumerThreadTurnsRingRowsIntoPoints)
{
    IvGraphConsumer consumer(&facade, &producer);
    IvLog log(consumer);
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(range);
    consumer.onStartConsuming();
    ASSERT_TRUE(consumer.isRunning());
    publishSweeps(25);
    EXPECT_TRUE(eventually([&] {
        return log.lastData().pointsCount == std::vector<int>({40, 1});
    }));
    consumer.onStopConsuming();
    EXPECT_FALSE(consumer.isRunning());
}

// The thread reads only the columns of the channels switched on, a block of
// rows at a time: the bins it fills equal, sum for sum, those that the same
// whole rows give when added at once.
TEST(IvGraphConsumerColumnsTest, TheRingReadFillsTheBinsOfTheChannelsOnAsWholeRowsDo)
{
    constexpr uint32_t pairs = 4;
    FakeDevice device{pairs, pairs};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
    const RangedMeasurement_t range{-100.0, 100.0, 0.0625, PrefixMilli, "V"};
    // 20 sweeps of 13 voltages (260 rows, not a whole number of blocks);
    // every channel has voltages and currents of its own, and the last row
    // brings the twentieth sample of the highest bin.
    constexpr int steps = 13;
    std::vector<double> rows;
    for (int r = 0; r < 20 * steps; ++r) {
        const int k = r % steps;
        for (uint32_t i = 0; i < pairs; ++i) {
            rows.push_back(-90.0 + 14.0 * k + 3.0 * i);
        }
        for (uint32_t i = 0; i < pairs; ++i) {
            rows.push_back(0.37 * (-90.0 + 14.0 * k) + 1.1 * i + 0.013 * (r % 7));
        }
    }
    IvProbe reference(&facade, &producer);
    IvProbe consumer(&facade, &producer);
    IvLog log(consumer);
    for (IvProbe* probe : {&reference, &consumer}) {
        probe->setMaxPlotPoints(4096);
        probe->onVoltageRangeChanged(range);
        probe->onPlotChannels({0, 3}, false);
    }
    reference.addRows(rows);
    consumer.onStartConsuming();
    ASSERT_TRUE(consumer.isRunning());
    publishRows(rows.size() / (2 * pairs), [&](uint64_t w, uint32_t c) {
        const uint64_t first = DeviceDataBuffer::writeCount();
        return rows[static_cast<std::size_t>(w - first) * 2 * pairs + c];
    });
    EXPECT_TRUE(eventually([&] {
        return log.lastData().pointsCount == std::vector<int>({0, steps, steps, 0});
    }));
    consumer.onStopConsuming();
    for (int i = 0; i < static_cast<int>(pairs); ++i) {
        uint32_t total = 0;
        for (int bin = 0; bin < IvGraphConsumer::BinCount; ++bin) {
            const IvBinAccumulator got = consumer.binAt(i, bin);
            const IvBinAccumulator want = reference.binAt(i, bin);
            EXPECT_EQ(got.count, want.count) << "channel " << i << " bin " << bin;
            EXPECT_EQ(got.sum, want.sum) << "channel " << i << " bin " << bin;
            total += got.count;
        }
        EXPECT_EQ(total, (i == 1 || i == 2) ? rows.size() / (2 * pairs) : 0u) << i;
    }
}

// Many channels, in several groups of neighbours, with channels switched off
// at the start, in the middle and at the end: every channel switched on has,
// bin for bin, the count and the very sum (added in row order) that one
// sample at a time through IvChannelBins::binOf gives; the others stay empty.
TEST(IvGraphConsumerManyChannelsTest, EveryChannelOnGetsTheBinsOfOneSampleAtATime)
{
    constexpr uint32_t pairs = 75;
    constexpr int rowsNum = 300;
    FakeDevice device{pairs, pairs};
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
    const RangedMeasurement_t range{-73.3, 41.7, 0.1, PrefixMilli, "V"};
    const double width = (range.max - range.min) / (IvGraphConsumer::BinCount - 1);
    const std::vector<uint16_t> off = {0, 1, 33, 34, 40, 63, 64, 74};

    // Voltages over and beyond the range, some on bin edges, a few not a
    // number; every channel has its own slow sweep.
    std::vector<double> rows;
    uint32_t noise = 2024;
    for (int r = 0; r < rowsNum; ++r) {
        for (uint32_t i = 0; i < pairs; ++i) {
            noise = noise * 1664525u + 1013904223u;
            double v = -80.0 + 0.4 * ((r + 7 * i) % 300) + (noise >> 8) * (0.3 / 16777216.0);
            if ((r + i) % 11 == 0) {
                v = range.min + ((r + 3 * i) % 3201) * width;
            } else if ((r * pairs + i) % 97 == 0) {
                v = std::numeric_limits<double>::quiet_NaN();
            }
            rows.push_back(v);
        }
        for (uint32_t i = 0; i < pairs; ++i) {
            noise = noise * 1664525u + 1013904223u;
            rows.push_back((noise >> 8) * (1.0 / 65536.0) - 128.0 + i);
        }
    }

    IvProbe consumer(&facade, &producer);
    consumer.setMaxPlotPoints(4096);
    consumer.onVoltageRangeChanged(range);
    consumer.onPlotChannels(off, false);
    consumer.addRows(rows);

    std::vector<std::vector<IvBinAccumulator>> want(
        pairs, std::vector<IvBinAccumulator>(IvGraphConsumer::BinCount));
    for (int r = 0; r < rowsNum; ++r) {
        for (uint32_t i = 0; i < pairs; ++i) {
            const double v = rows[static_cast<std::size_t>(r) * 2 * pairs + i];
            const double c = rows[static_cast<std::size_t>(r) * 2 * pairs + pairs + i];
            const int bin = IvChannelBins::binOf(v, range.min, width, IvGraphConsumer::BinCount);
            const bool on = std::find(off.begin(), off.end(), i) == off.end();
            if (on && bin >= 0) {
                want[i][static_cast<std::size_t>(bin)].sum += c;
                ++want[i][static_cast<std::size_t>(bin)].count;
            }
        }
    }
    for (uint32_t i = 0; i < pairs; ++i) {
        uint32_t total = 0;
        for (int bin = 0; bin < IvGraphConsumer::BinCount; ++bin) {
            const IvBinAccumulator got = consumer.binAt(static_cast<int>(i), bin);
            ASSERT_EQ(got.count, want[i][static_cast<std::size_t>(bin)].count)
                << "channel " << i << " bin " << bin;
            ASSERT_EQ(got.sum, want[i][static_cast<std::size_t>(bin)].sum)
                << "channel " << i << " bin " << bin;
            total += got.count;
        }
        const bool on = std::find(off.begin(), off.end(), i) == off.end();
        EXPECT_EQ(total > 0, on) << "channel " << i;
    }
}

// A ring whose writer marks the rows' resolutions hands the consumer blocks
// of codes (and, across a change of resolution, blocks of converted
// values). Over two groups of channels, some switched off, with voltages on
// and next to bin edges, on some channels also beyond the range and at the
// codes' limits, and resolutions that are not powers of two (one of them
// negative), after every read each channel has, bin for bin, the count and
// the very sum that the converted rows give when added as values, and the
// same points.
TEST(IvGraphConsumerCodesTest, BlocksOfCodesFillTheBinsAsTheirConvertedValuesDo)
{
    constexpr uint32_t pairs = 40;
    constexpr uint32_t channels = 2 * pairs;
    FakeDevice device{pairs, pairs};
    device.setCarriesRangeMarks(true);
    DeviceFacade facade{&device, ""};
    DeviceDataProducer producer{&facade};
    const RangedMeasurement_t range{-100.0, 100.0, 0.0625, PrefixMilli, "V"};
    const std::vector<uint16_t> off = {0, 17, 39};
    const auto isOn = [&](uint32_t i) { return std::find(off.begin(), off.end(), i) == off.end(); };

    // Reads the ring with the consumer's own read step.
    struct Reader : IvProbe {
        using DeviceDataConsumer::takeDataHook;
        using IvGraphConsumer::readStep;
        using IvProbe::IvProbe;
    };
    IvProbe reference(&facade, &producer);
    Reader consumer(&facade, &producer);
    IvLog referenceLog(reference);
    IvLog consumerLog(consumer);
    for (IvProbe* probe : {&reference, static_cast<IvProbe*>(&consumer)}) {
        probe->setMaxPlotPoints(4096);
        probe->onVoltageRangeChanged(range);
        probe->onPlotChannels(off, false);
    }
    ASSERT_TRUE(consumer.takeDataHook());

    uint32_t noise = 77;
    std::vector<int16_t> raw(channels);
    std::vector<double> data(channels);
    std::vector<double> converted;
    // rows rows from the present write position on, with resolutions
    // marked from its first row on unless mark is false.
    const auto publish = [&](int rows, double voltageStep, double currentStep, bool mark) {
        const uint64_t first = DeviceDataBuffer::writeCount();
        if (mark) {
            DeviceDataBuffer::recordRangeMark({first, voltageStep, currentStep});
        }
        DeviceDataBuffer::beginWrite(first + static_cast<uint64_t>(rows));
        for (int r = 0; r < rows; ++r) {
            for (uint32_t i = 0; i < pairs; ++i) {
                noise = noise * 1664525u + 1013904223u;
                // Sweeps of 29 steps within the range, some at bin edges;
                // every third channel also spreads one step over many bins
                // and has steps at the codes' limits.
                const int k = (r + 5 * static_cast<int>(i)) % 29;
                const double v = k % 9 == 0 ? -100.0 + 0.0625 * (97 * k) : -95.0 + 6.7 * k;
                int code = static_cast<int>(std::lround(v / voltageStep));
                if (i % 3 == 0 && k == 5) {
                    code += static_cast<int>(noise >> 26);
                } else if (i % 3 == 0 && k == 13) {
                    code = -32768;
                } else if (i % 3 == 0 && k == 14) {
                    code = 32767;
                }
                raw[i] = static_cast<int16_t>(code);
                raw[pairs + i] = static_cast<int16_t>(static_cast<int>(noise >> 16) - 32768);
            }
            for (uint32_t c = 0; c < channels; ++c) {
                data[c] = raw[c] * (c < pairs ? voltageStep : currentStep);
            }
            DeviceDataBuffer::storeRawRows(first + r, raw.data(), 1);
            DeviceDataBuffer::storeDataRows(first + r, data.data(), 1);
            converted.insert(converted.end(), data.begin(), data.end());
        }
        DeviceDataBuffer::publish(first + static_cast<uint64_t>(rows));
    };
    // The consumer reads what was published; the reference adds the same
    // rows as values.
    const auto check = [&](std::size_t rows) {
        EXPECT_EQ(consumer.readStep().rows, rows);
        reference.addRows(converted);
        converted.clear();
        for (uint32_t i = 0; i < pairs; ++i) {
            uint32_t total = 0;
            for (int bin = 0; bin < IvGraphConsumer::BinCount; ++bin) {
                const IvBinAccumulator got = consumer.binAt(static_cast<int>(i), bin);
                const IvBinAccumulator want = reference.binAt(static_cast<int>(i), bin);
                ASSERT_EQ(got.count, want.count) << "channel " << i << " bin " << bin;
                ASSERT_EQ(got.sum, want.sum) << "channel " << i << " bin " << bin;
                total += got.count;
            }
            EXPECT_EQ(total > 0, isOn(i)) << "channel " << i;
        }
        for (IvProbe* probe : {&reference, static_cast<IvProbe*>(&consumer)}) {
            probe->refreshPoints();
            probe->sendPlotData();
        }
        const IvGraphPlotData want = referenceLog.lastData();
        const IvGraphPlotData got = consumerLog.lastData();
        ASSERT_EQ(got.pointsCount, want.pointsCount);
        std::lock_guard<std::mutex> wantLock(*want.guard.mutex);
        std::lock_guard<std::mutex> gotLock(*got.guard.mutex);
        for (uint32_t i = 0; i < pairs; ++i) {
            EXPECT_EQ(want.pointsCount[i] > 0, isOn(i)) << "channel " << i;
            for (int k = 0; k < want.pointsCount[i]; ++k) {
                ASSERT_EQ(got.voltages[i][k], want.voltages[i][k]) << "channel " << i;
                ASSERT_EQ(got.currents[i][k], want.currents[i][k]) << "channel " << i;
            }
        }
    };
    {
        SCOPED_TRACE("a negative resolution");
        publish(700, -0.0431, 0.9, true);
        check(700);
    }
    {
        SCOPED_TRACE("one range");
        publish(700, 0.0305, 0.61, true);
        check(700);
    }
    {
        SCOPED_TRACE("a change within a block");
        publish(100, 0.0305, 0.61, false);
        publish(611, 0.0517, 1.7, true);
        check(711);
    }
}
