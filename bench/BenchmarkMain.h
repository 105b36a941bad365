#ifndef TAVU_BENCH_BENCHMARKMAIN_H
#define TAVU_BENCH_BENCHMARKMAIN_H

#include "OneCore.h"

#include <benchmark/benchmark.h>

// The main function of a benchmark program whose objects want a Qt
// application object (timers, queued signals, widgets): builds one of type
// Application, then runs the benchmarks the command line names. A widget
// program sets QT_QPA_PLATFORM first when it draws offscreen.
template <typename Application> int runBenchmarksInApplication(int argc, char** argv)
{
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The same for a program that times a path of several threads as it runs on
// one core: the process pins itself to one core (--core=N, or see
// pinProcessToOneCore) before the application object or any thread exists,
// so that every thread it starts shares that core.
template <typename Application> int runPinnedBenchmarksInApplication(int argc, char** argv)
{
    tavu_bench::pinProcessToOneCore(argc, argv);
    return runBenchmarksInApplication<Application>(argc, argv);
}

#endif
