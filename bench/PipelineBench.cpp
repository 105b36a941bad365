// The acquisition pipeline of a 384 + 384 channel amplifier, paced: a device
// hands out rows at a multiple of its rate on the real clock, in messages of
// at most 1365 rows, and drops what the producer does not take within one
// second (a board's buffer running over). The producer thread copies and
// converts every row into the shared ring; one consumer reads it. Rows lost
// anywhere (the device's buffer, the ring lapping the consumer) are counted;
// a path keeps up at a multiple when it loses none.
//
// The argument is the multiple of the fastest stream of such boards, 200 kHz
// (about 308 MB/s of frames). Reported: rows per second taken, the multiple
// reached (x_200kHz) and rows_lost. The yardstick in the same run: a plain
// copy of the same messages into a ring of the same size, unpaced. Run it
// pinned to one core (taskset -c N) for the one-core figure.

#include "BenchmarkMain.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/GapFreePlotConsumer.h"

#include "PacedDevice.h"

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

constexpr uint16_t kVoltageChannels = 384;
constexpr uint16_t kCurrentChannels = 384;
constexpr uint32_t kChannels = kVoltageChannels + kCurrentChannels;
constexpr double kFastestRate = 200000.0;
// The most whole rows one 1,048,576-value message holds.
constexpr uint32_t kRowsPerMessage = 1365;
// Wall time of one measured run.
constexpr std::chrono::milliseconds kRunTime(3000);

using tavu_bench::Clock;
using tavu_bench::PacedDevice;

void reportRates(benchmark::State& state, uint64_t rows, double seconds, uint64_t lost)
{
    state.SetIterationTime(seconds);
    state.counters["rows_per_s"]
        = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["x_200kHz"]
        = benchmark::Counter(static_cast<double>(rows) / kFastestRate, benchmark::Counter::kIsRate);
    state.counters["rows_lost"] = static_cast<double>(lost);
}

// Waits until the producer has filled the ring once, so that every page of
// it has been touched, and answers the time and row count the measured run
// starts from.
uint64_t afterFirstTurn(Clock::time_point& start)
{
    while (DeviceDataBuffer::writeCount() < DeviceDataBuffer::capacity()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    start = Clock::now();
    return DeviceDataBuffer::writeCount();
}

// The yardstick: the same messages copied into a raw ring of the same size.
void BM_PlainCopyIntoRing(benchmark::State& state)
{
    PacedDevice device;
    device.pace(1e12);
    const uint32_t ringRows = DeviceDataBuffer::capacityFor(kChannels);
    std::vector<int16_t> ring(static_cast<std::size_t>(ringRows) * kChannels, 1);
    std::vector<int16_t> message(1048576);
    const uint64_t rowsPerRun = 600000;
    RxOutput_t rx;
    for (auto _ : state) {
        const auto start = Clock::now();
        uint64_t w = 0;
        while (w < rowsPerRun) {
            if (device.getNextMessage(rx, message.data()) != Success) {
                continue;
            }
            const uint32_t rows = rx.dataLen / kChannels;
            for (uint32_t r = 0; r < rows; ++r, ++w) {
                std::memcpy(&ring[static_cast<std::size_t>(w % ringRows) * kChannels],
                    &message[static_cast<std::size_t>(r) * kChannels], kChannels * sizeof(int16_t));
            }
        }
        benchmark::DoNotOptimize(ring.data());
        benchmark::ClobberMemory();
        reportRates(state, w, std::chrono::duration<double>(Clock::now() - start).count(), 0);
    }
}

// Producer plus a reader that copies every row out converted, as the
// analyses do, at the multiple of 200 kHz the argument gives (tenths).
void BM_PacedProducerAndCopyingReader(benchmark::State& state)
{
    PacedDevice device;
    const double rate = kFastestRate * static_cast<double>(state.range(0)) / 10.0;
    uint64_t lost = 0;
    for (auto _ : state) {
        DeviceFacade facade(&device, "");
        DeviceDataProducer producer(&facade);
        std::unique_ptr<DataHook> hook = producer.createDataHook();
        std::atomic<bool> done{false};
        std::thread reader([&] {
            std::vector<double> data;
            data.reserve(static_cast<std::size_t>(producer.getBufferSize()) * kChannels);
            while (!done) {
                if (hook->readData(data, 1, 0)) {
                    lost += hook->lastLostRows();
                    benchmark::DoNotOptimize(data.data());
                }
            }
        });
        device.pace(rate);
        producer.start(QThread::InheritPriority);
        Clock::time_point start;
        const uint64_t first = afterFirstTurn(start);
        std::this_thread::sleep_for(kRunTime);
        const uint64_t rows = DeviceDataBuffer::writeCount() - first;
        const auto end = Clock::now();
        producer.onStopProducing();
        done = true;
        reader.join();
        hook.reset();
        lost += device.droppedRows();
        reportRates(state, rows, std::chrono::duration<double>(end - start).count(), lost);
    }
}

// Producer plus the gap-free plot consumer of the live view (1 s traces of
// 4096 points), paced as above.
void BM_PacedProducerAndGapFreeConsumer(benchmark::State& state)
{
    PacedDevice device;
    const double rate = kFastestRate * static_cast<double>(state.range(0)) / 10.0;
    std::atomic<uint64_t> lost{0};
    for (auto _ : state) {
        DeviceFacade facade(&device, "");
        DeviceDataProducer producer(&facade);
        GapFreePlotConsumer consumer(&facade, &producer);
        QObject::connect(
            &consumer, &DeviceDataConsumer::sigRowsLost, [&](quint64 rows) { lost += rows; });
        consumer.setMaxPlotPoints(4096);
        consumer.onSamplingRateChanged(Measurement_t(rate, PrefixNone, "Hz"));
        consumer.onDownsamplingRatioChanged(1);
        consumer.onDurationChanged(Measurement_t(1.0, PrefixNone, "s"));
        consumer.onStartConsuming();
        device.pace(rate);
        producer.start(QThread::InheritPriority);
        Clock::time_point start;
        const uint64_t first = afterFirstTurn(start);
        std::this_thread::sleep_for(kRunTime);
        const uint64_t rows = DeviceDataBuffer::writeCount() - first;
        const auto end = Clock::now();
        consumer.onStopConsuming();
        producer.onStopProducing();
        lost += device.droppedRows();
        reportRates(state, rows, std::chrono::duration<double>(end - start).count(), lost.load());
    }
}

BENCHMARK(BM_PlainCopyIntoRing)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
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
    // Timers and signals of the pipeline objects want an application object.
    return runBenchmarksInApplication<QCoreApplication>(argc, argv);
}
