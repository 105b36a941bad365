// The whole data road of a simulated amplifier, every thread of the program
// on one core: the transport's communication thread (reads from the
// simulated board streaming its top rate into the byte ring), the device's parser
// thread (frames into the sample ring and the message queue), the
// acquisition producer's thread (getNextMessage with the device's
// conversion, filter off or on, then the shared ring's raw and converted
// planes), and at the end of the road the live view's gap-free plot
// consumer (4096 points over 1 s, as the big plot has it) or a plain reader
// of every raw row, and, optionally, the ABF recorder writing every current
// channel (currents only, one file per channel). The process pins itself to one core before any thread
// starts (--core=N, or see OneCore.h).
//
// The simulated board makes its frames on a core of its own
// (--board-core=N, or see chooseBoardCore in OneCore.h), as a board's FPGA
// makes them beside the host; the transport's reads take them from the
// board's FIFO into the byte ring on the road's core, the copy a USB
// transfer makes. With --board-core=-1 (or when the process may run on one
// core only) the board makes them inside the transport's reads, on the
// road's core, which then also carries the simulation's work.
//
// Boards (SimulatedRoad.h connects them as the program does):
// - BM_WideRoad: 384 + 384 channels at 200 kHz (the nanopore amplifier,
//   SIMOK_T001; one frame of 1,542 bytes per row, about 308 MB/s);
// - BM_FourChannelRoad: 4 + 4 channels at 26.67 MHz (the four-channel
//   10 MHz-family amplifier, SIMOK_T015; about 215 MB/s);
// - BM_TenMegahertzRoad: 1 + 1 channels at 40 MHz (the single-channel
//   10 MHz amplifier on the USB data board, SIMUSB_FW11; 160 MB/s), with the
//   board's FIFO of 32 MiB (as the program's simulated board has it) or
//   4 MiB, and the plain raw reader (the road up to the ring) or the live
//   view. A connection earlier in the same process makes it warm: when none
//   ran yet, one untimed connection runs first.
// - BM_TenMegahertzRoadCold: the same board at 1x with the raw reader, as
//   the first connection of a fresh process (run it alone:
//   --benchmark_filter=BM_TenMegahertzRoadCold; registered first, it is also
//   the first of a whole run). Its window starts when the producer starts,
//   and first_s_lost gives every loss of the first second.
// The board is paced at a multiple of its stream (pace_tenths: 10 for 1x) on
// a sped-up device clock.
//
// As soon as the device is connected the producer (its ring) and the
// consumers are built and the consumers start, as the program does it;
// once the transport reads the board the producer starts (at the rate the
// board starts with, as the program's acquisition does) and the board's top
// rate is selected; once the board streams at it and the transport has
// drained the board's FIFO (SimulatedRoad.h: settleAtRate), the run starts
// (the cold run starts the producer only here); after a settling second
// (none when cold) it measures a window of real time and reports for it:
//   x_stream       rows the live view (or the raw reader) received per real
//                  second, as a multiple of the board's top rate (the pace
//                  while the road keeps up); x_recorder the same for the
//                  recorder;
//   of_produced    rows the consumer received / rows the board produced;
//   board_lost     rows the board's FIFO dropped because the transport did
//                  not read them in time (rows made after the run's start:
//                  those the FIFO held then were made before it);
//   device_gaps    data-loss, overflow and lost-link reports the producer
//                  recorded (skipped bytes, a lapped message queue), read
//                  from the ring's gap list; a data-loss report of frames
//                  that the board's FIFO cut and that were all made before
//                  the run's start is not counted (DeviceReports);
//   view_lost      rows the ring overwrote before the live view (or the raw
//                  reader) read them;
//   rec_lost       the same for the recorder;
//   startup_lost   every loss above between the run's start and the
//                  window (first_s_lost for the cold run: its first second);
//   cpu_share      processor time of the process on the road's core / real
//                  time (1 = the core is saturated); cpu_device (transport,
//                  parser, and the simulated board when it works inside the
//                  transport's reads), cpu_producer, cpu_view (the live view
//                  or the raw reader), cpu_recorder: the threads' shares;
//   board_core     the core the simulated board made its frames on (-1:
//                  inside the transport's reads); cpu_board its thread's
//                  share of that core (not in cpu_share);
//   board_share    the share of a core the simulated board itself takes
//                  at this pace (measured alone in the same process): the
//                  simulation's cost, not the program's;
//   window_s       the window's length; slack_turns how many times a road a
//                  quarter too slow would have used up the road's slack in
//                  it (PacedWindow.h);
//   page_faults    minor page faults of the process in the window (the
//                  first touch of a page is one);
//   stall_ms       the longest the core did not run a thread of the
//                  process that should have run, in the window (StallProbe.h:
//                  with stall_probe_rt 1 the probe has a real-time priority,
//                  and a stall is the machine's, not the road's); stalls_10ms
//                  how many such stalls passed 10 ms (the board's FIFO holds
//                  about 35 ms of the wide board's stream at 3x);
//                  startup_stall_ms the longest between the run's start and
//                  the window;
//   connect_ms     the connection (until the transport reads the board;
//                  the road is built meanwhile, as soon as the device is
//                  connected, as the program builds it);
//   ring_ms        the producer's construction (the shared ring's
//                  allocation).
// The road keeps up at a pace when x_stream (and x_recorder) reach the pace
// and nothing is lost.
//
// Slack: the board's FIFO, the transport's byte ring (16 MiB), the device's
// message queue (65,536 frames) and the shared ring hold a fraction of a
// second of the stream (the 40 MHz board's queue of long frames about two
// seconds). The window is long enough that a road a quarter too slow uses
// that slack up three times over (at most 30 s).
//
// The yardstick of the same run: memcpy of the same bytes
// (BM_MemcpyOfTheStream), the one copy of the stream any road makes; its
// x_stream is the multiple of the 200 kHz board's stream it reaches.

