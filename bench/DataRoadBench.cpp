// The whole data road of a simulated amplifier, every thread of the program
// on one core: the simulated Opal Kelly module streaming the board's top
// rate, the transport's communication thread (pipe reads into the byte
// ring), the device's parser thread (frames into the sample ring and the
// message queue), the acquisition producer's thread (getNextMessage with the
// device's conversion, filter off or on, then the shared ring's raw and
// converted planes), and at the end of the road the live view's gap-free
// plot consumer (4096 points over 1 s, as the big plot has it) and,
// optionally, the ABF recorder writing every current channel. The process
// pins itself to one core before any thread starts (--core=N, or see
// OneCore.h).
//
// Boards:
// - BM_WideRoad: 384 + 384 channels at 200 kHz (the nanopore amplifier,
//   SIMOK_T001; one frame of 1,542 bytes per row, about 308 MB/s);
// - BM_FourChannelRoad: 4 + 4 channels at 26.67 MHz (the four-channel
//   10 MHz-family amplifier, SIMOK_T015; about 215 MB/s).
// The board is paced at a multiple of its stream (pace_tenths: 10, 20, 30
// for 1x, 2x, 3x) on a sped-up device clock (SimulatedRoad.h).
//
// After the connection, the consumers and the producer start; after a
// settling second the run measures a window of real time and reports for
// it:
//   x_stream       rows the live view received per real second, as a
//                  multiple of the board's top rate (the pace while the road
//                  keeps up); x_recorder the same for the recorder;
//   of_produced    rows the live view received / rows the board produced;
//   board_lost     rows the board's FIFO dropped because the transport did
//                  not read them in time;
//   device_gaps    data-loss, overflow and lost-link reports the producer
//                  recorded (skipped bytes, a lapped message queue);
//   view_lost      rows the ring overwrote before the live view read them;
//   rec_lost       the same for the recorder;
//   startup_lost   every loss above between the producer's start and the
//                  window;
//   cpu_share      processor time of the process / real time (1 = the core
//                  is saturated);
//   board_share    the share of the core the simulated board itself takes
//                  at this pace (measured alone in the same process): the
//                  simulation's cost, not the program's;
//   window_s       the window's length.
// The road keeps up at a pace when x_stream (and x_recorder) reach the pace
// and nothing is lost.
//
// Slack: the board's FIFO (32 MiB), the transport's byte ring (16 MiB), the
// device's message queue (65,536 entries) and the shared ring hold a
// fraction of a second of the stream. The window is long enough that a road
// a quarter too slow loses that slack four times over (and at least 3 s).
//
// The yardstick of the same run: memcpy of the same bytes (BM_MemcpyOfTheStream),
// the one copy of the stream that any road makes.

#include "BenchmarkMain.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/fpga/TavuDevice.h"
#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"
#include "devicelib/platform/simulated/SimulatedFrameStream.h"
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/GapFreePlotConsumer.h"

#include "OneCore.h"
#include "SimulatedRoad.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tavu_bench::ConnectedBoard;
using tavu_bench::RoadBoard;
using Steady = std::chrono::steady_clock;

// Frames repeated by the wide board: 20,000 frames (31 MB, far more than the
// processor's caches) after the first ones; generating every sample of 768
// channels at 200 kHz would take the simulation a seventh of a core at 1x.
constexpr RoadBoard kWideBoard{"SIMOK_T001", TypePellin_V01, 200000.0, 20000};
// The four-channel board repeats frames as the program's factory makes it.
constexpr RoadBoard kFourChannelBoard{"SIMOK_T015", TypeKorvil_PCBV01_V03, 80e6 / 3.0, 0};

constexpr double kSettleSeconds = 1.0;
constexpr double kShortestWindowSeconds = 3.0;
// The transport's byte ring.
constexpr double kByteRingBytes = 16.0 * 1024 * 1024;

uint32_t repeatedFramesOf(const RoadBoard& board)
{
    if (board.repeatedFrames > 0) {
        return board.repeatedFrames;
    }
    tavu::sim::SimulatedFpgaBoardModel model;
    tavu::sim::SimulatedBoardModelCatalogue::find(board.type, model);
    return tavu::sim::SimulatedDeviceFactory::repeatedPeriodFor(model);
}

// The simulated board's processor seconds per second of its stream, measured
// once per board in this process.
double boardCost(const RoadBoard& board)
{
    static std::map<int, double> measured;
    const auto found = measured.find(board.type);
    if (found != measured.end()) {
        return found->second;
    }
    const double cost
        = tavu_bench::boardSecondsPerStreamSecond(board.type, repeatedFramesOf(board));
    measured[board.type] = cost;
    return cost;
}

