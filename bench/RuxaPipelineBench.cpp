// The single-channel 10 MHz board (the simulated SIMUSB_FW11) at its top
// rate, 40 MHz, through the program's whole acquisition path: the board and
// the USB transport's communication thread (1 MiB bulk reads into the byte
// ring), the parser thread (frames into the device's sample ring and message
// queue), the acquisition producer's thread (getNextMessage, the conversion,
// the shared ring's raw and converted planes) and one consumer thread that
// reads every raw row from the shared ring through its own cursor and sums
// the current column.
//
// The board (with the FIFO the second argument gives) paces its frames on
// the device library's clock, which runs Pace times faster than real time
// here (the first argument, in tenths): it produces the 40 MHz stream Pace
// times faster than it would. Everything starts as in
// the program: connect (timed: connect_ms), set the rate, build the producer
// (which allocates the shared ring: ring_ms), start the consumer and the
// producer. After kSettleSeconds (the backlog of the connection and the rate
// change) the run measures kWindowSeconds of real time and reports for them
//   rows_per_s     rows the consumer read per real second; x_40MHz the same
//                  as a multiple of 40 MHz (Pace while the path keeps up);
//   delivered      rows read / rows the board produced meanwhile;
//   lost_MB        bytes the board's FIFO dropped because they were not read;
//   loss_gaps      data-loss and overflow reports the producer recorded;
//   rows_lost      rows the consumer lost to the ring lapping it;
//   page_faults    minor page faults of the process in the window (the
//                  first touch of a ring page is one).
// The path keeps up at a pace when nothing is lost at all. Every thread runs
// on the cores the program is pinned to (taskset): on one core the four
// threads share it. The yardstick in the same run: memcpy of the same 1 MiB
// transfers into a 16 MiB ring, the copy the transport makes of every byte.

#include "BenchmarkMain.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/TavuRuxaDevice.h"
#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"

#include "FastClock.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using tavu::sim::SimulatedBoardModelCatalogue;
using tavu::sim::SimulatedDeviceRegistry;
using tavu::sim::SimulatedFpgaBoardModel;
using tavu::sim::SimulatedUsbBoardIdentity;
using tavu::sim::SimulatedUsbDataBoard;
using tavu_bench::FastClock;
using Steady = std::chrono::steady_clock;

constexpr double kTopRateHz = 40e6;
constexpr uint16_t kFortyMegahertz = 0;
constexpr double kSettleSeconds = 0.5;
constexpr double kWindowSeconds = 2.0;