#include "BenchmarkMain.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/RelaxedAccess.h"
#include "devicelib/fpga/TavuDevice.h"
#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"
#include "devicelib/platform/simulated/SimulatedFrameStream.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
// The simulated boards' headers come before any Qt header (Qt's `emit`).
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/GapFreePlotConsumer.h"

#include "OneCore.h"
#include "PacedWindow.h"
#include "SimulatedRoad.h"
#include "StallProbe.h"

#include <QCoreApplication>
#include <QDir>

#include <sched.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
// processor's caches) after the first ones. Generating every sample of 768
// channels at 200 kHz would take the simulation a seventh of a core at 1x;
// repeated, it takes about a tenth (its checks for events remain), which
// board_share reports.
constexpr RoadBoard WideBoard{"SIMOK_T001", TypePellin_V01, 200000.0, 20000};
// The boards of the 10 MHz line repeat frames as the program's factory
// makes them.
constexpr RoadBoard FourChannelBoard{"SIMOK_T015", TypeKorvil_PCBV01_V03, 80e6 / 3.0, 0};
constexpr RoadBoard TenMegahertzBoard{"SIMUSB_FW11", TypeSabrel_V01, 40e6, 0};

constexpr double SettleSeconds = 1.0;
// The transport's byte ring (the USB data board's is a little larger).
constexpr double ByteRingBytes = 16.0 * 1024 * 1024;

// Whether a board has streamed in this process (the cold run must be the
// first).
bool roadRanInProcess = false;

// The core the simulated boards make their frames on (-1: inside the
// transport's reads); chosen in main.
int boardCore = -1;