// Rows of the stream the road holds before it loses any (see the top).
double slackRows(const ConnectedBoard& connected, uint32_t channels)
{
    const auto& model = connected.module().model();
    const double bytesPerRow = static_cast<double>(connected.module().dataFrameBytes())
        / static_cast<double>(model.samplesPerFrame);
    const double fifo
        = static_cast<double>(tavu::sim::SimulatedFrameStream::kDefaultFifoBytes) / bytesPerRow;
    const double byteRing = kByteRingBytes / bytesPerRow;
    const double queue
        = std::min(static_cast<double>(TavuDevice::RxMsgBufferSize) * model.samplesPerFrame,
            static_cast<double>(TavuDevice::RxDataBufferSize) / channels);
    return fifo + byteRing + queue + DeviceDataBuffer::capacityFor(channels);
}

// The counts a run compares at the start and the end of its window.
struct Snapshot {
    Steady::time_point at;
    double cpu = 0.0;
    std::map<std::string, double> threads;
    uint64_t produced = 0;
    uint64_t fifoLostBytes = 0;
    uint64_t deviceGaps = 0;
    uint64_t viewPosition = 0;
    uint64_t viewLost = 0;
    uint64_t recorded = 0;
    uint64_t recorderLost = 0;
};

void BM_Road(benchmark::State& state, const RoadBoard& board)
{
    const double pace = static_cast<double>(state.range(0)) / 10.0;
    const bool filter = state.range(1) != 0;
    const bool record = state.range(2) != 0;
    const double boardShare = pace * boardCost(board);
    for (auto _ : state) {
        ConnectedBoard connected(board, pace);
        if (!connected.ok()) {
            state.SkipWithError(connected.error().c_str());
            return;
        }
        MessageDispatcher* device = connected.device();
        auto& module = connected.module();
        if (filter) {
            tavu_bench::DataFilterSwitch::switchOn(*device, Measurement_t(1.0, PrefixKilo, "Hz"));
        }
        DeviceFacade facade(device, "");
        DeviceDataProducer producer(&facade);
        if (!producer.isRingAllocated()) {
            state.SkipWithError("no memory for the ring");
            return;
        }
        const uint32_t channels = static_cast<uint32_t>(
            facade.getVoltageChannelsNum() + facade.getCurrentChannelsNum());
        const Measurement_t rate(board.rowsPerSecond, PrefixNone, "Hz");

        // The live view's consumer, as the big plot sets it up.
        GapFreePlotConsumer view(&facade, &producer);
        std::atomic<uint64_t> viewLost{0};
        QObject::connect(
            &view, &DeviceDataConsumer::sigRowsLost, &view, [&](quint64 rows) { viewLost += rows; },
            Qt::DirectConnection);
        view.setMaxPlotPoints(4096);
        view.onSamplingRateChanged(rate);
        view.onDownsamplingRatioChanged(1);
        view.onDurationChanged(Measurement_t(1.0, PrefixNone, "s"));
        view.onStartConsuming();

        // The recorder: every current channel, currents only, unlimited.
        AbfDataWriterConsumer recorder(&facade, &producer);
        const QString folder = tavu_bench::RoadFolders::instance().recordings()
            + QStringLiteral("road-%1/").arg(state.range(0));
        std::string recorderError;
        QObject::connect(
            &recorder, &DataWriterConsumer::sigError, &recorder,
            [&](QString message) {
                if (!message.startsWith(DataWriterConsumer::rowsLostText())) {
                    recorderError = message.toStdString();
                }
            },
            Qt::DirectConnection);
        if (record) {
            RecordSettings_t settings;
            settings.voltageFormat = 2;
            recorder.onFilePathSet(folder);
            recorder.onFilenameSet(QStringLiteral("road"));
            recorder.onRecordingSettingsSet(settings);
            recorder.onSamplingRateChanged(rate);
            recorder.onDownsamplingRatioChanged(1);
            recorder.onCurrentRangeChanged(
                RangedMeasurement_t(-200.0, 200.0, 200.0 / 32767.0, PrefixNano, "A"));
            recorder.onVoltageRangeChanged(
                RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V"));
            std::vector<uint16_t> all;
            for (int c = 0; c < facade.getCurrentChannelsNum(); ++c) {
                all.push_back(static_cast<uint16_t>(c));
            }
            recorder.onRecordSelectedChannels(all, std::vector<bool>(all.size(), true));
        }

        if (connected.selectTopRate() <= 0.0) {
            state.SkipWithError("the board has no top rate");
            return;
        }
        const auto snapshot = [&] {
            Snapshot s;
            s.at = Steady::now();
            s.cpu = tavu_bench::processCpuSeconds();
            s.threads = tavu_bench::cpuSecondsByThreadName();
            s.produced = module.producedSamples();
            s.fifoLostBytes = module.overflowBytes();
            s.deviceGaps = producer.getUnknownGaps() + producer.getLostRows();
            s.viewPosition = view.readPosition();
            s.viewLost = viewLost.load();
            s.recorded = recorder.getRecordedRows();
            s.recorderLost = recorder.getLostRows();
            return s;
        };
        const double bytesPerRow = static_cast<double>(module.dataFrameBytes())
            / static_cast<double>(module.model().samplesPerFrame);
        const auto losses = [&](const Snapshot& a, const Snapshot& b) {
            return static_cast<double>(b.fifoLostBytes - a.fifoLostBytes) / bytesPerRow
                + static_cast<double>(b.deviceGaps - a.deviceGaps)
                + static_cast<double>(b.viewLost - a.viewLost)
                + static_cast<double>(b.recorderLost - a.recorderLost);
        };

        const double windowSeconds = std::max(kShortestWindowSeconds,
            16.0 * slackRows(connected, channels) / (pace * board.rowsPerSecond));
        const Snapshot started = snapshot();
        producer.start(QThread::InheritPriority);

        const Snapshot first = snapshot();
        std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds));
        const Snapshot last = snapshot();

        view.onStopConsuming();
        recorder.onStopConsuming();
        producer.onStopProducing();
        if (!recorderError.empty()) {
            state.SkipWithError(recorderError.c_str());
            return;
        }
        if (record && recorder.getRecordedRows() == 0) {
            state.SkipWithError("the recorder recorded nothing");
            return;
        }

        const double wall = std::chrono::duration<double>(last.at - first.at).count();
        const double stream = board.rowsPerSecond * wall;
        const double viewRows = static_cast<double>(
            (last.viewPosition - first.viewPosition) - (last.viewLost - first.viewLost));
        state.SetIterationTime(wall);
        state.counters["x_stream"] = viewRows / stream;
        if (record) {
            state.counters["x_recorder"]
                = static_cast<double>(last.recorded - first.recorded) / stream;
        }
        state.counters["of_produced"] = last.produced > first.produced
            ? viewRows / static_cast<double>(last.produced - first.produced)
            : 0.0;
        state.counters["board_lost"]
            = static_cast<double>(last.fifoLostBytes - first.fifoLostBytes) / bytesPerRow;
        state.counters["device_gaps"] = static_cast<double>(last.deviceGaps - first.deviceGaps);
        state.counters["view_lost"] = static_cast<double>(last.viewLost - first.viewLost);
        state.counters["rec_lost"] = static_cast<double>(last.recorderLost - first.recorderLost);
        state.counters["startup_lost"] = losses(started, first);
        state.counters["cpu_share"] = (last.cpu - first.cpu) / wall;
        // The shares of the road's threads (names as Qt gives them, cut to
        // 15 characters).
        const auto share = [&](const std::string& name) {
            const auto a = first.threads.find(name);
            const auto b = last.threads.find(name);
            if (b == last.threads.end()) {
                return 0.0;
            }
            return (b->second - (a == first.threads.end() ? 0.0 : a->second)) / wall;
        };
        state.counters["cpu_device"] = share(ConnectedBoard::kDeviceThreadName);
        state.counters["cpu_producer"] = share("DeviceDataProdu");
        state.counters["cpu_view"] = share("GapFreePlotCons");
        if (record) {
            state.counters["cpu_recorder"] = share("AbfDataWriterCo");
        }
        state.counters["board_share"] = boardShare;
        state.counters["window_s"] = wall;
        state.counters["pace"] = pace;
        if (record) {
            QDir(folder).removeRecursively();
        }
    }
}

