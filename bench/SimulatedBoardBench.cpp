// The simulated FPGA boards' own cost: the share of one core a board's frame
// stream takes to produce its top sampling rate, so that the benchmarks and
// the running program measure our code and not the simulator.
//
// Each board of the simulation catalogue runs at the highest rate of its
// rate table, as the program runs it (the USB data board and the 10 MHz
// line's modules repeat frames after the first ones, the other modules
// generate every sample). The
// stream is brought up to 2 ms of device time at a time and drained, as the
// transports do with their reads, for `DeviceSeconds` of device time; the
// thread's processor time over that device time is
//   core_share   processor seconds per device second (goal under 0.25);
//   MB_per_s     the stream's bytes per device second.
// The yardstick, measured in the same run: memcpy of the same bytes in the
// same 2 ms pieces (memcpy_share, processor seconds per device second).

#include "devicelib/core/Clock.h"
#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"
#include "devicelib/platform/simulated/SimulatedFrameStream.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"

#include "FastestRateImage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using sim::SimulatedBoardModelCatalogue;
using sim::SimulatedDeviceFactory;
using sim::SimulatedFpgaBoardModel;
using sim::SimulatedFrameStream;
using sim::SimulatedUsbDataBoard;

constexpr double DeviceSeconds = 0.5;
constexpr auto ReadInterval = std::chrono::milliseconds(2);

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_SimulatedBoard(benchmark::State& state, DeviceTypes_t type)
{
    SimulatedFpgaBoardModel model;
    if (!SimulatedBoardModelCatalogue::find(type, model)) {
        state.SkipWithError("no simulation for this type");
        return;
    }
    // The USB data board repeats its frames, and so do the Opal Kelly
    // modules of the 10 MHz line that the factory makes.
    const bool usb = model.syncBytes == 4;
    const Clock::time_point start{};
    std::vector<uint8_t> drained(SimulatedFrameStream::DefaultFifoBytes);
    std::vector<uint8_t> copy(drained.size());
    SimulatedFrameStream stream(model, 11);
    stream.setRepeatedPeriod(usb ? SimulatedUsbDataBoard::RepeatedFrames
                                 : SimulatedDeviceFactory::repeatedPeriodFor(model));
    stream.restart(start);
    stream.applyImage(fastestRateImage(model), start);
    const double rate = stream.samplingRateHz();
    Clock::time_point t = start;
    double boardSeconds = 0.0;
    double memcpySeconds = 0.0;
    uint64_t bytes = 0;
    // Device time in pieces of ReadInterval; timed or not.
    const auto run = [&](double deviceSeconds, bool timed) {
        const Clock::time_point end = t
            + std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(deviceSeconds));
        while (t < end) {
            t += ReadInterval;
            const double before = threadSeconds();
            stream.produceUntil(t);
            const std::size_t n = stream.take(drained.data(), drained.size());
            const double between = threadSeconds();
            std::memcpy(copy.data(), drained.data(), n);
            benchmark::ClobberMemory();
            const double after = threadSeconds();
            if (timed) {
                boardSeconds += between - before;
                memcpySeconds += after - between;
                bytes += n;
            }
        }
    };
    // Untimed first: the first frames after the rate change (generated
    // sample by sample on every board) and the first touch of the FIFO's
    // pages, which a running board has long behind it.
    run(0.1, false);
    while (stream.producedBytes() < stream.fifoCapacity()) {
        run(0.1, false);
    }
    for (auto _ : state) {
        run(DeviceSeconds, true);
    }
    if (stream.overflowBytes() != 0) {
        state.SkipWithError("the drain fell behind the stream");
        return;
    }
    const double deviceSeconds = DeviceSeconds * static_cast<double>(state.iterations());
    state.counters["rate_Hz"] = rate;
    state.counters["core_share"] = boardSeconds / deviceSeconds;
    state.counters["memcpy_share"] = memcpySeconds / deviceSeconds;
    state.counters["MB_per_s"] = static_cast<double>(bytes) / deviceSeconds / 1e6;
}

void registerBoards()
{
    for (const auto& entry : SimulatedBoardModelCatalogue::builtInDescriptions()) {
        const std::string name = "BM_SimulatedBoard/" + entry.second.name + "/type"
            + std::to_string(static_cast<int>(entry.first));
        benchmark::RegisterBenchmark(name.c_str(), BM_SimulatedBoard, entry.first)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    }
}

const int registered = (registerBoards(), 0);

} // namespace
