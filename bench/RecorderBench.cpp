// Sustained recording throughput of a 384 + 384 channel amplifier: the ABF
// recorder writes all 384 channels into files in a temporary folder until
// the recording holds kRowsPerRun rows (its record duration), against the
// same bytes written with plain buffered stdio writes into as many files, in
// the recorder's blocks, from data already laid out per channel.
//
// - BM_Recorder: the benchmark thread is the ring's writer and keeps at most
//   half a ring ahead of what the recorder has written (refilled in bursts
//   once the recorder is a quarter ring behind), so the recorder never
//   falls a ring behind: the rows it records per second are its sustained
//   rate (ring read, staging per channel, file writes, header refreshes).
// - BM_RecorderBehindFloodingProducer: the acquisition producer takes rows
//   from a fake device as fast as it hands them out; the recorder keeps
//   writing what it can read and the ring laps it (ring_lost_rows). Shows the
//   recorder sharing the machine with an overloaded acquisition.
// - BM_PlainBufferedWrite: the yardstick.
//
// bytes_per_second counts the sample bytes written; x_20kHz is the recorded
// rows per second as a multiple of a 20 kHz acquisition; cpu_ms is the CPU
// time of the whole process (every thread) per recording, which the other
// programs of a loaded machine disturb less than the elapsed time. The argument is the
// voltage format: 0 the voltage with the current in one file (4 bytes per
// channel and row), 2 no voltage (2 bytes).

#include "BenchmarkMain.h"
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"

#include "pipeline/FakeDevice.h"

#include "PacedDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kVoltageChannels = 384;
constexpr uint16_t kCurrentChannels = 384;
constexpr uint32_t kChannels = kVoltageChannels + kCurrentChannels;
constexpr uint32_t kRowsPerMessage = 1365;
constexpr double kRate = 20000.0;
// Rows per measured recording: 5 s at 20 kHz; 154 MB with the voltage.
constexpr uint64_t kRowsPerRun = 100000;
// The recorder's pass for 384 channels: 4,096 rows.
constexpr uint64_t kPassRows = 4096;
constexpr int kDataStart = 11 * 512;

std::unique_ptr<QTemporaryDir> newFolder()
{
    return std::make_unique<QTemporaryDir>(
        QDir::tempPath() + QStringLiteral("/tavu-recorder-bench-XXXXXX"));
}

// CPU time of the whole process (every thread) in seconds: on one core the
// rate also depends on what else the machine runs, the CPU time spent on a
// recording does much less.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Rows counted over every iteration, divided by the measured time of them all.
void reportRates(benchmark::State& state, uint64_t rows, int valuesPerRow)
{
    state.SetBytesProcessed(static_cast<int64_t>(rows * kCurrentChannels * valuesPerRow * 2));
    state.counters["x_20kHz"]
        = benchmark::Counter(static_cast<double>(rows) / kRate, benchmark::Counter::kIsRate);
}

// A recorder of all channels for kRowsPerRun rows at kRate.
void prepare(AbfDataWriterConsumer& recorder, const QTemporaryDir& folder, int voltageFormat)
{
    recorder.onFilePathSet(folder.path() + QStringLiteral("/"));
    recorder.onFilenameSet(QStringLiteral("bench"));
    RecordSettings_t settings;
    settings.voltageFormat = voltageFormat;
    settings.recordDuration = kRowsPerRun / kRate;
    recorder.onRecordingSettingsSet(settings);
    recorder.onSamplingRateChanged(Measurement_t(kRate, PrefixNone, "Hz"));
    recorder.onDownsamplingRatioChanged(1);
    recorder.onCurrentRangeChanged(RangedMeasurement_t(-3276.8, 3276.7, 0.1, PrefixPico, "A"));
    recorder.onVoltageRangeChanged(RangedMeasurement_t(-500.0, 500.0, 0.0625, PrefixMilli, "V"));
}

