// Connecting the simulated 384-channel amplifier (SIMOK_T005, attached ready
// at once as the program's simulated set is) the way a user does: a click
// on Connect in the main window, the program's connector thread running
// MessageDispatcher::connectDevice (bitstream, buffers, threads, reset
// sequence), then the main controller building everything that belongs to
// the connection (facade, producer and ring, consumers, controllers, views
// and docks, about eighty connections, the selections applied to the
// device) until the producer runs. Offscreen, with a home folder of its own;
// the working folder is a temporary one holding FW/ with the design file.
//
// - BM_FirstConnection: the first connection of the process (cold): run it
//   in a fresh process (it is registered first; after another connection it
//   refuses to run). Then the disconnection.
// - BM_Reconnection: a connection after a disconnection in the same process
//   (warm; an untimed connection and disconnection come first when none ran
//   yet). Then the disconnection.
// Reported for each (manual time: the connection):
//   connect_ms       the click to the producer running;
//   device_ms        the click to the connector's result reaching the GUI
//                    thread (the device library's part);
//   build_ms         from then to the producer running (the GUI's part);
//   gui_block_ms     the longest time the GUI thread did not serve its event
//                    loop from the click until a second after the producer
//                    started: the largest lateness of a 5 ms timer;
//   gui_block_cpu_ms the most processor time the GUI thread used between two
//                    ticks of that timer (its own work, without the time it
//                    waited for a processor on a loaded host);
//   disconnect_ms    the click on Disconnect to everything torn down;
//   disconnect_block_ms the GUI thread's longest block meanwhile.
// The goal: a connection under 2 s, cold and warm, and the GUI thread never
// blocked more than 100 ms.
//
// The yardstick in the same run: building and deleting the plain widgets of
// one dock per channel (a QDockWidget holding a QLabel), the least a view of
// every channel costs.

#include "ConnectedProgram.h"

#include <QDockWidget>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using tavu_bench::Program;

Program* program = nullptr;

void BM_FirstConnection(benchmark::State& state)
{
    for (auto _ : state) {
        if (program->connections > 0) {
            state.SkipWithError("not the first connection of this process: run it alone "
                                "(--benchmark_filter=BM_FirstConnection)");
            return;
        }
        if (!program->connect(&state) || !program->disconnect(&state)) {
            state.SkipWithError(program->error.c_str());
            return;
        }
    }
}

void BM_Reconnection(benchmark::State& state)
{
    if (program->connections == 0
        && (!program->connect(nullptr) || !program->disconnect(nullptr))) {
        state.SkipWithError(program->error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!program->connect(&state) || !program->disconnect(&state)) {
            state.SkipWithError(program->error.c_str());
            return;
        }
    }
}

// One dock with a label per channel, built and deleted.
void BM_PlainDocksYardstick(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<QDockWidget>> docks;
        docks.reserve(static_cast<std::size_t>(channels));
        for (int i = 0; i < channels; ++i) {
            auto dock = std::make_unique<QDockWidget>(QString::number(i));
            dock->setWidget(new QLabel(QString::number(i), dock.get()));
            docks.push_back(std::move(dock));
        }
        benchmark::DoNotOptimize(docks.data());
    }
}

} // namespace

// First: the cold connection must be the first of the process.
BENCHMARK(BM_FirstConnection)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reconnection)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDocksYardstick)->Arg(384)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return tavu_bench::runConnectedProgramBenchmarks(argc, argv, program);
}
