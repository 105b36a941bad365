// The acquisition pipeline of a 384 + 384 channel amplifier, paced: a device
// hands out rows at a multiple of its rate on the real clock, in messages of
// at most 1365 rows, and drops the rows that fall further behind than the
// board's FIFO, the transport's byte ring and the device's message queue
// hold (PacedDevice.h: the real board's slack, about half a second at
// 200 kHz). The producer thread copies and converts every row into the
// shared ring; one consumer reads it. Every thread runs on one core (the
// process pins itself before any thread starts; --core=N).
//
// The argument is the multiple of the fastest stream of such boards, 200 kHz
// (about 308 MB/s of frames), in tenths. After the ring has been filled once
// (every page of it touched), a window of real time is measured; it lasts
// until a path a quarter too slow would have used up the slack (device and
// ring) three times (PacedWindow.h). Reported for the window:
//   rows_per_s     rows the consumer received per second; x_200kHz the same
//                  as a multiple of 200 kHz (the pace while the path keeps
//                  up);
//   ring_rows_per_s rows the producer put into the ring per second;
//   device_lost    rows the device dropped because the producer did not take
//                  them in time;
//   rows_lost      rows the ring overwrote before the consumer read them;
//   slack_turns    see PacedWindow.h.
// The path keeps up at a pace when x_200kHz reaches it and nothing is lost.
//
// The yardstick in the same run: the same messages written as the producer
// writes them, unpaced: every row copied into a raw plane and converted
// (value times the channel's resolution) into a plane of doubles, both of
// the ring's size.

#include "BenchmarkMain.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/GapFreePlotConsumer.h"

#include "PacedDevice.h"
#include "PacedWindow.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t VoltageChannels = tavu_bench::PacedVoltageChannels;
constexpr uint32_t Channels = tavu_bench::PacedChannels;
constexpr double FastestRate = 200000.0;

using tavu_bench::Clock;
using tavu_bench::PacedDevice;

void reportRates(benchmark::State& state, uint64_t rows, uint64_t ringRows, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["rows_per_s"]
        = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["x_200kHz"]
        = benchmark::Counter(static_cast<double>(rows) / FastestRate, benchmark::Counter::kIsRate);
    state.counters["ring_rows_per_s"]
        = benchmark::Counter(static_cast<double>(ringRows), benchmark::Counter::kIsRate);
}

