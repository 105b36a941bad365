#ifndef TAVU_BENCH_BENCHMARKMAIN_H
#define TAVU_BENCH_BENCHMARKMAIN_H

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

#endif
