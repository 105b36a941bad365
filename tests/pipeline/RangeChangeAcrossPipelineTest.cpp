// A current-range change on the way through the acquisition: the simulated
// Opal Kelly test board streams a steady current while rows wait in the
// device's buffers, the range changes, and the producer converts them only
// afterwards. Every row in the ring must show the same current: the rows
// acquired before the change in the old range's units, those after it in
// the new one's.

#include "devicelib/fpga/TestOpalKellyBoard.h"
#include "devicelib/fpga/TestOpalKellyModel.h"

#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace tavu_test {
namespace {

// The test model with two voltage-clamp current ranges, ±10 nA and ±2.5 nA,
// selected by bit 0 of register word 1.
class RangedOpalKellyModel : public TestOpalKellyModel {
public:
    static constexpr uint16_t kRangeWord = 1;

    explicit RangedOpalKellyModel(std::string serial)
        : TestOpalKellyModel(std::move(serial))
    {
        vcCurrentRangesArray = {RangedMeasurement_t(-10.0, 10.0, 10.0 / 32768.0, PrefixNano, "A"),
            RangedMeasurement_t(-2.5, 2.5, 2.5 / 32768.0, PrefixNano, "A")};
        vcCurrentRangesNum = 2;
        RegisterMap::build(coders, {boolField(&vcCurrentRangeCoder, kRangeWord, 0, 1)});
        txModifiedStartingWord = txDataWords;
        txModifiedEndingWord = 0;
    }

    static std::unique_ptr<MessageDispatcher> create(DeviceTypes_t, const std::string& serial)
    {
        return std::make_unique<RangedOpalKellyModel>(serial);
    }
};

// The board behind it: a cell of 10 + 90 MOhm towards -100 mV, without
// noise or events, draws 1 nA at a holding voltage of 0 mV, read in codes
// of the selected range.
tavu::sim::SimulatedFpgaBoardModel rangedBoard()
{
    tavu::sim::SimulatedFpgaBoardModel m = testOpalKellyBoard();
    m.currentRangeField = {RangedOpalKellyModel::kRangeWord, 0, 1};
    m.currentReadoutPicoampsPerCode = {10000.0 / 32768.0, 2500.0 / 32768.0};
    tavu::sim::SimulatedCell cell;
    cell.accessMegaohm = 10.0;
    cell.leakMegaohm = 90.0;
    cell.restingMillivolts = -100.0;
    cell.noisePicoamps = 0.0;
    cell.eventRateHz = 0.0;
    m.cells = {cell, cell};
    return m;
}

class RangeChangeAcrossPipelineTest : public OpalKellyFixture {
protected:
    // The transport's pipe reads.
    static constexpr std::size_t kTransferBytes = TavuOpalKellyDevice::BlockSize;

    void SetUp() override
    {
        OpalKellyFixture::SetUp();
        // The ranged board and model in place of the plain ones.
        tavu::sim::SimulatedDeviceRegistry::global().clear();
        module = std::make_shared<tavu::sim::SimulatedOpalKellyModule>(kSerial, rangedBoard());
        ASSERT_TRUE(tavu::sim::SimulatedDeviceRegistry::global().attach(module));
        ModelCatalogue::setModelCreator(kType, &RangedOpalKellyModel::create);
    }

    uint32_t appliedRange() const
    {
        return module->appliedImage()[RangedOpalKellyModel::kRangeWord] & 1u;
    }
};

TEST_F(RangeChangeAcrossPipelineTest, RowsWaitingAtARangeChangeKeepTheRangeTheyWereAcquiredIn)
{
    connectSettled();
    ASSERT_NE(device, nullptr);
    DeviceFacade facade(device, "");
    auto producer = std::make_unique<DeviceDataProducer>(&facade);
    ASSERT_TRUE(producer->isRingAllocated());
    std::unique_ptr<DataHook> hook = producer->createDataHook();

    // Once the transport reads, a few transfers of rows wait in the device,
    // in the ±10 nA range.
    ASSERT_TRUE(driveUntil([&] { return device->parsingState() == 2; }));
    driveFor(200ms);
    // The transport has taken what the board made (a read in progress
    // waits for the rest of its transfer), so that the board holds no row
    // of its own when the command reaches it.
    ASSERT_TRUE(driveUntil([&] { return module->pendingBytes() < kTransferBytes; }));
    ASSERT_EQ(appliedRange(), 0u);
    ASSERT_EQ(device->setVcCurrentRange(1, true), Success);
    // The board takes the ±2.5 nA range, and streams in it for a while.
    ASSERT_TRUE(driveUntil([&] { return appliedRange() == 1u; }));
    driveFor(200ms);

    // Only now does the producer take and convert the rows.
    producer->start(QThread::InheritPriority);
    const uint64_t wanted = 8000; // 320 ms at 25 kHz
    bool arrived = false;
    drive(
        [&] {
            const auto deadline = std::chrono::steady_clock::now() + RealTimeLimit;
            while (!(arrived = DeviceDataBuffer::writeCount() >= wanted)
                && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(200us);
            }
        },
        kDeviceThreads + 1);
    // The producer ends once its wait for the next message does: the
    // clock moves on while it stops.
    drive([&] { producer->onStopProducing(); }, kDeviceThreads);
    ASSERT_TRUE(arrived);

    std::vector<double> values;
    std::vector<int16_t> raw;
    ASSERT_TRUE(hook->readDataAndRaw(values, raw, 0));
    const std::size_t rows = raw.size() / 4;
    ASSERT_GE(rows, wanted);
    // Both ranges are in the data: the first rows read about 3277 codes,
    // the last about 13107.
    EXPECT_NEAR(raw[2], 3277, 40);
    EXPECT_NEAR(raw[(rows - 1) * 4 + 2], 13107, 160);
    // Every current reads 1 nA: the rows before the change in the ±10 nA
    // range's units, those after it in the ±2.5 nA range's.
    std::size_t wrongRows = 0;
    std::size_t firstWrong = rows;
    for (std::size_t r = 0; r < rows; ++r) {
        if (std::fabs(values[r * 4 + 2] - 1.0) > 0.02
            || std::fabs(values[r * 4 + 3] - 1.0) > 0.02) {
            ++wrongRows;
            firstWrong = std::min(firstWrong, r);
        }
    }
    EXPECT_EQ(wrongRows, 0u) << "rows converted in the wrong range, the first at row " << firstWrong
                             << " of " << rows;
}

} // namespace
} // namespace tavu_test
