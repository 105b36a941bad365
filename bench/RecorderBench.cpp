// Sustained recording throughput of a 384 + 384 channel amplifier: the ABF
// recorder writes all 384 channels into files in a temporary folder until
// the recording holds RowsPerRun rows (its record duration), against the
// same bytes written with plain buffered stdio writes into as many files, in
// the recorder's blocks through a buffer of one block each, from data
// already laid out per channel. Every thread runs on one core (the process
// pins itself; --core=N).
//
// - BM_Recorder: the ring holds real rows from one lap written before any
//   timing; while the recorder records, the benchmark thread only publishes
//   more rows of that content, at most half a ring ahead of what the
//   recorder has written (no copy, so the writer takes nothing from the
//   recorder's core), and the recorder is never lapped: the rows it records
//   per second are its sustained rate (ring read, staging per channel, file
//   writes, header refreshes). Each iteration also writes the same bytes
//   plainly (in alternating order): of_fwrite is the recorder's rate as a
//   fraction of the plain writes' over the same iterations.
// - BM_RecorderBehindFloodingProducer: the acquisition producer takes rows
//   from a fake device as fast as it hands them out; the recorder keeps
//   writing what it can read and the ring laps it (ring_lost_rows). Shows the
//   recorder sharing the machine with an overloaded acquisition.
// - BM_PlainBufferedWrite: the yardstick alone.
// - BM_PacedPipelineRecording: the whole pipeline paced (see there).
//
// bytes_per_second counts the sample bytes written; x_20kHz is the recorded
// rows per second as a multiple of a 20 kHz acquisition; cpu_ms is the CPU
// time of the whole process (every thread) per recording, which the other
// programs of a loaded machine disturb less than the elapsed time. The
// argument is the voltage format: 0 the voltage with the current in one file
// (4 bytes per channel and row), 2 no voltage (2 bytes).

#include "BenchmarkMain.h"
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"

#include "pipeline/FakeDevice.h"

#include "PacedDevice.h"
#include "PacedWindow.h"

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

constexpr uint16_t VoltageChannels = 384;
constexpr uint16_t CurrentChannels = 384;
constexpr uint32_t Channels = VoltageChannels + CurrentChannels;
constexpr uint32_t RowsPerMessage = 1365;
constexpr double RateHz = 20000.0;
// Rows per measured recording: 5 s at 20 kHz; 154 MB with the voltage.
constexpr uint64_t RowsPerRun = 100000;
// The recorder's pass for 384 channels: 4,096 rows.
constexpr uint64_t PassRows = 4096;
constexpr int DataStart = 11 * 512;
// The rest of BM_Recorder's ring writer between two publications, in ms.
constexpr unsigned long PublishRestMs = 5;

std::unique_ptr<QTemporaryDir> newFolder()
{
    return std::make_unique<QTemporaryDir>(
        QDir::tempPath() + QStringLiteral("/tavu-recorder-bench-XXXXXX"));
}

// CPU time of the whole process (every thread) in seconds: on one core the
// rate also depends on what else the machine runs, the CPU time spent on a
// recording does much less.
using tavu_bench::processCpuSeconds;

// Rows counted over every iteration, divided by the measured time of them all.
void reportRates(benchmark::State& state, uint64_t rows, int valuesPerRow)
{
    state.SetBytesProcessed(static_cast<int64_t>(rows * CurrentChannels * valuesPerRow * 2));
    state.counters["x_20kHz"]
        = benchmark::Counter(static_cast<double>(rows) / RateHz, benchmark::Counter::kIsRate);
}