// Waits until the producer has filled the ring once, so that every page of
// it has been touched.
void waitForFirstTurn()
{
    while (DeviceDataBuffer::writeCount() < DeviceDataBuffer::capacity()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Real seconds of the window at this rate (see the top).
double windowSeconds(const PacedDevice& device, double rate)
{
    const double slack = static_cast<double>(device.slackRows())
        + static_cast<double>(DeviceDataBuffer::capacityFor(Channels));
    return tavu_bench::pacedWindowSeconds(slack, rate);
}

void reportSlack(benchmark::State& state, const PacedDevice& device, double rate, double seconds)
{
    const double slack = static_cast<double>(device.slackRows())
        + static_cast<double>(DeviceDataBuffer::capacityFor(Channels));
    state.counters["slack_turns"] = tavu_bench::slackTurns(slack, rate, seconds);
}

// The yardstick: the same messages written into two planes of the ring's
// size as the producer writes them (raw copy and conversion).
void BM_PlainCopyIntoBothPlanes(benchmark::State& state)
{
    PacedDevice device;
    device.pace(1e12);
    const double voltageStep = device.voltageStep();
    const double currentStep = device.currentStep();
    const uint32_t ringRows = DeviceDataBuffer::capacityFor(Channels);
    std::vector<int16_t> raw(static_cast<std::size_t>(ringRows) * Channels, 1);
    std::vector<double> converted(static_cast<std::size_t>(ringRows) * Channels, 1.0);
    std::vector<int16_t> message(1048576);
    const uint64_t rowsPerRun = 4 * static_cast<uint64_t>(ringRows);
    RxOutput_t rx;
    uint64_t w = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        uint64_t done = 0;
        while (done < rowsPerRun) {
            if (device.getNextMessage(rx, message.data()) != Success) {
                continue;
            }
            const uint32_t rows = rx.dataLen / Channels;
            for (uint32_t r = 0; r < rows; ++r, ++w, ++done) {
                const std::size_t slot = static_cast<std::size_t>(w % ringRows) * Channels;
                const int16_t* in = &message[static_cast<std::size_t>(r) * Channels];
                std::memcpy(&raw[slot], in, Channels * sizeof(int16_t));
                double* out = &converted[slot];
                for (uint32_t c = 0; c < VoltageChannels; ++c) {
                    out[c] = in[c] * voltageStep;
                }
                for (uint32_t c = VoltageChannels; c < Channels; ++c) {
                    out[c] = in[c] * currentStep;
                }
            }
        }
        benchmark::DoNotOptimize(raw.data());
        benchmark::DoNotOptimize(converted.data());
        benchmark::ClobberMemory();
        reportRates(state, done, done, std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// Producer plus a reader that copies every row out converted, as the
// analyses do: a block of 64 whole rows at a time into a block that stays in
// the processor's cache, each block summed before the next is copied; at
// the multiple of 200 kHz the argument gives (tenths).
void BM_PacedProducerAndCopyingReader(benchmark::State& state)
{
    PacedDevice device;
    const double rate = FastestRate * static_cast<double>(state.range(0)) / 10.0;
    for (auto _ : state) {
        DeviceFacade facade(&device, "");
        DeviceDataProducer producer(&facade);
        std::unique_ptr<DataHook> hook = producer.createDataHook();
        std::atomic<bool> done{false};
        std::atomic<uint64_t> read{0};
        std::atomic<uint64_t> lost{0};
        std::thread reader([&] {
            constexpr uint32_t blockRows = 64;
            std::vector<double> sums(Channels);
            while (!done) {
                uint64_t rows = 0;
                const bool answered = hook->readDataColumns(
                    0, 0, Channels, blockRows, [&](const double* block, uint64_t n) {
                        for (uint64_t r = 0; r < n; ++r) {
                            const double* row = block + r * Channels;
                            for (uint32_t c = 0; c < Channels; ++c) {
                                sums[c] += row[c];
                            }
                        }
                        rows += n;
                    });
                if (answered) {
                    lost += hook->lastLostRows();
                    read += rows;
                    benchmark::DoNotOptimize(sums.data());
                }
            }
        });
        device.pace(rate);
        producer.start(QThread::InheritPriority);
        waitForFirstTurn();
        const auto start = Clock::now();
        const uint64_t ringFirst = DeviceDataBuffer::writeCount();
        const uint64_t readFirst = read.load();
        const uint64_t lostFirst = lost.load();
        const uint64_t droppedFirst = device.droppedRows();
        std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds(device, rate)));
        const uint64_t ringRows = DeviceDataBuffer::writeCount() - ringFirst;
        const uint64_t rows = read.load() - readFirst;
        const uint64_t ringLost = lost.load() - lostFirst;
        const uint64_t dropped = device.droppedRows() - droppedFirst;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        producer.onStopProducing();
        done = true;
        reader.join();
        hook.reset();
        reportRates(state, rows, ringRows, seconds);
        state.counters["device_lost"] = static_cast<double>(dropped);
        state.counters["rows_lost"] = static_cast<double>(ringLost);
        reportSlack(state, device, rate, seconds);
    }
}

// Producer plus the gap-free plot consumer of the live view (1 s traces of
// 4096 points), paced as above.
void BM_PacedProducerAndGapFreeConsumer(benchmark::State& state)
{
    PacedDevice device;
    const double rate = FastestRate * static_cast<double>(state.range(0)) / 10.0;
    for (auto _ : state) {
        std::atomic<uint64_t> lost{0};
        DeviceFacade facade(&device, "");
        DeviceDataProducer producer(&facade);
        GapFreePlotConsumer consumer(&facade, &producer);
        QObject::connect(
            &consumer, &DeviceDataConsumer::sigRowsLost, &consumer,
            [&](quint64 rows) { lost += rows; }, Qt::DirectConnection);
        consumer.setMaxPlotPoints(4096);
        consumer.onSamplingRateChanged(Measurement_t(rate, PrefixNone, "Hz"));
        consumer.onDownsamplingRatioChanged(1);
        consumer.onDurationChanged(Measurement_t(1.0, PrefixNone, "s"));
        consumer.onStartConsuming();
        device.pace(rate);
        producer.start(QThread::InheritPriority);
        waitForFirstTurn();
        const auto start = Clock::now();
        const uint64_t ringFirst = DeviceDataBuffer::writeCount();
        const uint64_t positionFirst = consumer.readPosition();
        const uint64_t lostFirst = lost.load();
        const uint64_t droppedFirst = device.droppedRows();
        std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds(device, rate)));
        const uint64_t ringRows = DeviceDataBuffer::writeCount() - ringFirst;
        const uint64_t ringLost = lost.load() - lostFirst;
        const uint64_t rows = consumer.readPosition() - positionFirst - ringLost;
        const uint64_t dropped = device.droppedRows() - droppedFirst;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        consumer.onStopConsuming();
        producer.onStopProducing();
        reportRates(state, rows, ringRows, seconds);
        state.counters["device_lost"] = static_cast<double>(dropped);
        state.counters["rows_lost"] = static_cast<double>(ringLost);
        reportSlack(state, device, rate, seconds);
    }
}

BENCHMARK(BM_PlainCopyIntoBothPlanes)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
// Multiples of 200 kHz in tenths: 1x, 2x, 3x.
BENCHMARK(BM_PacedProducerAndCopyingReader)
    ->Arg(10)
    ->Arg(20)
    ->Arg(30)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacedProducerAndGapFreeConsumer)
    ->Arg(10)
    ->Arg(30)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Timers and signals of the pipeline objects want an application object;
    // every thread shares one core.
    return runPinnedBenchmarksInApplication<QCoreApplication>(argc, argv);
}