uint32_t repeatedFramesOf(const RoadBoard& board)
{
    if (board.repeatedFrames > 0) {
        return board.repeatedFrames;
    }
    if (board.type == TypeSabrel_V01) {
        return sim::SimulatedUsbDataBoard::RepeatedFrames;
    }
    sim::SimulatedFpgaBoardModel model;
    if (!sim::SimulatedBoardModelCatalogue::find(board.type, model)) {
        return 0;
    }
    return sim::SimulatedDeviceFactory::repeatedPeriodFor(model);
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
double slackRows(const sim::SimulatedFpgaBoard& simulated, std::size_t fifoBytes, uint32_t channels)
{
    const auto& model = simulated.model();
    const double bytesPerRow = static_cast<double>(simulated.dataFrameBytes())
        / static_cast<double>(model.samplesPerFrame);
    const double fifo = static_cast<double>(fifoBytes) / bytesPerRow;
    const double byteRing = ByteRingBytes / bytesPerRow;
    const double queue
        = std::min(static_cast<double>(TavuDevice::RxMsgBufferSize) * model.samplesPerFrame,
            static_cast<double>(TavuDevice::RxDataBufferSize) / channels);
    return fifo + byteRing + queue + DeviceDataBuffer::capacityFor(channels);
}

// The consumer at the end of the road.
enum class Consumer {
    // The live view's gap-free plot consumer (4096 points over 1 s).
    LiveView,
    // A plain reader of every raw row (RawReader below): the road up to the
    // ring, with the least a consumer can do.
    RawRows,
};

// Reads every unread raw row from the ring through a cursor of its own and
// sums the last column, so that the rows are really read; counts the rows
// read and the rows the ring overwrote before it read them. It takes the
// rows in blocks straight from the ring's slots, as the recorder does: a
// reader that first copied every unread row into a vector of its own grew
// that vector through fresh pages in the first seconds of a process (tens
// of thousands of page faults), fell behind the producer catching up with
// the connection's backlog and was lapped, and counted its own slowness as
// the road's loss.
class RawReader {
public:
    explicit RawReader(std::unique_ptr<DataHook> hook)
        : hook_(std::move(hook))
    { }
    ~RawReader() { stop(); }
    void start()
    {
        thread_ = std::thread([this] {
            tavu_bench::ThreadNameScope name("raw-reader");
            const uint32_t channels = hook_->getChannelsNum();
            int64_t sum = 0;
            uint64_t taken = 0;
            const auto take = [&](const int16_t* block, uint64_t, uint64_t rows) {
                for (uint64_t r = 0; r < rows; ++r) {
                    sum += relaxedLoad(block + r * channels + channels - 1);
                }
                taken += rows;
            };
            while (!stop_.load()) {
                taken = 0;
                if (!hook_->readRawBlocks(0, UINT64_MAX, BlockRows, take)) {
                    continue;
                }
                benchmark::DoNotOptimize(sum);
                read_ += taken - hook_->lastDroppedRows();
                lost_ += hook_->lastLostRows();
            }
        });
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    uint64_t rowsRead() const { return read_.load(); }
    uint64_t rowsLost() const { return lost_.load(); }

private:
    // Rows taken at a time, straight from the ring's slots.
    static constexpr uint32_t BlockRows = 4096;
    std::unique_ptr<DataHook> hook_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> lost_{0};
};

// The device's reports of missing rows, as the producer recorded them in the
// ring (DataGap), counted up to the rows published so far: a cursor of its
// own reads past every row without touching one (a ring it lags behind by a
// lap or more skips the rows, not the gaps). A data-loss report says the
// parser skipped bytes; in the simulated road only drops of the board's FIFO
// leave bytes out. Such a report counts unless every frame cut at that place
// was made before the board's overflow mark (the run's start): the FIFO
// may hold rows made before the start and drops its oldest bytes first, and
// a frame cut by those drops is reported where the producer takes it, after
// the start, though the rows were made before it, as the drops themselves
// are (board_lost leaves those out). The place is told by
// the rows of whole frames before it, which the ring's rows follow one for
// one until the device reports any other gap: from then on every report
// counts.
class DeviceReports {
public:
    DeviceReports(std::unique_ptr<DataHook> hook, const sim::SimulatedFpgaBoard& board)
        : hook_(std::move(hook))
        , board_(board)
    { }
    // Reports counted up to the rows published now.
    uint64_t counted()
    {
        if (hook_ == nullptr) {
            return 0;
        }
        RawBlockReading how;
        // No prefetch of rows nobody reads.
        how.readerAsksAhead = true;
        hook_->readRawBlocks(
            0, UINT64_MAX, BlockRows, [](const int16_t*, uint64_t, uint64_t) {}, how);
        for (const DataGap& gap : hook_->lastGaps()) {
            switch (gap.cause) {
            case DataGap::Cause::DataLoss:
                if (!onlyCuts_ || !board_.lossAfterRowsMadeBeforeMark(gap.afterRow)) {
                    ++counted_;
                }
                break;
            case DataGap::Cause::Overflow:
            case DataGap::Cause::LinkLost:
                ++counted_;
                onlyCuts_ = false;
                break;
            case DataGap::Cause::ReportsNotKept:
                counted_ += gap.detail;
                onlyCuts_ = false;
                break;
            case DataGap::Cause::RingOverrun:
                // This cursor's own lag.
                break;
            }
        }
        return counted_;
    }

private:
    static constexpr uint32_t BlockRows = 1u << 20;
    std::unique_ptr<DataHook> hook_;
    const sim::SimulatedFpgaBoard& board_;
    uint64_t counted_ = 0;
    // No other report yet: the ring's rows are the rows of whole frames.
    bool onlyCuts_ = true;
};

struct RoadOptions {
    Consumer consumer = Consumer::LiveView;
    double pace = 1.0;
    bool filter = false;
    bool record = false;
    // The board's FIFO; 0 for the program's simulated board.
    std::size_t fifoMiB = 0;
    // The first connection of the process, timed from the producer's start.
    bool cold = false;
};

// The counts a run compares at the start and the end of its window.
struct Snapshot {
    Steady::time_point at;
    double cpu = 0.0;
    double boardCpu = 0.0;
    long minorFaults = 0;
    std::map<std::string, double> threads;
    uint64_t produced = 0;
    uint64_t fifoLostBytes = 0;
    uint64_t deviceGaps = 0;
    uint64_t viewPosition = 0;
    uint64_t viewLost = 0;
    uint64_t recorded = 0;
    uint64_t recorderLost = 0;
};

// A USB data board with a FIFO of another size than the program's factory
// gives SIMUSB_FW11; null for the factory's board.
std::shared_ptr<sim::SimulatedFpgaBoard> boardWithFifo(const RoadBoard& board, std::size_t fifoMiB)
{
    sim::SimulatedFpgaBoardModel model;
    if (fifoMiB == 0 || (fifoMiB << 20) == sim::SimulatedFrameStream::DefaultFifoBytes
        || board.type != TypeSabrel_V01
        || !sim::SimulatedBoardModelCatalogue::find(board.type, model)) {
        return nullptr;
    }
    return std::make_shared<sim::SimulatedUsbDataBoard>(
        board.serial, model, sim::SimulatedUsbBoardIdentity(), fifoMiB << 20);
}

// One connection, one window; false (the error given to state) when the road
// could not be built.
bool runRoad(benchmark::State& state, const RoadBoard& board, const RoadOptions& options)
{
    const double pace = options.pace;
    const tavu_bench::StallProbe stalls;
    const auto connectStart = Steady::now();
    ConnectedBoard connected(board, pace, boardWithFifo(board, options.fifoMiB), boardCore);
    if (!connected.ok()) {
        state.SkipWithError(connected.error().c_str());
        return false;
    }
    roadRanInProcess = true;
    MessageDispatcher* device = connected.device();
    auto& simulated = connected.board();
    const std::size_t fifoBytes
        = options.fifoMiB > 0 ? options.fifoMiB << 20 : sim::SimulatedFrameStream::DefaultFifoBytes;
    if (options.filter) {
        tavu_bench::DataFilterSwitch::switchOn(*device, Measurement_t(1.0, PrefixKilo, "Hz"));
    }
    DeviceFacade facade(device, "");
    const auto ringStart = Steady::now();
    DeviceDataProducer producer(&facade);
    const double ringSeconds = std::chrono::duration<double>(Steady::now() - ringStart).count();
    if (!producer.isRingAllocated()) {
        state.SkipWithError("no memory for the ring");
        return false;
    }
    const uint32_t channels
        = static_cast<uint32_t>(facade.getVoltageChannelsNum() + facade.getCurrentChannelsNum());
    DeviceReports reports(producer.createDataHook(), simulated);
    const Measurement_t rate(board.rowsPerSecond, PrefixNone, "Hz");

    // The live view's consumer, as the big plot sets it up, or the plain
    // reader.
    const bool liveView = options.consumer == Consumer::LiveView;
    GapFreePlotConsumer view(&facade, &producer);
    std::atomic<uint64_t> viewLost{0};
    QObject::connect(
        &view, &DeviceDataConsumer::sigRowsLost, &view, [&](quint64 rows) { viewLost += rows; },
        Qt::DirectConnection);
    RawReader reader(producer.createDataHook());
    if (liveView) {
        view.setMaxPlotPoints(4096);
        view.onSamplingRateChanged(rate);
        view.onDownsamplingRatioChanged(1);
        view.onDurationChanged(Measurement_t(1.0, PrefixNone, "s"));
        view.onStartConsuming();
    } else {
        reader.start();
    }

    // The recorder: every current channel, currents only, unlimited.
    AbfDataWriterConsumer recorder(&facade, &producer);
    const QString folder
        = tavu_bench::RoadFolders::instance().recordings() + QStringLiteral("road/");
    std::string recorderError;
    QObject::connect(
        &recorder, &DataWriterConsumer::sigError, &recorder,
        [&](QString message) {
            if (!message.startsWith(DataWriterConsumer::rowsLostText())) {
                recorderError = message.toStdString();
            }
        },
        Qt::DirectConnection);
    if (options.record) {
        RecordSettings_t settings;
        settings.voltageFormat = 2;
        recorder.onFilePathSet(folder);
        recorder.onFilenameSet(QStringLiteral("road"));
        recorder.onRecordingSettingsSet(settings);
        recorder.onSamplingRateChanged(rate);
        recorder.onDownsamplingRatioChanged(1);
        recorder.onCurrentRangeChanged(
            RangedMeasurement_t(-200.0, 200.0, 200.0 / 32767.0, PrefixNano, "A"));
        recorder.onVoltageRangeChanged(RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V"));
        std::vector<uint16_t> all;
        for (int c = 0; c < facade.getCurrentChannelsNum(); ++c) {
            all.push_back(static_cast<uint16_t>(c));
        }
        recorder.onRecordSelectedChannels(all, std::vector<bool>(all.size(), true));
    }

    // The road is built as soon as the connection returns, as the program
    // builds it (the producer first, whose ring's pages come into memory
    // meanwhile); the top rate once the transport reads the board.
    if (!connected.waitForFirstRead()) {
        state.SkipWithError(connected.error().c_str());
        return false;
    }
    const double connectSeconds
        = std::chrono::duration<double>(Steady::now() - connectStart).count();
    // The program starts its acquisition at the rate the device starts with
    // (the dock applies the present rate before the producer starts), and a
    // faster rate is chosen later, with the producer running. A producer
    // started only after the top rate would begin on everything the parser
    // queued meanwhile: a lapped message queue (65,536 rows, a tenth of a
    // second of the wide board at 3x) and a full byte ring, whose catch-up
    // held the core for a third of a second, with the board's FIFO all that
    // stood between any hiccup and lost rows. The cold run keeps that start:
    // it times the first connection of a process from the producer's start.
    if (!options.cold) {
        producer.start(QThread::InheritPriority);
    }
    const double topRate = connected.selectTopRate();
    if (topRate <= 0.0) {
        state.SkipWithError("the board has no top rate");
        return false;
    }
    if (!connected.settleAtRate(topRate, repeatedFramesOf(board))) {
        state.SkipWithError(connected.error().c_str());
        return false;
    }
    const auto snapshot = [&] {
        // The board counts what it produced and what its FIFO dropped when
        // it next produces: brought up to now first, so that a loss counts
        // in the stretch it happened in (the drops while the connection was
        // made, before the producer started, are not the start-up's).
        simulated.pendingBytes();
        Snapshot s;
        s.at = Steady::now();
        s.cpu = tavu_bench::processCpuSeconds();
        s.boardCpu = connected.boardThreadCpuSeconds();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        s.minorFaults = usage.ru_minflt;
        s.threads = tavu_bench::cpuSecondsByThreadName();
        s.produced = simulated.producedSamples();
        s.fifoLostBytes = simulated.overflowBytesAfterMark();
        if (liveView) {
            s.viewPosition = view.readPosition();
            s.viewLost = viewLost.load();
        } else {
            s.viewLost = reader.rowsLost();
            s.viewPosition = reader.rowsRead() + s.viewLost;
        }
        s.recorded = recorder.getRecordedRows();
        s.recorderLost = recorder.getLostRows();
        // Last: the reports of every row published by now.
        s.deviceGaps = reports.counted();
        return s;
    };
    const double bytesPerRow = static_cast<double>(simulated.dataFrameBytes())
        / static_cast<double>(simulated.model().samplesPerFrame);
    const auto losses = [&](const Snapshot& a, const Snapshot& b) {
        return static_cast<double>(b.fifoLostBytes - a.fifoLostBytes) / bytesPerRow
            + static_cast<double>(b.deviceGaps - a.deviceGaps)
            + static_cast<double>(b.viewLost - a.viewLost)
            + static_cast<double>(b.recorderLost - a.recorderLost);
    };

    const double slack = slackRows(simulated, fifoBytes, channels);
    const double windowSeconds = tavu_bench::pacedWindowSeconds(slack, pace * board.rowsPerSecond);
    // The board's FIFO dropped rows made before here (the board streams
    // through the connection while the transport reads only after its start
    // delay, and the simulation's one-off work of the settle held the
    // transport up); a FIFO drops its oldest bytes first. Only the drops of
    // rows made from here on are the road's loss: a drop of a row the FIFO
    // held now counts nowhere.
    simulated.markOverflowNow();
    const Snapshot started = snapshot();
    if (options.cold) {
        producer.start(QThread::InheritPriority);
    }
    Snapshot first = started;
    Snapshot afterOneSecond;
    if (options.cold) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        afterOneSecond = snapshot();
        std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds - 1.0));
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(SettleSeconds));
        first = snapshot();
        std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds));
    }
    const Snapshot last = snapshot();

    view.onStopConsuming();
    reader.stop();
    recorder.onStopConsuming();
    producer.onStopProducing();
    if (options.record) {
        QDir(folder).removeRecursively();
    }
    if (!recorderError.empty()) {
        state.SkipWithError(recorderError.c_str());
        return false;
    }
    if (options.record && recorder.getRecordedRows() == 0) {
        state.SkipWithError("the recorder recorded nothing");
        return false;
    }

    const double wall = std::chrono::duration<double>(last.at - first.at).count();
    const double stream = board.rowsPerSecond * wall;
    const double viewRows = static_cast<double>(
        (last.viewPosition - first.viewPosition) - (last.viewLost - first.viewLost));
    state.SetIterationTime(wall);
    state.counters["x_stream"] = viewRows / stream;
    if (options.record) {
        state.counters["x_recorder"] = static_cast<double>(last.recorded - first.recorded) / stream;
    }
    state.counters["of_produced"] = last.produced > first.produced
        ? viewRows / static_cast<double>(last.produced - first.produced)
        : 0.0;
    state.counters["board_lost"]
        = static_cast<double>(last.fifoLostBytes - first.fifoLostBytes) / bytesPerRow;
    state.counters["device_gaps"] = static_cast<double>(last.deviceGaps - first.deviceGaps);
    state.counters["view_lost"] = static_cast<double>(last.viewLost - first.viewLost);
    state.counters["rec_lost"] = static_cast<double>(last.recorderLost - first.recorderLost);
    if (options.cold) {
        state.counters["first_s_lost"] = losses(started, afterOneSecond);
    } else {
        state.counters["startup_lost"] = losses(started, first);
    }
    const double boardSeconds = last.boardCpu - first.boardCpu;
    state.counters["cpu_share"] = (last.cpu - first.cpu - boardSeconds) / wall;
    state.counters["board_core"] = boardCore;
    state.counters["cpu_board"] = boardSeconds / wall;
    // The shares of the road's threads (names as Qt gives them, cut to 15
    // characters).
    const auto share = [&](const std::string& name) {
        const auto a = first.threads.find(name);
        const auto b = last.threads.find(name);
        if (b == last.threads.end()) {
            return 0.0;
        }
        return (b->second - (a == first.threads.end() ? 0.0 : a->second)) / wall;
    };
    state.counters["cpu_device"] = share(ConnectedBoard::DeviceThreadName);
    state.counters["cpu_producer"] = share("DeviceDataProdu");
    state.counters["cpu_view"] = share(liveView ? "GapFreePlotCons" : "raw-reader");
    if (options.record) {
        state.counters["cpu_recorder"] = share("AbfDataWriterCo");
    }
    state.counters["window_s"] = wall;
    state.counters["slack_turns"] = tavu_bench::slackTurns(slack, pace * board.rowsPerSecond, wall);
    state.counters["page_faults"] = static_cast<double>(last.minorFaults - first.minorFaults);
    state.counters["connect_ms"] = 1e3 * connectSeconds;
    state.counters["ring_ms"] = 1e3 * ringSeconds;
    const tavu_bench::StallProbe::Reading windowStalls = stalls.between(first.at, last.at);
    state.counters["stall_ms"] = windowStalls.longestMs;
    state.counters["stalls_10ms"] = windowStalls.over10Ms;
    state.counters["startup_stall_ms"] = stalls.between(started.at, first.at).longestMs;
    state.counters["stall_probe_rt"] = stalls.realTime() ? 1.0 : 0.0;
    state.counters["pace"] = pace;
    return true;
}