void BM_WideRoad(benchmark::State& state)
{
    BM_Road(state, kWideBoard);
}

void BM_FourChannelRoad(benchmark::State& state)
{
    BM_Road(state, kFourChannelBoard);
}

// The yardstick: memcpy of one second of the wide board's stream in 1 MiB
// pieces (the transport's reads) into a ring of 16 MiB, in bytes per second;
// stream_x is the multiple of the 308 MB/s stream it reaches.
void BM_MemcpyOfTheStream(benchmark::State& state)
{
    constexpr std::size_t piece = 1u << 20;
    constexpr std::size_t ring = 16u << 20;
    const double streamBytes = kWideBoard.rowsPerSecond * 1542.0;
    std::vector<uint8_t> source(32u << 20, 0x5A);
    std::vector<uint8_t> target(ring, 1);
    std::size_t from = 0;
    std::size_t to = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        std::memcpy(target.data() + to, source.data() + from, piece);
        benchmark::ClobberMemory();
        from = (from + piece) % source.size();
        to = (to + piece) % ring;
        bytes += piece;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["stream_x"]
        = benchmark::Counter(static_cast<double>(bytes) / streamBytes, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_MemcpyOfTheStream)->MinTime(0.5);
// Pace in tenths (1x, 2x, 3x), filter off or on, without and with the
// recorder.
BENCHMARK(BM_WideRoad)
    ->ArgNames({"pace_tenths", "filter", "recorder"})
    ->Args({10, 0, 0})
    ->Args({20, 0, 0})
    ->Args({30, 0, 0})
    ->Args({10, 1, 0})
    ->Args({20, 1, 0})
    ->Args({30, 1, 0})
    ->Args({10, 0, 1})
    ->Args({20, 0, 1})
    ->Args({30, 0, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourChannelRoad)
    ->ArgNames({"pace_tenths", "filter", "recorder"})
    ->Args({10, 0, 0})
    ->Args({20, 0, 0})
    ->Args({30, 0, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The producer's timer and the consumers' signals want an application
    // object; every thread shares one core.
    return runPinnedBenchmarksInApplication<QCoreApplication>(argc, argv);
}
