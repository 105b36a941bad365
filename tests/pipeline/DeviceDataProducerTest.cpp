// The acquisition producer against a fake device paced on a manual device
// clock: every row once and in order, both planes, the rate report, the
// stop handshake and its races with the start.

#include "pipeline/DeviceDataProducer.h"
#include "pipeline/ArrivalRate.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/MsgTypeId.h"
#include "support/Eventually.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using tavu_test::eventually;
using tavu_test::FakeDevice;

namespace {

// The ring's limit of values per plane while it lives, the one before
// afterwards (the test programs run with a small one).
class PlaneLimit {
public:
    explicit PlaneLimit(uint32_t values)
        : before(DeviceDataBuffer::setMaxPlaneValues(values))
    { }
    ~PlaneLimit() { DeviceDataBuffer::setMaxPlaneValues(before); }
    PlaneLimit(const PlaneLimit&) = delete;
    PlaneLimit& operator=(const PlaneLimit&) = delete;

private:
    uint32_t before;
};

// Reads everything a cursor gets until the producer has stopped, checking
// that rows come once, in order, with both planes right.
class CheckingReader {
public:
    CheckingReader(DataHook* hook, const FakeDevice& device)
        : hook_(hook)
        , device_(device)
        , thread_([this] { run(); })
    { }
    ~CheckingReader() { finish(); }
    // Lets the reader end once the producer has stopped and nothing is left.
    uint64_t finish()
    {
        finishing_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return rows_;
    }
    uint64_t rows() const { return rowsSeen_.load(); }

private:
    void run()
    {
        const uint32_t channels = device_.channels();
        const uint32_t voltages = channels / 2;
        std::vector<double> data;
        std::vector<int16_t> raw;
        for (;;) {
            if (!hook_->readDataAndRaw(data, raw, 0)) {
                continue;
            }
            if (hook_->lastLostRows() != 0) {
                ADD_FAILURE() << hook_->lastLostRows() << " rows lost";
            }
            const uint64_t rows = raw.size() / channels;
            for (uint64_t r = 0; r < rows; ++r) {
                const int16_t* row = raw.data() + r * channels;
                if (FakeDevice::rowOf(row) != rows_) {
                    ADD_FAILURE() << "expected row " << rows_ << ", got " << FakeDevice::rowOf(row);
                    return;
                }
                for (uint32_t c = 0; c < channels; ++c) {
                    const double step
                        = c < voltages ? device_.voltageStep() : device_.currentStep();
                    if (row[c] != FakeDevice::sampleValue(rows_, c)
                        || data[r * channels + c] != row[c] * step) {
                        ADD_FAILURE() << "row " << rows_ << " channel " << c << " is wrong";
                        return;
                    }
                }
                ++rows_;
            }
            rowsSeen_ = rows_;
            if (rows == 0 && DeviceDataBuffer::isProducerStopped()) {
                if (finishing_) {
                    return;
                }
                // Not started yet: the read answers at once.
                std::this_thread::sleep_for(1ms);
            }
        }
    }