// A recorder of all channels for RowsPerRun rows at RateHz.
void prepare(AbfDataWriterConsumer& recorder, const QTemporaryDir& folder, int voltageFormat)
{
    recorder.onFilePathSet(folder.path() + QStringLiteral("/"));
    recorder.onFilenameSet(QStringLiteral("bench"));
    RecordSettings_t settings;
    settings.voltageFormat = voltageFormat;
    settings.recordDuration = RowsPerRun / RateHz;
    recorder.onRecordingSettingsSet(settings);
    recorder.onSamplingRateChanged(Measurement_t(RateHz, PrefixNone, "Hz"));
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
    for (uint16_t c = 0; c < CurrentChannels; ++c) {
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

// The plain buffered writes of the yardstick: as many files as the recorder
// writes, each with a header of the recorder's size, then the same samples
// in the recorder's blocks, from data laid out per channel. Each file is
// buffered as the recorder buffers a channel: a buffer of one block (the
// recorder's staging of a pass), so that both hand the system writes of a
// block at a time. Answers the seconds they took, or a negative value when
// a file could not be written.
class PlainWrites {
public:
    explicit PlainWrites(int valuesPerRow)
        : valuesPerRow_(valuesPerRow)
        , header_(DataStart, 0)
        // Touched here: their first use is not timed.
        , buffers_(CurrentChannels, std::vector<char>(PassRows * valuesPerRow * 2, 1))
    {
        // One pass of every channel's samples, laid out per channel as the
        // recorder stages them.
        blocks_.resize(CurrentChannels);
        for (int c = 0; c < CurrentChannels; ++c) {
            blocks_[c].resize(PassRows * valuesPerRow);
            for (std::size_t i = 0; i < blocks_[c].size(); ++i) {
                blocks_[c][i] = tavu_test::FakeDevice::sampleValue(i, c);
            }
        }
    }

    double write(const QTemporaryDir& folder)
    {
        std::vector<std::string> names;
        for (int c = 0; c < CurrentChannels; ++c) {
            const QString name
                = QStringLiteral("plain_CH%1_000.abf").arg(c + 1, 3, 10, QLatin1Char('0'));
            names.push_back(QFile::encodeName(folder.filePath(name)).toStdString());
        }
        std::vector<std::FILE*> files;
        bool ok = true;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names) {
            std::FILE* f = std::fopen(name.c_str(), "wb");
            if (f == nullptr) {
                ok = false;
                break;
            }
            std::vector<char>& buffer = buffers_[files.size()];
            ok = ok && std::setvbuf(f, buffer.data(), _IOFBF, buffer.size()) == 0;
            files.push_back(f);
            ok = ok && std::fwrite(header_.data(), 1, header_.size(), f) == header_.size();
        }
        for (uint64_t done = 0; ok && done < RowsPerRun; done += PassRows) {
            const std::size_t values
                = static_cast<std::size_t>(std::min(PassRows, RowsPerRun - done)) * valuesPerRow_;
            for (std::size_t c = 0; c < files.size(); ++c) {
                ok = ok && std::fwrite(blocks_[c].data(), 2, values, files[c]) == values;
            }
        }
        for (std::FILE* f : files) {
            ok = std::fclose(f) == 0 && ok;
        }
        const auto stop = std::chrono::steady_clock::now();
        return ok ? std::chrono::duration<double>(stop - start).count() : -1.0;
    }

private:
    int valuesPerRow_;
    std::vector<char> header_;
    std::vector<std::vector<char>> buffers_;
    std::vector<std::vector<int16_t>> blocks_;
};

// The recorder against plain writes of the same bytes, one of each per
// iteration, in alternating order (the machine's load and the page cache
// treat both alike). The ring holds real rows from one lap written before
// any timing; while the recorder records, the benchmark thread only
// publishes further rows of that content (no copy: the ring keeps what it
// holds), never more than half a ring ahead of what the recorder has
// written, so the recorder never waits long and is never lapped. The time
// of a recording is then the recorder's own: ring reads, staging per
// channel, file writes and header refreshes.
void BM_Recorder(benchmark::State& state)
{
    const int voltageFormat = static_cast<int>(state.range(0));
    const int valuesPerRow = voltageFormat == 0 ? 2 : 1;
    tavu_test::FakeDevice device(VoltageChannels, CurrentChannels);
    // One message of rows, copied into the ring for its first lap.
    std::vector<int16_t> message(static_cast<std::size_t>(RowsPerMessage) * Channels);
    device.setFixedMessage(RowsPerMessage);
    RxOutput_t rx;
    device.getNextMessage(rx, message.data());
    // One ring and one recorder for every recording, as for a connection.
    DeviceFacade facade(&device, "");
    // Allocates the ring; its thread does not run: this thread writes.
    DeviceDataProducer producer(&facade);
    const uint64_t ring = producer.getBufferSize();
    AbfDataWriterConsumer recorder(&facade, &producer);
    ErrorWatch watch(recorder);
    PlainWrites plain(valuesPerRow);
    DeviceDataBuffer::setProducerStopped(false);
    uint64_t w = 0;
    // One lap of real rows before any timing; the first touch of the ring's
    // pages is the system's, not the recorder's.
    while (w < ring) {
        const uint64_t end = w + RowsPerMessage;
        DeviceDataBuffer::beginWrite(end);
        DeviceDataBuffer::storeRawRows(w, message.data(), RowsPerMessage);
        DeviceDataBuffer::publish(end);
        w = end;
    }
    uint64_t recordedTotal = 0;
    double cpuSeconds = 0.0;
    double recorderSeconds = 0.0;
    double plainSeconds = 0.0;
    int64_t iteration = 0;
    for (auto _ : state) {
        auto folder = newFolder();
        auto plainFolder = newFolder();
        if (!folder->isValid() || !plainFolder->isValid()) {
            state.SkipWithError("no temporary folder");
            break;
        }
        // The plain writes first in every other iteration.
        const bool plainFirst = iteration++ % 2 == 0;
        double plainTime = plainFirst ? plain.write(*plainFolder) : 0.0;

        prepare(recorder, *folder, voltageFormat);
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        recordAllChannels(recorder);
        const uint64_t first = w;
        do {
            // Up to half a ring ahead of what the recorder has written, in
            // one publication; then a rest that ends when the recording
            // does. Half a ring is more than the recorder writes in many
            // rests, so it never waits for rows.
            const uint64_t allowed = first + recorder.getRecordedRows() + ring / 2;
            if (w < allowed) {
                DeviceDataBuffer::beginWrite(allowed);
                DeviceDataBuffer::publish(allowed);
                w = allowed;
            }
        } while (!recorder.wait(PublishRestMs));
        const auto stop = std::chrono::steady_clock::now();
        cpuSeconds += processCpuSeconds() - cpuStart;
        if (!watch.error.empty() || recorder.getRecordedRows() != RowsPerRun
            || recorder.getLostRows() != 0) {
            state.SkipWithError(watch.error.empty() ? "rows were lost or the recording ended early"
                                                    : watch.error.c_str());
            break;
        }
        if (!plainFirst) {
            plainTime = plain.write(*plainFolder);
        }
        if (plainTime < 0.0) {
            state.SkipWithError("cannot write the plain files");
            break;
        }
        const double recording = std::chrono::duration<double>(stop - start).count();
        recordedTotal += recorder.getRecordedRows();
        recorderSeconds += recording;
        plainSeconds += plainTime;
        state.SetIterationTime(recording);
    }
    DeviceDataBuffer::setProducerStopped(true);
    reportRates(state, recordedTotal, valuesPerRow);
    reportCpu(state, cpuSeconds);
    // The recorder's rate as a fraction of the plain writes' rate for the
    // same bytes, over every iteration.
    if (recorderSeconds > 0.0) {
        state.counters["of_fwrite"] = plainSeconds / recorderSeconds;
        state.counters["fwrite_ms"]
            = 1e3 * plainSeconds / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    }
}

void BM_RecorderBehindFloodingProducer(benchmark::State& state)
{
    const int voltageFormat = static_cast<int>(state.range(0));
    const int valuesPerRow = voltageFormat == 0 ? 2 : 1;
    tavu_test::FakeDevice device(VoltageChannels, CurrentChannels);
    device.setFixedMessage(RowsPerMessage);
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
        if (!watch.error.empty() || recorder.getRecordedRows() != RowsPerRun) {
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

// The yardstick alone: the plain writes of the same bytes.
void BM_PlainBufferedWrite(benchmark::State& state)
{
    const int valuesPerRow = state.range(0) == 0 ? 2 : 1;
    PlainWrites plain(valuesPerRow);
    uint64_t rowsTotal = 0;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        auto folder = newFolder();
        if (!folder->isValid()) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const double cpuStart = processCpuSeconds();
        const double seconds = plain.write(*folder);
        cpuSeconds += processCpuSeconds() - cpuStart;
        if (seconds < 0.0) {
            state.SkipWithError("cannot write the files");
            return;
        }
        rowsTotal += RowsPerRun;
        state.SetIterationTime(seconds);
    }
    reportRates(state, rowsTotal, valuesPerRow);
    reportCpu(state, cpuSeconds);
}

// The whole pipeline with recording on: the device paced at a multiple of
// the 200 kHz stream of the 384 + 384 channel boards (the argument, in
// tenths), dropping what falls further behind than the real board and
// device hold (PacedDevice.h), the producer thread, and the recorder writing
// every channel with the voltage. The recording starts once the producer
// has filled the ring once, and lasts until a recorder a quarter too slow
// would have used up the slack (device and ring) three times
// (PacedWindow.h). Reported: x_200kHz, the rows recorded per second as a
// multiple of 200 kHz (the pace while the recorder keeps up), and rows_lost,
// rows the device dropped or the ring overwrote before the recorder read
// them.
void BM_PacedPipelineRecording(benchmark::State& state)
{
    constexpr double streamRate = 200000.0;
    const double rate = streamRate * static_cast<double>(state.range(0)) / 10.0;
    tavu_bench::PacedDevice device;
    const double slack = static_cast<double>(device.slackRows())
        + static_cast<double>(DeviceDataBuffer::capacityFor(tavu_bench::PacedChannels));
    const double seconds = tavu_bench::pacedWindowSeconds(slack, rate);
    const uint64_t rows = static_cast<uint64_t>(seconds * rate);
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
        while (DeviceDataBuffer::writeCount() < DeviceDataBuffer::capacity()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const uint64_t droppedBefore = device.droppedRows();
        const auto start = std::chrono::steady_clock::now();
        recordAllChannels(recorder);
        while (recorder.isRunning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto stop = std::chrono::steady_clock::now();
        const uint64_t dropped = device.droppedRows() - droppedBefore;
        producer.onStopProducing();
        if (!watch.error.empty()) {
            state.SkipWithError(watch.error.c_str());
            return;
        }
        recordedTotal += recorder.getRecordedRows();
        lostTotal += recorder.getLostRows() + dropped;
        const double elapsed = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(elapsed);
        state.counters["slack_turns"] = tavu_bench::slackTurns(slack, rate, elapsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(recordedTotal * CurrentChannels * 2 * 2));
    state.counters["x_200kHz"] = benchmark::Counter(
        static_cast<double>(recordedTotal) / streamRate, benchmark::Counter::kIsRate);
    state.counters["rows_lost"] = static_cast<double>(lostTotal);
}

// An even count: the recorder and the plain writes go first equally often.
BENCHMARK(BM_Recorder)
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(4)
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
    // Timers and signals of the pipeline objects want an application object;
    // every thread shares one core.
    return runPinnedBenchmarksInApplication<QCoreApplication>(argc, argv);
}
