// The 10 MHz model's stream through the USB data-board transport (1 MiB bulk
// reads into the byte ring), the frame parser and getNextMessage, against
// the simulated board, as a ratio to the stream's own rate.
//
// The board paces its frames on the device library's clock. Here that clock
// runs `speed` times faster than real time, so the board produces the
// 10 MHz stream (2 channels, 40 MB/s) speed times faster than it would; the
// benchmark drains the device for a second of real time (the backlog of
// the connection), then for half a second more, and reports for the latter
//   stream_ratio  samples delivered per real second / 10 MHz: equal to
//                 speed while the path keeps up, its capacity once it does
//                 not;
//   delivered     samples delivered / samples the board produced meanwhile
//                 (1 while it keeps up);
//   lost_MB       bytes the board's FIFO dropped because they were not read.
// The board's own work (making the frames, copying them into the transfer
// buffer) runs on the communication thread and is counted in. A memcpy of
// the same transfers is measured in the same run as the yardstick.

#include "devicelib/core/Clock.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/fpga/TavuRuxaDevice.h"
#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"

#include "FastClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using sim::SimulatedBoardModelCatalogue;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFpgaBoardModel;
using sim::SimulatedUsbBoardIdentity;
using sim::SimulatedUsbDataBoard;
using tavu_bench::FastClock;

constexpr double StreamRateHz = 10e6;
constexpr uint16_t TenMegahertz = 2;
constexpr double RealSeconds = 0.5;
// Real time for the backlog of the connection (the board streamed at 40 MHz
// before the rate was set) to go through, below the path's capacity.
constexpr double WarmUpRealSeconds = 1.0;
constexpr std::size_t BoardFifoBytes = 4u << 20;

void BM_TenMegahertzStream(benchmark::State& state)
{
    const double speed = static_cast<double>(state.range(0));
    setDeviceClock(std::make_shared<FastClock>(speed));
    SimulatedDeviceRegistry::global().clear();
    SimulatedFpgaBoardModel model;
    if (!SimulatedBoardModelCatalogue::find(TypeSabrel_V01, model)) {
        state.SkipWithError("no simulated 10 MHz board");
        return;
    }
    auto board = std::make_shared<SimulatedUsbDataBoard>(
        "SIMUSB_FW11", model, SimulatedUsbBoardIdentity(), BoardFifoBytes);
    SimulatedDeviceRegistry::global().attach(board);
    board->setFpgaConfigured(true);

    MessageDispatcher* device = nullptr;
    int16_t* data = nullptr;
    if (TavuRuxaDevice::connectDevice("SIMUSB_FW11", device, "FW") != Success
        || MessageDispatcher::allocateRxDataBuffer(data) != Success) {
        state.SkipWithError("the device did not connect");
        return;
    }
    device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    device->setSamplingRate(TenMegahertz, true);

    RxOutput_t out;
    const auto drainFor = [&](Clock::duration d, uint64_t& samples, uint64_t& losses) {
        const Clock::time_point end = deviceClock().now() + d;
        while (deviceClock().now() < end) {
            if (device->getNextMessage(out, data) != Success) {
                continue;
            }
            if (out.msgTypeId == MsgTypeIdAcquisitionData) {
                samples += out.dataLen / 2;
            } else if (out.msgTypeId == MsgTypeIdAcquisitionDataLoss) {
                ++losses;
            }
        }
    };
    // Until the new rate and the backlog have gone through.
    uint64_t samples = 0;
    uint64_t losses = 0;
    drainFor(std::chrono::nanoseconds(static_cast<int64_t>(WarmUpRealSeconds * speed * 1e9)),
        samples, losses);

    const auto window = std::chrono::nanoseconds(static_cast<int64_t>(RealSeconds * speed * 1e9));
    double wall = 0.0;
    uint64_t lostBytes = 0;
    samples = 0;
    losses = 0;
    for (auto _ : state) {
        const uint64_t overflowBefore = board->overflowBytes();
        const auto start = std::chrono::steady_clock::now();
        drainFor(window, samples, losses);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        lostBytes += board->overflowBytes() - overflowBefore;
    }
    const double produced = StreamRateHz * speed * wall;
    state.counters["stream_ratio"] = static_cast<double>(samples) / wall / StreamRateHz;
    state.counters["delivered"] = produced > 0 ? static_cast<double>(samples) / produced : 0.0;
    state.counters["lost_MB"] = static_cast<double>(lostBytes) / 1e6;
    state.counters["loss_messages"] = static_cast<double>(losses);

    device->disconnect();
    delete device;
    MessageDispatcher::deallocateRxDataBuffer(data);
    SimulatedDeviceRegistry::global().clear();
    setDeviceClock(nullptr);
}
// The yardstick of this run: memcpy of 1 MiB transfers into a 16 MiB ring,
// the copy the board and the transport make of every byte, in MB/s (the
// 10 MHz stream is 40 MB/s).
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

BENCHMARK(BM_TenMegahertzStream)
    ->ArgName("speed")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(6)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