void reportBoardShare(benchmark::State& state, const RoadBoard& board, double pace)
{
    state.counters["board_share"] = pace * boardCost(board);
}

RoadOptions optionsOf(const benchmark::State& state)
{
    RoadOptions o;
    o.pace = static_cast<double>(state.range(0)) / 10.0;
    o.filter = state.range(1) != 0;
    o.record = state.range(2) != 0;
    return o;
}

void BM_WideRoad(benchmark::State& state)
{
    const RoadOptions options = optionsOf(state);
    for (auto _ : state) {
        if (!runRoad(state, WideBoard, options)) {
            return;
        }
    }
    reportBoardShare(state, WideBoard, options.pace);
}

void BM_FourChannelRoad(benchmark::State& state)
{
    const RoadOptions options = optionsOf(state);
    for (auto _ : state) {
        if (!runRoad(state, FourChannelBoard, options)) {
            return;
        }
    }
    reportBoardShare(state, FourChannelBoard, options.pace);
}

void BM_TenMegahertzRoadCold(benchmark::State& state)
{
    RoadOptions options;
    options.consumer = Consumer::RawRows;
    options.cold = true;
    for (auto _ : state) {
        if (roadRanInProcess) {
            state.SkipWithError("not the first connection of this process: run it alone "
                                "(--benchmark_filter=BM_TenMegahertzRoadCold)");
            return;
        }
        if (!runRoad(state, TenMegahertzBoard, options)) {
            return;
        }
    }
    reportBoardShare(state, TenMegahertzBoard, options.pace);
}

