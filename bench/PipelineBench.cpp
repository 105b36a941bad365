// Throughput of the acquisition pipeline for a 384 + 384 channel amplifier
// at 80 kHz (80,000 rows of 768 values per second): the producer thread
// takes messages of 1365 rows from a fake device as fast as it hands them
// out, copies and converts every row into the shared ring, and one consumer
// reads the ring. Reported in rows per second and as a multiple of the
// device rate; the plain copy of the same messages into a ring of the same
// size is the yardstick. Run it pinned to one core (taskset -c N) for the
// single-core figure.

#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/GapFreePlotConsumer.h"

#include "pipeline/FakeDevice.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kVoltageChannels = 384;
constexpr uint16_t kCurrentChannels = 384;
constexpr uint32_t kChannels = kVoltageChannels + kCurrentChannels;
constexpr double kDeviceRate = 80000.0;
// The most whole rows one 1,048,576-value message holds.
constexpr uint32_t kRowsPerMessage = 1365;
// Rows per measured run: 15 s of acquisition, 37 turns of the ring.
constexpr uint64_t kRowsPerRun = 1200000;

void reportRates(benchmark::State& state, uint64_t rows, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["rows_per_s"]
        = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["x_device_rate"]
        = benchmark::Counter(static_cast<double>(rows) / kDeviceRate, benchmark::Counter::kIsRate);
}

// The yardstick: the same messages copied into a raw ring of the same size.
void BM_PlainCopyIntoRing(benchmark::State& state)
{
    tavu_test::FakeDevice device(kVoltageChannels, kCurrentChannels);
    device.setFixedMessage(kRowsPerMessage);
    const uint32_t ringRows = DeviceDataBuffer::capacityFor(kChannels);
    std::vector<int16_t> ring(static_cast<std::size_t>(ringRows) * kChannels);
    std::vector<int16_t> message(1048576);
    RxOutput_t rx;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        uint64_t w = 0;
        while (w < kRowsPerRun) {
            device.getNextMessage(rx, message.data());
            const uint32_t rows = rx.dataLen / kChannels;
            for (uint32_t r = 0; r < rows; ++r, ++w) {
                std::memcpy(&ring[static_cast<std::size_t>(w % ringRows) * kChannels],
                    &message[static_cast<std::size_t>(r) * kChannels], kChannels * sizeof(int16_t));
            }
        }
        benchmark::DoNotOptimize(ring.data());
        benchmark::ClobberMemory();
        reportRates(state, w,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// Producer plus a reader that copies every row out converted, as the
// analyses do (the recorder copies the raw plane, a quarter of this).
void BM_ProducerAndCopyingReader(benchmark::State& state)
{
    tavu_test::FakeDevice device(kVoltageChannels, kCurrentChannels);
    device.setFixedMessage(kRowsPerMessage);
    uint64_t delivered = 0;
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
                    delivered += data.size() / kChannels;
                    lost += hook->lastLostRows();
                    benchmark::DoNotOptimize(data.data());
                }
            }
        });
        const auto start = std::chrono::steady_clock::now();
        producer.start(QThread::InheritPriority);
        while (DeviceDataBuffer::writeCount() < kRowsPerRun) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const uint64_t rows = DeviceDataBuffer::writeCount();
        const auto end = std::chrono::steady_clock::now();
        producer.onStopProducing();
        done = true;
        reader.join();
        hook.reset();
        reportRates(state, rows, std::chrono::duration<double>(end - start).count());
    }
    state.counters["reader_lost_rows"] = static_cast<double>(lost);
    state.counters["reader_rows"] = static_cast<double>(delivered);
}

// Producer plus the gap-free plot consumer of the live view (1 s traces of
// 4096 points: envelopes of 40 rows).
void BM_ProducerAndGapFreeConsumer(benchmark::State& state)
{
    tavu_test::FakeDevice device(kVoltageChannels, kCurrentChannels);
    device.setFixedMessage(kRowsPerMessage);
    std::atomic<uint64_t> lost{0};
    for (auto _ : state) {
        DeviceFacade facade(&device, "");
        DeviceDataProducer producer(&facade);
        GapFreePlotConsumer consumer(&facade, &producer);
        QObject::connect(
            &consumer, &DeviceDataConsumer::sigRowsLost, [&](quint64 rows) { lost += rows; });
        consumer.setMaxPlotPoints(4096);
        consumer.onSamplingRateChanged(Measurement_t(80.0, PrefixKilo, "Hz"));
        consumer.onDownsamplingRatioChanged(1);
        consumer.onDurationChanged(Measurement_t(1.0, PrefixNone, "s"));
        consumer.onStartConsuming();
        const auto start = std::chrono::steady_clock::now();
        producer.start(QThread::InheritPriority);
        while (DeviceDataBuffer::writeCount() < kRowsPerRun) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const uint64_t rows = DeviceDataBuffer::writeCount();
        const auto end = std::chrono::steady_clock::now();
        consumer.onStopConsuming();
        producer.onStopProducing();
        reportRates(state, rows, std::chrono::duration<double>(end - start).count());
    }
    state.counters["consumer_lost_rows"] = static_cast<double>(lost.load());
}

BENCHMARK(BM_PlainCopyIntoRing)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProducerAndCopyingReader)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProducerAndGapFreeConsumer)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Timers and signals of the pipeline objects want an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