// The process's CPU time per recording, in milliseconds.
void reportCpu(benchmark::State& state, double cpuSeconds)
{
    state.counters["cpu_ms"] = benchmark::Counter(
        1e3 * cpuSeconds / static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
}

void recordAllChannels(AbfDataWriterConsumer& recorder)
{
    std::vector<uint16_t> all;
    for (uint16_t c = 0; c < kCurrentChannels; ++c) {
        all.push_back(c);
    }
    recorder.onRecordSelectedChannels(all, std::vector<bool>(all.size(), true));
}

// Errors other than ring losses, which the flooding variant expects.
struct ErrorWatch {
    explicit ErrorWatch(DataWriterConsumer& recorder)
    {
        QObject::connect(&recorder, &DataWriterConsumer::sigError, [this](QString message) {
            if (!message.startsWith(DataWriterConsumer::rowsLostText())) {
                error = message.toStdString();
            }
        });
    }
    std::string error;
};

void BM_Recorder(benchmark::State& state)
{
    const int voltageFormat = static_cast<int>(state.range(0));
    const int valuesPerRow = voltageFormat == 0 ? 2 : 1;
    tavu_test::FakeDevice device(kVoltageChannels, kCurrentChannels);
    // One message of rows, copied into the ring again and again.
    std::vector<int16_t> message(static_cast<std::size_t>(kRowsPerMessage) * kChannels);
    device.setFixedMessage(kRowsPerMessage);
    RxOutput_t rx;
    device.getNextMessage(rx, message.data());
    // One ring and one recorder for every recording, as for a connection.
    DeviceFacade facade(&device, "");
    // Allocates the ring; its thread does not run: this thread writes.
    DeviceDataProducer producer(&facade);
    const uint64_t ring = producer.getBufferSize();
    AbfDataWriterConsumer recorder(&facade, &producer);
    ErrorWatch watch(recorder);
    DeviceDataBuffer::setProducerStopped(false);
    uint64_t w = 0;
    // One lap of the ring before any timing: the first touch of its pages
    // is the system's, not the recorder's.
    while (w < ring) {
        const uint64_t end = w + kRowsPerMessage;
        DeviceDataBuffer::beginWrite(end);
        DeviceDataBuffer::storeRawRows(w, message.data(), kRowsPerMessage);
        DeviceDataBuffer::publish(end);
        w = end;
    }
    uint64_t recordedTotal = 0;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        auto folder = newFolder();
        if (!folder->isValid()) {
            state.SkipWithError("no temporary folder");
            break;
        }
        prepare(recorder, *folder, voltageFormat);
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        recordAllChannels(recorder);
        const uint64_t first = w;
        while (recorder.isRunning()) {
            if (w - first + kRowsPerMessage > recorder.getRecordedRows() + ring / 2) {
                // Half a ring ahead: wait until the recorder has taken half
                // of that, then fill in one burst. Waking up every few
                // microseconds would take the recorder's core from it
                // thousands of times per recording.
                while (recorder.isRunning() && w - first > recorder.getRecordedRows() + ring / 4) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                continue;
            }
            const uint64_t end = w + kRowsPerMessage;
            DeviceDataBuffer::beginWrite(end);
            DeviceDataBuffer::storeRawRows(w, message.data(), kRowsPerMessage);
            DeviceDataBuffer::publish(end);
            w = end;
        }
        const auto stop = std::chrono::steady_clock::now();
        cpuSeconds += processCpuSeconds() - cpuStart;
        if (!watch.error.empty() || recorder.getRecordedRows() != kRowsPerRun
            || recorder.getLostRows() != 0) {
            state.SkipWithError(watch.error.empty() ? "rows were lost or the recording ended early"
                                                    : watch.error.c_str());
            break;
        }
        recordedTotal += recorder.getRecordedRows();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    DeviceDataBuffer::setProducerStopped(true);
    reportRates(state, recordedTotal, valuesPerRow);
    reportCpu(state, cpuSeconds);
}

void BM_RecorderBehindFloodingProducer(benchmark::State& state)
{
    const int voltageFormat = static_cast<int>(state.range(0));
    const int valuesPerRow = voltageFormat == 0 ? 2 : 1;
    tavu_test::FakeDevice device(kVoltageChannels, kCurrentChannels);
    device.setFixedMessage(kRowsPerMessage);
    uint64_t recordedTotal = 0;
    uint64_t lostTotal = 0;
    for (auto _ : state) {
        auto folder = newFolder();
        if (!folder->isValid()) {
            state.SkipWithError("no temporary folder");
            return;
        }
        DeviceFacade facade(&device, "");
        DeviceDataProducer producer(&facade);
        AbfDataWriterConsumer recorder(&facade, &producer);
        prepare(recorder, *folder, voltageFormat);
        ErrorWatch watch(recorder);
        producer.start(QThread::InheritPriority);
        const auto start = std::chrono::steady_clock::now();
        recordAllChannels(recorder);
        while (recorder.isRunning()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto stop = std::chrono::steady_clock::now();
        producer.onStopProducing();
        if (!watch.error.empty() || recorder.getRecordedRows() != kRowsPerRun) {
            state.SkipWithError(
                watch.error.empty() ? "the recording ended early" : watch.error.c_str());
            return;
        }
        recordedTotal += recorder.getRecordedRows();
        lostTotal += recorder.getLostRows();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    reportRates(state, recordedTotal, valuesPerRow);
    state.counters["ring_lost_rows"] = static_cast<double>(lostTotal);
}

void BM_PlainBufferedWrite(benchmark::State& state)
{
    const int valuesPerRow = state.range(0) == 0 ? 2 : 1;
    // One pass of every channel's samples, laid out per channel as the
    // recorder stages them.
    std::vector<std::vector<int16_t>> blocks(kCurrentChannels);
    for (int c = 0; c < kCurrentChannels; ++c) {
        blocks[c].resize(kPassRows * valuesPerRow);
        for (std::size_t i = 0; i < blocks[c].size(); ++i) {
            blocks[c][i] = tavu_test::FakeDevice::sampleValue(i, c);
        }
    }
    const std::vector<char> header(kDataStart, 0);
    uint64_t rowsTotal = 0;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        auto folder = newFolder();
        if (!folder->isValid()) {
            state.SkipWithError("no temporary folder");
            return;
        }
        std::vector<std::string> names;
        for (int c = 0; c < kCurrentChannels; ++c) {
            const QString name
                = QStringLiteral("plain_CH%1_000.abf").arg(c + 1, 3, 10, QLatin1Char('0'));
            names.push_back(QFile::encodeName(folder->filePath(name)).toStdString());
        }
        std::vector<std::FILE*> files;
        bool ok = true;
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names) {
            std::FILE* f = std::fopen(name.c_str(), "wb");
            if (f == nullptr) {
                ok = false;
                break;
            }
            files.push_back(f);
            ok = ok && std::fwrite(header.data(), 1, header.size(), f) == header.size();
        }
        for (uint64_t done = 0; ok && done < kRowsPerRun; done += kPassRows) {
            const std::size_t values
                = static_cast<std::size_t>(std::min(kPassRows, kRowsPerRun - done)) * valuesPerRow;
            for (std::size_t c = 0; c < files.size(); ++c) {
                ok = ok && std::fwrite(blocks[c].data(), 2, values, files[c]) == values;
            }
        }
        for (std::FILE* f : files) {
            ok = std::fclose(f) == 0 && ok;
        }
        const auto stop = std::chrono::steady_clock::now();
        cpuSeconds += processCpuSeconds() - cpuStart;
        if (!ok) {
            state.SkipWithError("cannot write the files");
            return;
        }
        rowsTotal += kRowsPerRun;
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    reportRates(state, rowsTotal, valuesPerRow);
    reportCpu(state, cpuSeconds);
}

// The whole pipeline with recording on: the device paced at a multiple of
// the 80 kHz reference stream (the argument, in tenths), the producer
// thread, and the recorder writing every channel with the voltage for three
// seconds of the device's time. A path that keeps up loses no row (rows lost
// in the device's buffer or by the ring lapping the recorder).
void BM_PacedPipelineRecording(benchmark::State& state)
{
    const double rate = 80000.0 * static_cast<double>(state.range(0)) / 10.0;
    const uint64_t rows = static_cast<uint64_t>(3.0 * rate);
    tavu_bench::PacedDevice device;
    uint64_t recordedTotal = 0;
    uint64_t lostTotal = 0;
    for (auto _ : state) {
        auto folder = newFolder();
        if (!folder->isValid()) {
            state.SkipWithError("no temporary folder");
            return;
        }
        DeviceFacade facade(&device, "");
        DeviceDataProducer producer(&facade);
        AbfDataWriterConsumer recorder(&facade, &producer);
        prepare(recorder, *folder, 0);
        RecordSettings_t settings;
        settings.voltageFormat = 0;
        settings.recordDuration = static_cast<double>(rows) / rate;
        recorder.onRecordingSettingsSet(settings);
        recorder.onSamplingRateChanged(Measurement_t(rate, PrefixNone, "Hz"));
        ErrorWatch watch(recorder);
        device.pace(rate);
        producer.start(QThread::InheritPriority);
        const auto start = std::chrono::steady_clock::now();
        recordAllChannels(recorder);
        while (recorder.isRunning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto stop = std::chrono::steady_clock::now();
        producer.onStopProducing();
        if (!watch.error.empty()) {
            state.SkipWithError(watch.error.c_str());
            return;
        }
        recordedTotal += recorder.getRecordedRows();
        lostTotal += recorder.getLostRows() + device.droppedRows();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(recordedTotal * kCurrentChannels * 2 * 2));
    state.counters["x_80kHz"] = benchmark::Counter(
        static_cast<double>(recordedTotal) / 80000.0, benchmark::Counter::kIsRate);
    state.counters["rows_lost"] = static_cast<double>(lostTotal);
}

BENCHMARK(BM_Recorder)
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBufferedWrite)
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecorderBehindFloodingProducer)
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PacedPipelineRecording)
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