void BM_TenMegahertzRoad(benchmark::State& state)
{
    RoadOptions options;
    options.pace = static_cast<double>(state.range(0)) / 10.0;
    options.fifoMiB = static_cast<std::size_t>(state.range(1));
    options.consumer = state.range(2) != 0 ? Consumer::LiveView : Consumer::RawRows;
    if (!roadRanInProcess) {
        // Warm: one connection of the same board before, untimed.
        ConnectedBoard connected(TenMegahertzBoard, 1.0, nullptr, boardCore);
        roadRanInProcess = true;
        if (connected.ok()) {
            DeviceFacade facade(connected.device(), "");
            DeviceDataProducer producer(&facade);
            RawReader reader(producer.createDataHook());
            reader.start();
            connected.waitForFirstRead();
            connected.selectTopRate();
            producer.start(QThread::InheritPriority);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            reader.stop();
            producer.onStopProducing();
        }
    }
    for (auto _ : state) {
        if (!runRoad(state, TenMegahertzBoard, options)) {
            return;
        }
    }
    reportBoardShare(state, TenMegahertzBoard, options.pace);
}

// The yardstick: memcpy of the wide board's stream in 1 MiB pieces (the
// transport's reads) into a ring of 16 MiB, in bytes per second; x_stream is
// the multiple of the 308 MB/s stream it reaches.
void BM_MemcpyOfTheStream(benchmark::State& state)
{
    constexpr std::size_t piece = 1u << 20;
    constexpr std::size_t ring = 16u << 20;
    const double streamBytes = WideBoard.rowsPerSecond * 1542.0;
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
    state.counters["x_stream"]
        = benchmark::Counter(static_cast<double>(bytes) / streamBytes, benchmark::Counter::kIsRate);
}

} // namespace