    DataHook* hook_;
    const FakeDevice& device_;
    uint64_t rows_ = 0;
    std::atomic<uint64_t> rowsSeen_{0};
    std::atomic<bool> finishing_{false};
    std::thread thread_;
};

TEST(DeviceDataProducer, MovesEveryRowOnceAndInOrderAndReportsTheRate)
{
    ScopedManualClock clock;
    FakeDevice device(4, 4);
    device.setOtherMessageEvery(3);
    DeviceFacade facade(&device, "");
    // The ring of the program's size.
    const PlaneLimit programLimit(DeviceDataBuffer::DefaultMaxPlaneValues);
    DeviceDataProducer producer(&facade);
    ASSERT_TRUE(producer.isRingAllocated());
    EXPECT_EQ(producer.getBufferSize(), 4194304u);

    std::vector<double> rates;
    QObject::connect(&producer, &DeviceDataProducer::bitRateComputed,
        [&](double rate) { rates.push_back(rate); });
    const auto reportRate = [&] {
        ASSERT_TRUE(QMetaObject::invokeMethod(&producer, "onComputeBitRate", Qt::DirectConnection));
    };

    std::unique_ptr<DataHook> hook(producer.createDataHook());
    CheckingReader reader(hook.get(), device);
    device.startPacing(20000, 250);
    producer.start(QThread::InheritPriority);

    // Three seconds of device time in 10 ms steps; the rate is asked for
    // after each second, and told once the data has come for 1.5 s.
    for (int second = 0; second < 3; ++second) {
        for (int step = 0; step < 100; ++step) {
            clock->advance(10ms);
            const uint64_t due = device.rowsDue();
            ASSERT_TRUE(eventually([&] { return DeviceDataBuffer::writeCount() == due; }))
                << "the producer did not take the rows of " << (second * 100 + step + 1) * 10
                << " ms";
        }
        reportRate();
    }
    // Once no data has come for a few seconds, the stream has stopped.
    device.stopPacing();
    clock->advance(ArrivalRate::StopAfter + 10ms);
    reportRate();
    EXPECT_EQ(rates, (std::vector<double>{20000.0, 20000.0, 0.0}));
    EXPECT_GT(device.messagesHandedOut(), 240u);

    producer.onStopProducing();
    EXPECT_TRUE(producer.isFinished());
    EXPECT_EQ(reader.finish(), 60000u);
    EXPECT_EQ(DeviceDataBuffer::writeCount(), 60000u);
}

// Rows through a ring of 1,024 rows, five times round, in messages that
// straddle its end, on either way the producer converts them (with the
// device's present resolutions, or with those of the range marks of a
// device that carries them): both planes of every row, for rows whose
// voltages and currents come in whole fours of values or not, rows that
// start off the ring's words, and rows longer than the producer's piece of
// values.
TEST(DeviceDataProducer, BothPlanesOfEveryRowAcrossTheRingEndEitherWay)
{
    struct Case {
        uint16_t voltages;
        uint16_t currents;
        bool marks;
        uint32_t rowsPerMessage;
    };
    const Case cases[] = {
        {1, 1, true, 251},
        {4, 4, false, 250},
        {4, 4, true, 250},
        {2, 2, true, 333},
        {6, 6, true, 250},
        {384, 384, true, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.voltages << " + " << c.currents << " channels"
                                          << (c.marks ? ", range marks" : ""));
        ScopedManualClock clock;
        const uint32_t channels = c.voltages + c.currents;
        const PlaneLimit ringLimit(1024 * channels);
        FakeDevice device(c.voltages, c.currents);
        device.setCarriesRangeMarks(c.marks);
        DeviceFacade facade(&device, "");
        DeviceDataProducer producer(&facade);
        ASSERT_TRUE(producer.isRingAllocated());
        ASSERT_EQ(producer.getBufferSize(), 1024u);
        std::unique_ptr<DataHook> hook(producer.createDataHook());
        CheckingReader reader(hook.get(), device);
        device.startPacing(20000, c.rowsPerMessage);
        producer.start(QThread::InheritPriority);
        // 200 rows a step: the reader takes them before the next.
        for (int step = 0; step < 25; ++step) {
            clock->advance(10ms);
            const uint64_t due = device.rowsDue();
            ASSERT_TRUE(eventually([&] { return reader.rows() == due; }))
                << "the reader did not get the rows of " << (step + 1) * 10 << " ms";
        }
        producer.onStopProducing();
        EXPECT_EQ(reader.finish(), 5000u);
    }
}

// A device fills a message before it sends it, so rows come in steps of a
// message. Every report reads the stream's rate within 1 %, however the message period and the report's second fall
// against each other (counting the rows of each second read a 5 kHz stream
// of 1024-row messages as 4096 or 5120, and a 1.22 kHz stream of 1355-row
// messages as 1355 or 0), and it is 0 a few seconds after the data stops.
TEST(DeviceDataProducer, TheRateReportReadsTheStreamWithinOnePercent)
{
    struct Stream {
        uint64_t rowsPerSecond;
        uint32_t rowsPerMessage;
        // Rows the device holds when the producer starts (the connection
        // is still being built while the board streams): they come at
        // once and are no measure of the rate.
        std::chrono::milliseconds heldAtStart;
    };
    // clang-format off
    const Stream streams[] = {
        {5000, 1024, 0ms},
        {5000, 1000, 0ms},
        {1220, 1355, 0ms},
        {20000, 4096, 0ms},
        {5000, 1000, 3000ms},
    };
    // clang-format on
    for (const Stream& stream : streams) {
        SCOPED_TRACE(testing::Message()
            << stream.rowsPerSecond << " rows/s in messages of " << stream.rowsPerMessage << ", "
            << stream.heldAtStart.count() << " ms held at the start");
        ScopedManualClock clock;
        FakeDevice device(1, 1);
        device.setWholeMessagesOnly(true);
        DeviceFacade facade(&device, "");
        DeviceDataProducer producer(&facade);
        std::vector<double> rates;
        QObject::connect(&producer, &DeviceDataProducer::bitRateComputed,
            [&](double rate) { rates.push_back(rate); });

        device.startPacing(stream.rowsPerSecond, stream.rowsPerMessage);
        clock->advance(stream.heldAtStart);
        producer.start(QThread::InheritPriority);
        // Twelve seconds in 10 ms steps, each message taken before the time
        // moves on; the report's timer fires a little late or early, as a
        // timer of the window does.
        const std::chrono::milliseconds jitter[] = {0ms, 30ms, -20ms, 50ms, 10ms};
        auto nextReport = 1000ms;
        for (auto t = 10ms; t <= 12000ms; t += 10ms) {
            clock->advance(10ms);
            const uint64_t due = device.rowsDue();
            const uint64_t whole = due - due % stream.rowsPerMessage;
            ASSERT_TRUE(eventually([&] { return DeviceDataBuffer::writeCount() == whole; }));
            if (t == nextReport) {
                ASSERT_TRUE(
                    QMetaObject::invokeMethod(&producer, "onComputeBitRate", Qt::DirectConnection));
                nextReport += 1000ms + jitter[rates.size() % std::size(jitter)];
            }
        }
        // Before the first message the stream reads 0.
        std::size_t first = 0;
        while (first < rates.size() && rates[first] == 0.0) {
            ++first;
        }
        ASSERT_GE(rates.size() - first, 8u);
        for (std::size_t i = first; i < rates.size(); ++i) {
            EXPECT_NEAR(rates[i], static_cast<double>(stream.rowsPerSecond),
                0.01 * static_cast<double>(stream.rowsPerSecond))
                << "report " << i;
        }

        device.stopPacing();
        clock->advance(ArrivalRate::StopAfter * 3);
        ASSERT_TRUE(QMetaObject::invokeMethod(&producer, "onComputeBitRate", Qt::DirectConnection));
        EXPECT_EQ(rates.back(), 0.0);
        producer.onStopProducing();
    }
}

TEST(DeviceDataProducer, ReadersWaitingForRowsReturnAtOnceWhenTheProducerStops)
{
    ScopedManualClock clock;
    FakeDevice device(2, 2);
    DeviceFacade facade(&device, "");
    DeviceDataProducer producer(&facade);
    std::unique_ptr<DataHook> hook(producer.createDataHook());
    device.startPacing(1000, 100);
    producer.start(QThread::InheritPriority);
    clock->advance(5ms);
    ASSERT_TRUE(eventually([&] { return DeviceDataBuffer::writeCount() == 5; }));

    DeviceDataBuffer::setWaitSliceMs(1000);
    auto read = std::async(std::launch::async, [&] {
        std::vector<int16_t> raw;
        const bool ok = hook->readRawData(raw, 1000);
        return std::make_pair(ok, raw.size());
    });
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    producer.onStopProducing();
    const auto [ok, values] = read.get();
    DeviceDataBuffer::setWaitSliceMs(5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_TRUE(ok);
    // Only the five rows that came, no old ring contents: the stop does not
    // move the write position a sixteenth of the ring forward to wake the
    // readers, which would hand them that stretch of old rows as new data.
    EXPECT_EQ(values, 5u * 4u);
}

TEST(DeviceDataProducer, AStopBeforeTheStartKeepsTheLoopFromRunning)
{
    FakeDevice device(1, 1);
    device.setFixedMessage(10);
    DeviceFacade facade(&device, "");
    DeviceDataProducer producer(&facade);

    // Never started: returns at once.
    const auto start = std::chrono::steady_clock::now();
    producer.onStopProducing();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);

    // Started after the stop: the loop does not run.
    producer.start(QThread::InheritPriority);
    ASSERT_TRUE(producer.wait(std::chrono::milliseconds(tavu_test::RealTimeLimit).count()));
    EXPECT_EQ(device.messagesHandedOut(), 0u);
    EXPECT_EQ(DeviceDataBuffer::writeCount(), 0u);
    EXPECT_TRUE(DeviceDataBuffer::isProducerStopped());
}

TEST(DeviceDataProducer, StartAndStopRacesNeverHangNorLeaveTheThreadRunning)
{
    // The ring's size plays no part here: a small one spares two hundred
    // rings of 320 MiB.
    const PlaneLimit smallRings(4096);
    FakeDevice device(1, 1);
    device.setFixedMessage(10);
    for (int i = 0; i < 200; ++i) {
        DeviceFacade facade(&device, "");
        DeviceDataProducer producer(&facade);
        std::unique_ptr<DataHook> hook(producer.createDataHook());
        producer.start(QThread::InheritPriority);
        if (i % 3 == 1) {
            std::this_thread::yield();
        } else if (i % 3 == 2) {
            std::this_thread::sleep_for(std::chrono::microseconds(i * 5));
        }
        if (i % 4 == 0) {
            // Destroyed while it may still run: the destructor stops it.
            continue;
        }
        producer.onStopProducing();
        ASSERT_FALSE(producer.isRunning()) << "iteration " << i;
        EXPECT_TRUE(DeviceDataBuffer::isProducerStopped());
        // Whatever came is whole ten-row messages.
        EXPECT_EQ(DeviceDataBuffer::writeCount() % 10, 0u);
    }
}

TEST(DeviceDataProducer, DataMessagesAdvanceTheWritePositionByTheirRowsAcrossTheRingEnd)
{
    // 384 + 384 channels: 32768 rows in the program's ring; 1365 rows per
    // message wrap the ring.
    const PlaneLimit programLimit(DeviceDataBuffer::DefaultMaxPlaneValues);
    FakeDevice device(384, 384);
    device.setFixedMessage(1365);
    DeviceFacade facade(&device, "");
    DeviceDataProducer producer(&facade);
    ASSERT_EQ(producer.getBufferSize(), 32768u);
    std::unique_ptr<DataHook> hook(producer.createDataHook());
    producer.start(QThread::InheritPriority);
    ASSERT_TRUE(eventually([&] { return device.messagesHandedOut() > 30; }));
    producer.onStopProducing();
    EXPECT_EQ(DeviceDataBuffer::writeCount(), device.rowsHandedOut());
    EXPECT_EQ(DeviceDataBuffer::writeCount() % 1365, 0u);
    // The reader is far behind: it gets the rows that are intact, from a
    // message start on, and is told about the rest.
    std::vector<int16_t> raw;
    ASSERT_TRUE(hook->readRawData(raw, 0));
    EXPECT_GT(hook->lastLostRows(), 0u);
    EXPECT_EQ(raw.size() / 768 + hook->lastLostRows(), DeviceDataBuffer::writeCount());
    const uint64_t first = hook->lastLostRows();
    for (uint64_t r = 0; r < raw.size() / 768; r += 97) {
        EXPECT_EQ(FakeDevice::rowOf(raw.data() + r * 768), (first + r) % 1365);
    }
}

// Everything one cursor reads until the producer has stopped (`stopped`,
// set by the test after onStopProducing) and nothing is left: the device's
// row number of each row, and the gaps.
struct ReadAll {
    std::vector<uint64_t> rows;
    std::vector<DataGap> gaps;
};

ReadAll readUntilStopped(DataHook& hook, const std::atomic<bool>& stopped)
{
    ReadAll all;
    std::vector<int16_t> raw;
    for (;;) {
        if (!hook.readRawData(raw, 0)) {
            continue;
        }
        const std::vector<DataGap>& gaps = hook.lastGaps();
        all.gaps.insert(all.gaps.end(), gaps.begin(), gaps.end());
        for (std::size_t at = 0; at + 4 <= raw.size(); at += 4) {
            all.rows.push_back(FakeDevice::rowOf(raw.data() + at));
        }
        if (raw.empty() && stopped.load()) {
            return all;
        }
    }
}

TEST(DeviceDataProducer, EveryLossTheDeviceReportsBecomesAGapAtItsRow)
{
    using Cause = DataGap::Cause;
    ScopedManualClock clock;
    FakeDevice device(2, 2);
    DeviceFacade facade(&device, "");
    DeviceDataProducer producer(&facade);
    std::atomic<int> linkLost{0};
    std::atomic<int> linkRestored{0};
    std::atomic<ErrorCodes_t> lostCode{Success};
    // The link signals go out in the producer object's thread (this one),
    // so that their receivers need no lock to read what they carry.
    std::atomic<int> signalsFromElsewhere{0};
    const auto countThread = [&] {
        if (QThread::currentThread() != producer.thread()) {
            ++signalsFromElsewhere;
        }
    };
    QObject::connect(&producer, &DeviceDataProducer::sigLinkLost, [&](ErrorCodes_t code) {
        countThread();
        lostCode = code;
        ++linkLost;
    });
    QObject::connect(&producer, &DeviceDataProducer::sigLinkRestored, [&] {
        countThread();
        ++linkRestored;
    });
    // Waits for a link signal, delivering the queued ones meanwhile.
    const auto signalled = [&](const std::atomic<int>& count, int n) {
        return eventually([&] {
            QCoreApplication::processEvents();
            return count == n;
        });
    };
    std::vector<std::pair<quint64, quint64>> totals;
    QObject::connect(&producer, &DeviceDataProducer::sigRowsLost,
        [&](quint64 rows, quint64 gaps) { totals.emplace_back(rows, gaps); });
    const auto reportRate = [&] {
        ASSERT_TRUE(QMetaObject::invokeMethod(&producer, "onComputeBitRate", Qt::DirectConnection));
    };

    std::unique_ptr<DataHook> hook(producer.createDataHook());
    std::atomic<bool> stopped{false};
    auto reader = std::async(std::launch::async, [&] { return readUntilStopped(*hook, stopped); });
    device.startPacing(1000, 10);
    producer.start(QThread::InheritPriority);
    const auto produce = [&](std::chrono::milliseconds time, uint64_t rows) {
        clock->advance(time);
        ASSERT_TRUE(eventually([&] { return DeviceDataBuffer::writeCount() == rows; }))
            << DeviceDataBuffer::writeCount() << " rows instead of " << rows;
    };
    produce(50ms, 50);

    // A data-loss and an overflow message: counts of bytes and messages,
    // low word first.
    device.queueMessage(MsgTypeIdAcquisitionDataLoss, {0x1234, 0x0001});
    device.queueMessage(MsgTypeIdAcquisitionDataOverflow, {7, 0});
    ASSERT_TRUE(eventually([&] { return producer.getUnknownGaps() == 2; }));
    produce(20ms, 70);
    reportRate();
    reportRate(); // unchanged: not sent again
    EXPECT_EQ(totals, (std::vector<std::pair<quint64, quint64>>{{0, 2}}));

    // The link is lost for 2 s: told at once, recorded when data flows again.
    device.loseLink();
    ASSERT_TRUE(signalled(linkLost, 1));
    EXPECT_EQ(lostCode.load(), ErrorDeviceConnectionFailed);
    clock->advance(2000ms);
    EXPECT_EQ(producer.getUnknownGaps(), 2u);
    device.restoreLink();
    ASSERT_TRUE(signalled(linkRestored, 1));
    EXPECT_EQ(linkLost.load(), 1);
    produce(10ms, 80);

    // Lost again until the producer stops: the gap closes the data.
    device.loseLink();
    ASSERT_TRUE(signalled(linkLost, 2));
    clock->advance(500ms);
    producer.onStopProducing();
    stopped = true;
    EXPECT_EQ(linkRestored.load(), 1);
    EXPECT_EQ(signalsFromElsewhere.load(), 0);
    EXPECT_EQ(producer.getUnknownGaps(), 4u);
    EXPECT_EQ(producer.getLostRows(), 0u);

    const ReadAll all = reader.get();
    std::vector<uint64_t> expected;
    for (uint64_t r = 0; r < 70; ++r) {
        expected.push_back(r);
    }
    // The 2000 rows due while the link was lost never came.
    for (uint64_t r = 2070; r < 2080; ++r) {
        expected.push_back(r);
    }
    EXPECT_EQ(all.rows, expected);
    ASSERT_EQ(all.gaps.size(), 4u);
    const struct {
        uint64_t row;
        Cause cause;
        uint64_t detail;
    } gaps[] = {{50, Cause::DataLoss, 0x11234}, {50, Cause::Overflow, 7},
        {70, Cause::LinkLost, 2000}, {80, Cause::LinkLost, 500}};
    for (std::size_t g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(all.gaps[g].afterRow, gaps[g].row);
        EXPECT_EQ(all.gaps[g].cause, gaps[g].cause);
        EXPECT_EQ(all.gaps[g].detail, gaps[g].detail);
        EXPECT_FALSE(all.gaps[g].rowsKnown);
    }
    EXPECT_EQ(
        all.gaps[2].causeText().toStdString(), "link lost: no data from the device for 2.000 s");
}

} // namespace
