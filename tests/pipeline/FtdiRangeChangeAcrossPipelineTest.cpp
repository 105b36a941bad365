// A current-range change of an FTDI amplifier on the way through the
// acquisition: the simulated single-channel amplifier measures a steady
// 1 nA while its rows wait in the device's queue, the range changes, and
// the producer converts them only afterwards. Every row in the ring must
// read 1 nA: the rows acquired before the change in the old range's units,
// those after it in the new one's, also when the data filter runs.

#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/models/TravikConnectFixture.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V04.h"
#include "devicelib/ftdi/models/TravikModelProbe.h"
#include "devicelib/platform/simulated/SimulatedFtdiChip.h"

#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "support/Eventually.h"
#include "support/RowsAtValue.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tavu_test {
namespace {

// The model's voltage-clamp current ranges +-2 nA and +-20 nA.
constexpr uint16_t TwoNanoamps = 1;
constexpr uint16_t TwentyNanoamps = 2;

class FtdiRangeChangeAcrossPipeline : public FtdiModelConnect {
protected:
    void wait(Clock::duration d)
    {
        drive([&] { deviceClock().sleepFor(d); });
    }

    // The rows of about 0.4 s wait in the +-2 nA range, the range changes,
    // 0.4 s more come in the +-20 nA range, and only then does the
    // producer convert them; downsamplingRatio 4 puts the anti-aliasing
    // low-pass on the currents.
    void checkRowsAcrossAChange(uint32_t downsamplingRatio)
    {
        const std::shared_ptr<sim::SimulatedFtdiChip> chip = attachChipOfType(TypeMirelZQ1D_V04);
        ASSERT_NE(chip, nullptr);
        const std::shared_ptr<SimulatedFtdiAmplifier> amplifier = chip->amplifier();
        buildProbe<TravikMirelZQ1D_V04>(TypeMirelZQ1D_V04);
        ASSERT_EQ(connectDevice(chip->serial()), Success);
        ASSERT_NE(device, nullptr);
        amplifier->setCell(0, steadyOneNanoampCell());
        ASSERT_EQ(device->setDownsamplingRatio(downsamplingRatio), Success);
        ASSERT_EQ(run([&] { return device->setVcCurrentRange(TwoNanoamps, true); }), Success);
        wait(200ms);
        // The filter, started from rest by the new ratio, settles on rows
        // taken here; the rest of the default range's rows (which 1 nA
        // overflows) go.
        ASSERT_GT(readData(), 0u);
        drive([&] { device->purgeData(); });

        DeviceFacade facade(device, "");
        auto producer = std::make_unique<DeviceDataProducer>(&facade);
        ASSERT_TRUE(producer->isRingAllocated());
        std::unique_ptr<DataHook> hook = producer->createDataHook();

        wait(400ms);
        ASSERT_EQ(run([&] { return device->setVcCurrentRange(TwentyNanoamps, true); }), Success);
        wait(400ms);

        producer->start(QThread::InheritPriority);
        const uint64_t wanted = 1200; // about 1 s at 1220.7 Hz
        bool arrived = false;
        // The polling work never waits on the clock: the one more waiter
        // the fixture's drive counts is the producer.
        drive([&] {
            const auto deadline = std::chrono::steady_clock::now() + RealTimeLimit;
            while (!(arrived = DeviceDataBuffer::writeCount() >= wanted)
                && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(200us);
            }
        });
        // The producer ends once its wait for the next message does: the
        // clock moves on while it stops.
        drive([&] { producer->onStopProducing(); });
        ASSERT_TRUE(arrived);

        std::vector<double> values;
        std::vector<int16_t> raw;
        ASSERT_TRUE(hook->readDataAndRaw(values, raw, 0));
        const std::size_t rows = raw.size() / 2;
        ASSERT_GE(rows, wanted);
        // Both ranges are in the data: the first rows read about 16384
        // codes, the last about 1638.
        EXPECT_NEAR(raw[1], 16384, 200);
        EXPECT_NEAR(raw[(rows - 1) * 2 + 1], 1638, 20);
        // Every current reads 1 nA: the rows before the change in the
        // +-2 nA range's units, those after it in the +-20 nA range's.
        EXPECT_EQ(rowsOffValue(values, 2, {1}, 1.0, 0.01), "")
            << "rows converted in the wrong range";
    }
};

TEST_F(FtdiRangeChangeAcrossPipeline, RowsWaitingAtARangeChangeKeepTheRangeTheyWereAcquiredIn)
{
    checkRowsAcrossAChange(1);
}

TEST_F(FtdiRangeChangeAcrossPipeline, FilteredRowsAcrossARangeChangeKeepTheirScale)
{
    checkRowsAcrossAChange(4);
}

} // namespace
} // namespace tavu_test