// First: the cold run must be the first connection of the process.
BENCHMARK(BM_TenMegahertzRoadCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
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
// Pace in tenths (1x, 1.5x, 2x), the board's FIFO in MiB (32 as the
// program's simulated board has it, 4 to show how much the road's hiccups
// need) and the consumer (0 the plain raw reader, 1 the live view).
BENCHMARK(BM_TenMegahertzRoad)
    ->ArgNames({"pace_tenths", "fifo_MiB", "live_view"})
    ->Args({10, 32, 0})
    ->Args({15, 32, 0})
    ->Args({20, 32, 0})
    ->Args({15, 4, 0})
    ->Args({10, 32, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    cpu_set_t coresAtStart;
    CPU_ZERO(&coresAtStart);
    sched_getaffinity(0, sizeof coresAtStart, &coresAtStart);
    // Every thread of the program shares one core; the simulated board's
    // own thread runs beside it.
    const int roadCore = tavu_bench::pinProcessToOneCore(argc, argv);
    boardCore = tavu_bench::chooseBoardCore(argc, argv, roadCore, coresAtStart);
    if (boardCore >= 0) {
        std::fprintf(stderr, "the simulated board makes its frames on core %d\n", boardCore);
    } else {
        std::fprintf(stderr, "the simulated board makes its frames inside the transport's reads\n");
    }
    // The producer's timer and the consumers' signals want an application
    // object.
    return runBenchmarksInApplication<QCoreApplication>(argc, argv);
}
