// Connecting each simulated board type the way the program does: the
// board attached ready at once, MessageDispatcher::connectDevice with the
// firmware folder "FW/" on the real clock, the program's own sample ring.
// Timed: the connection (manual time, the figure reported per type); the
// disconnection that follows is a counter (seconds). A simulated board
// skips the waits of the hardware, so each type should connect in well
// under 2 s. Run from the repository's root, so that FW/ holds the
// bitstreams: build/bench/SimulatedConnectBench --benchmark_repetitions=3
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/platform/simulated/SimulatedBoardModelCatalogue.h"
#include "devicelib/platform/simulated/SimulatedDeviceFactory.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SimulatedConnect(benchmark::State& state, const std::string& serial)
{
    auto& registry = sim::SimulatedDeviceRegistry::global();
    registry.clear();
    if (!registry.attachSerials({serial}, true).empty()) {
        state.SkipWithError("the simulated board did not attach");
        return;
    }
    double disconnectSeconds = 0.0;
    for (auto _ : state) {
        MessageDispatcher* device = nullptr;
        const Clock::time_point start = Clock::now();
        const ErrorCodes_t result = MessageDispatcher::connectDevice(serial, device, "FW/");
        state.SetIterationTime(secondsSince(start));
        if (result != Success || device == nullptr) {
            state.SkipWithError(("connecting answered " + std::to_string(result)
                + "; run from the repository's root")
                                    .c_str());
            break;
        }
        const Clock::time_point stop = Clock::now();
        device->disconnect();
        delete device;
        disconnectSeconds += secondsSince(stop);
    }
    state.counters["disconnect_s"]
        = benchmark::Counter(disconnectSeconds, benchmark::Counter::kAvgIterations);
    registry.clear();
}

// One benchmark per simulated Opal Kelly type, the USB data board of
// current firmware and each simulated FTDI amplifier type.
bool registerAll()
{
    for (int t = 0; t <= TypeKorvil_QuadAnalog_PCBV01_DIGV01_V05; ++t) {
        const auto type = static_cast<DeviceTypes_t>(t);
        sim::SimulatedFpgaBoardModel model;
        if (!sim::SimulatedBoardModelCatalogue::find(type, model)) {
            continue;
        }
        const std::string serial = sim::SimulatedDeviceFactory::opalKellySerial(type);
        benchmark::RegisterBenchmark(("SimulatedConnect/" + serial).c_str(),
            [serial](benchmark::State& s) { BM_SimulatedConnect(s, serial); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    const std::string usb = sim::SimulatedDeviceFactory::usbDataBoardSerial(11);
    benchmark::RegisterBenchmark(("SimulatedConnect/" + usb).c_str(),
        [usb](benchmark::State& s) { BM_SimulatedConnect(s, usb); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // And every simulated FTDI amplifier type.
    for (int t = 22; t <= 57; ++t) {
        char serial[16];
        std::snprintf(serial, sizeof(serial), "SIMFT_T%03d", t);
        const std::string id = serial;
        benchmark::RegisterBenchmark(("SimulatedConnect/" + id).c_str(),
            [id](benchmark::State& s) { BM_SimulatedConnect(s, id); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}

const bool registered = registerAll();

} // namespace