double secondsSince(Steady::time_point start)
{
    return std::chrono::duration<double>(Steady::now() - start).count();
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The consumer: every unread raw row, its current summed (so that the rows
// are really read), rows lost to the ring counted.
struct RawReader {
    explicit RawReader(std::unique_ptr<DataHook> hook)
        : hook(std::move(hook))
    { }

    void run()
    {
        std::vector<int16_t> rows;
        int64_t sum = 0;
        while (!stop.load()) {
            if (!hook->readRawData(rows, 0)) {
                continue;
            }
            for (std::size_t k = 1; k < rows.size(); k += 2) {
                sum += rows[k];
            }
            benchmark::DoNotOptimize(sum);
            read += rows.size() / 2;
            lost += hook->lastLostRows();
        }
    }

    std::unique_ptr<DataHook> hook;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> read{0};
    std::atomic<uint64_t> lost{0};
};

void BM_FortyMegahertzPipeline(benchmark::State& state)
{
    const double pace = static_cast<double>(state.range(0)) / 10.0;
    const std::size_t fifoBytes = static_cast<std::size_t>(state.range(1)) << 20;
    SimulatedFpgaBoardModel model;
    if (!SimulatedBoardModelCatalogue::find(TypeSabrel_V01, model)) {
        state.SkipWithError("no simulated 10 MHz board");
        return;
    }
    for (auto _ : state) {
        tavu::setDeviceClock(std::make_shared<FastClock>(pace));
        SimulatedDeviceRegistry::global().clear();
        auto board = std::make_shared<SimulatedUsbDataBoard>(
            "SIMUSB_FW11", model, SimulatedUsbBoardIdentity(), fifoBytes);
        SimulatedDeviceRegistry::global().attach(board);
        board->setFpgaConfigured(true);

        MessageDispatcher* device = nullptr;
        const auto connectStart = Steady::now();
        if (TavuRuxaDevice::connectDevice("SIMUSB_FW11", device, "FW") != Success) {
            state.SkipWithError("the device did not connect");
            return;
        }
        const double connectSeconds = secondsSince(connectStart);
        device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
        device->setSamplingRate(kFortyMegahertz, true);

        double ringSeconds = 0.0;
        {
            DeviceFacade facade(device, "");
            const auto ringStart = Steady::now();
            DeviceDataProducer producer(&facade);
            ringSeconds = secondsSince(ringStart);
            RawReader reader(producer.createDataHook());
            std::thread consumer([&reader] { reader.run(); });
            producer.start(QThread::InheritPriority);

            std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
            const uint64_t readBefore = reader.read.load();
            const uint64_t lostBefore = reader.lost.load();
            const uint64_t overflowBefore = board->overflowBytes();
            const uint64_t gapsBefore = producer.getUnknownGaps();
            const long faultsBefore = minorFaults();
            const auto start = Steady::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(kWindowSeconds));
            const double wall = secondsSince(start);
            const uint64_t rows = reader.read.load() - readBefore;
            const uint64_t lost = reader.lost.load() - lostBefore;
            const uint64_t lostBytes = board->overflowBytes() - overflowBefore;
            const uint64_t gaps = producer.getUnknownGaps() - gapsBefore;
            const long faults = minorFaults() - faultsBefore;

            producer.onStopProducing();
            reader.stop = true;
            consumer.join();

            state.SetIterationTime(wall);
            state.counters["rows_per_s"] = static_cast<double>(rows) / wall;
            state.counters["x_40MHz"] = static_cast<double>(rows) / wall / kTopRateHz;
            state.counters["delivered"] = static_cast<double>(rows) / (kTopRateHz * pace * wall);
            state.counters["lost_MB"] = static_cast<double>(lostBytes) / 1e6;
            state.counters["loss_gaps"] = static_cast<double>(gaps);
            state.counters["rows_lost"] = static_cast<double>(lost);
            state.counters["page_faults"] = static_cast<double>(faults);
            state.counters["connect_ms"] = 1e3 * connectSeconds;
            state.counters["ring_ms"] = 1e3 * ringSeconds;
        }
        device->disconnect();
        delete device;
        SimulatedDeviceRegistry::global().clear();
        tavu::setDeviceClock(nullptr);
    }
}

// The yardstick: memcpy of 1 MiB transfers into a 16 MiB ring, in B/s (the
// 40 MHz stream is 160 MB/s).
void BM_MemcpyYardstick(benchmark::State& state)
{
    constexpr std::size_t transfer = 1u << 20;
    constexpr std::size_t ring = 16u << 20;
    std::vector<uint8_t> source(transfer, 0x5A);
    std::vector<uint8_t> target(ring);
    std::size_t offset = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        std::memcpy(target.data() + offset, source.data(), transfer);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        offset = (offset + transfer) % ring;
        bytes += transfer;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyYardstick)->MinTime(0.5);

// Pace in tenths of the board's top rate (1x, 1.5x, 2x) and the board's FIFO
// in MiB: 32 as the program's simulated boards have it, 4 to show how much
// the path's hiccups need.
BENCHMARK(BM_FortyMegahertzPipeline)
    ->ArgNames({"pace_tenths", "fifo_MiB"})
    ->Args({10, 32})
    ->Args({15, 32})
    ->Args({20, 32})
    ->Args({15, 4})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The producer's timer and signals want an application object.
    return runBenchmarksInApplication<QCoreApplication>(argc, argv);
}
