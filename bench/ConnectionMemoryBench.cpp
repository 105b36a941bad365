// Resident memory of the program (VmRSS and VmHWM of /proc/self/status)
// around connections to the simulated 384-channel amplifier, made as a user
// makes them (a click on Connect, see ConnectedProgram.h): before the first
// connection, connected (two seconds after the producer started, the views
// filled, and once every page of the shared ring is in memory), after the
// disconnection, and over ten reconnections. Run it in a fresh process: the
// figure before the first connection is the program's own start.
//
// The shared ring's pages (240 MiB for this board) come into memory on a
// thread that gives way to every other thread of the program: two seconds
// after the start it has brought in anything from about half of them to
// all, so that a size read then moved by tens of MiB from one connection to
// the next with nothing kept between them. Each connection is measured once
// the ring is wholly resident, its steady size; ring_wait_ms is the longest
// that took past the two seconds.
//
// Reported (MiB):
//   start_MiB             before the first connection (window shown);
//   connected_MiB         connected, the first time; connected_max_MiB the
//                         most over every connection;
//   peak_MiB              the highest resident size after the first
//                         connection (VmHWM);
//   after_MiB             after the first disconnection; after_ratio that
//                         over start_MiB, after_max_ratio the worst of every
//                         disconnection;
//   settled_MiB           after the last disconnection, once the freed heap
//                         has been handed back (the program does that on a
//                         thread of its own, which on a loaded machine can
//                         take longer than the second the figures above
//                         wait): the lowest resident size over a further
//                         SettleTime; settled_ratio that over start_MiB;
//   connected_growth_MiB  connected after the last reconnection less
//                         connected the first time;
//   peak_growth_MiB       the highest resident size after the last
//                         reconnection less peak_MiB;
//   {start,after,settled}_{anon,file}_MiB
//                         the anonymous and file-backed pages (RssAnon,
//                         RssFile) of start_MiB, after_MiB and settled_MiB:
//                         pages of the program and its libraries first run
//                         during a connection stay among the file-backed
//                         pages.
// The goals: connected at most 1 GiB, back within 10 % of the start after a
// disconnection, flat over ten reconnections.
//
// With TAVU_BENCH_MEMORY_DUMP naming a folder, the run also copies there,
// at the start, after the first disconnection and settled, the process's
// mappings with their sizes (start.smaps, after.smaps, settled.smaps, from
// /proc/self/smaps) and the allocator's account of its heaps (start.malloc
// and so on, from malloc_info): what the pages added between two of them
// are, mapping by mapping. bench/smaps-diff compares two such copies. With
// TAVU_BENCH_MEMORY_STOP naming one of those points too, the process ends
// there at once (_exit), leaving every block still allocated unfreed: a
// heap profiler (heaptrack) then lists them as leaked, and its comparison
// of two such runs tells what a connection left behind, by call stack.

#include "ConnectedProgram.h"
#include "OneCore.h"
#include "pipeline/DeviceDataBuffer.h"

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using tavu_bench::Program;
using tavu_bench::ProgramClock;

constexpr int Reconnections = 10;
constexpr auto ConnectedTime = std::chrono::seconds(2);
constexpr auto DisconnectedTime = std::chrono::seconds(1);
constexpr auto SettleTime = std::chrono::seconds(5);
// The longest wait for the shared ring's pages past ConnectedTime.
constexpr auto RingResidentTime = std::chrono::seconds(60);

Program* program = nullptr;

// Copies the mappings and the allocator's account of the process into the
// folder TAVU_BENCH_MEMORY_DUMP names, as <name>.smaps and <name>.malloc;
// does nothing without it.
void dumpMemory(const char* name)
{
    const char* folder = std::getenv("TAVU_BENCH_MEMORY_DUMP");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    const std::string stem = std::string(folder) + "/" + name;
    {
        std::ifstream in("/proc/self/smaps");
        std::ofstream out(stem + ".smaps");
        out << in.rdbuf();
    }
#if defined(__GLIBC__)
    if (FILE* out = std::fopen((stem + ".malloc").c_str(), "w")) {
        malloc_info(0, out);
        std::fclose(out);
    }
#endif
}

// Ends the process at once when TAVU_BENCH_MEMORY_STOP names this point.
void stopAt(const char* name)
{
    const char* stop = std::getenv("TAVU_BENCH_MEMORY_STOP");
    if (stop != nullptr && std::string(stop) == name) {
        std::fflush(nullptr);
        ::_exit(0);
    }
}

// Serves the GUI thread's events for a while.
void serveFor(ProgramClock::duration time)
{
    tavu_bench::serveUntil([] { return false; }, ProgramClock::now() + time);
}

void BM_ResidentMemory(benchmark::State& state)
{
    for (auto _ : state) {
        if (program->connections > 0) {
            state.SkipWithError("not the first connection of this process: run it alone");
            return;
        }
        serveFor(DisconnectedTime);
        const tavu_bench::ResidentMemory startMemory = tavu_bench::residentMemory();
        const double start = startMemory.rssMiB;
        dumpMemory("start");
        stopAt("start");
        tavu_bench::ResidentMemory afterFirstMemory;
        double connectedFirst = 0.0;
        double connectedLast = 0.0;
        double connectedMax = 0.0;
        double peakFirst = 0.0;
        double afterFirst = 0.0;
        double afterMaxRatio = 0.0;
        double ringWaitMs = 0.0;
        const auto began = ProgramClock::now();
        for (int i = 0; i <= Reconnections; ++i) {
            if (!program->connect(nullptr)) {
                state.SkipWithError(program->error.c_str());
                return;
            }
            serveFor(ConnectedTime);
            const auto waitStart = ProgramClock::now();
            if (!tavu_bench::serveUntil(
                    [] { return DeviceDataBuffer::isResident(); }, waitStart + RingResidentTime)) {
                state.SkipWithError("the shared ring's pages did not all come into memory");
                return;
            }
            ringWaitMs
                = std::max(ringWaitMs, tavu_bench::msBetween(waitStart, ProgramClock::now()));
            const tavu_bench::ResidentMemory connected = tavu_bench::residentMemory();
            if (!program->disconnect(nullptr)) {
                state.SkipWithError(program->error.c_str());
                return;
            }
            serveFor(DisconnectedTime);
            const tavu_bench::ResidentMemory afterMemory = tavu_bench::residentMemory();
            const double after = afterMemory.rssMiB;
            if (i == 0) {
                connectedFirst = connected.rssMiB;
                // The kernel brings the high-water mark up to date lazily:
                // it may still be below a size read before.
                peakFirst = std::max(tavu_bench::residentMemory().hwmMiB, connected.rssMiB);
                afterFirst = after;
                afterFirstMemory = afterMemory;
                dumpMemory("after");
                stopAt("after");
            }
            connectedLast = connected.rssMiB;
            connectedMax = std::max(connectedMax, connected.rssMiB);
            afterMaxRatio = std::max(afterMaxRatio, start > 0.0 ? after / start : 0.0);
        }
        const double peakLast = std::max(tavu_bench::residentMemory().hwmMiB, connectedMax);
        tavu_bench::ResidentMemory settledMemory = tavu_bench::residentMemory();
        double settled = settledMemory.rssMiB;
        dumpMemory("settled");
        for (auto until = ProgramClock::now() + SettleTime; ProgramClock::now() < until;) {
            serveFor(std::chrono::milliseconds(250));
            const tavu_bench::ResidentMemory now = tavu_bench::residentMemory();
            if (now.rssMiB < settled) {
                settled = now.rssMiB;
                settledMemory = now;
                dumpMemory("settled");
            }
        }
        stopAt("settled");
        state.SetIterationTime(std::chrono::duration<double>(ProgramClock::now() - began).count());
        state.counters["start_MiB"] = start;
        state.counters["connected_MiB"] = connectedFirst;
        state.counters["connected_max_MiB"] = connectedMax;
        state.counters["peak_MiB"] = peakFirst;
        state.counters["after_MiB"] = afterFirst;
        state.counters["after_ratio"] = start > 0.0 ? afterFirst / start : 0.0;
        state.counters["after_max_ratio"] = afterMaxRatio;
        state.counters["settled_MiB"] = settled;
        state.counters["ring_wait_ms"] = ringWaitMs;
        state.counters["settled_ratio"] = start > 0.0 ? settled / start : 0.0;
        state.counters["connected_growth_MiB"] = connectedLast - connectedFirst;
        state.counters["peak_growth_MiB"] = peakLast - peakFirst;
        state.counters["start_anon_MiB"] = startMemory.anonMiB;
        state.counters["start_file_MiB"] = startMemory.fileMiB;
        state.counters["after_anon_MiB"] = afterFirstMemory.anonMiB;
        state.counters["after_file_MiB"] = afterFirstMemory.fileMiB;
        state.counters["settled_anon_MiB"] = settledMemory.anonMiB;
        state.counters["settled_file_MiB"] = settledMemory.fileMiB;
    }
}

} // namespace

BENCHMARK(BM_ResidentMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return tavu_bench::runConnectedProgramBenchmarks(argc, argv, program);
}
