#ifndef TAVU_BENCH_ONECORE_H
#define TAVU_BENCH_ONECORE_H

// What the benchmarks of whole paths share about the process they run in:
// - pinning every thread of the process to one core before any thread
//   starts, so that a path's threads (transport, parser, producer,
//   consumers) share that core as they would on a one-core machine; a road
//   benchmark's simulated board may make its frames on a core beside it
//   (chooseBoardCore), as a board's FPGA does;
// - the process's processor time, and its resident memory from
//   /proc/self/status.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace tavu_bench {

// The core a process pins itself to: --core=N on the command line (taken out
// of argv), else the environment variable TAVU_BENCH_CORE, else the highest
// core the process may run on now (so that under `taskset -c 7` it is 7).
// Answers -1 when no core can be chosen.
inline int chooseCore(int& argc, char** argv)
{
    int core = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--core=", 7) == 0) {
            core = std::atoi(argv[i] + 7);
            for (int j = i; j + 1 < argc; ++j) {
                argv[j] = argv[j + 1];
            }
            --argc;
            break;
        }
    }
    if (core < 0) {
        if (const char* text = std::getenv("TAVU_BENCH_CORE")) {
            core = std::atoi(text);
        }
    }
    if (core < 0) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            for (int c = CPU_SETSIZE - 1; c >= 0; --c) {
                if (CPU_ISSET(c, &allowed)) {
                    core = c;
                    break;
                }
            }
        }
    }
    return core;
}

// Pins the calling thread, and so every thread it starts afterwards, to the
// chosen core. Call it first in main, before anything starts a thread.
// Answers the core, or -1 (with a message) when pinning failed.
inline int pinProcessToOneCore(int& argc, char** argv)
{
    const int core = chooseCore(argc, argv);
    if (core < 0 || core >= CPU_SETSIZE) {
        std::fprintf(stderr, "no core to pin to; running unpinned\n");
        return -1;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        std::fprintf(stderr, "cannot pin to core %d; running unpinned\n", core);
        return -1;
    }
    std::fprintf(stderr, "every thread of this process runs on core %d\n", core);
    return core;
}

// The core the simulated board of a road benchmark makes its frames on (see
// SimulatedRoad.h): --board-core=N on the command line (taken out of argv;
// -1 makes them inside the transport's reads, on the road's core), else the
// environment variable TAVU_BENCH_BOARD_CORE, else the highest core other
// than roadCore among those the process could run on when it started
// (coresAtStart), else -1.
inline int chooseBoardCore(int& argc, char** argv, int roadCore, const cpu_set_t& coresAtStart)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--board-core=", 13) == 0) {
            const int core = std::atoi(argv[i] + 13);
            for (int j = i; j + 1 < argc; ++j) {
                argv[j] = argv[j + 1];
            }
            --argc;
            return core;
        }
    }
    if (const char* text = std::getenv("TAVU_BENCH_BOARD_CORE")) {
        return std::atoi(text);
    }
    for (int c = CPU_SETSIZE - 1; c >= 0; --c) {
        if (c != roadCore && CPU_ISSET(c, &coresAtStart)) {
            return c;
        }
    }
    return -1;
}

// Processor time of the whole process (every thread, user and system).
inline double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Processor time of the calling thread.
inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The text of a small regular file of /proc, opened without waiting and
// read up to 64 KiB; empty when it cannot be read.
inline std::string readProcFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[4096];
        constexpr std::size_t cap = 64 * 1024;
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0 || text.size() + static_cast<std::size_t>(n) > cap) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return text;
}

// Processor seconds (user and system) of the process's threads, summed by
// thread name. Qt names a thread after its QThread's class
// (DeviceDataProducer, GapFreePlotConsumer, ... cut to 15 characters); a
// thread started by std::thread takes the name of the thread that started
// it (see ThreadNameScope). The resolution is the system's clock tick.
inline std::map<std::string, double> cpuSecondsByThreadName()
{
    std::map<std::string, double> seconds;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr || tick <= 0.0) {
        if (tasks != nullptr) {
            ::closedir(tasks);
        }
        return seconds;
    }
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string stat
            = readProcFile(std::string("/proc/self/task/") + entry->d_name + "/stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        const std::string name = stat.substr(open + 1, close - open - 1);
        // After the name: state, then fields 4 to 13, then utime and stime.
        const char* p = stat.c_str() + close + 2;
        for (int field = 3; field < 14 && *p != '\0'; ++field) {
            p = std::strchr(p, ' ');
            if (p == nullptr) {
                break;
            }
            ++p;
        }
        if (p == nullptr) {
            continue;
        }
        char* end = nullptr;
        const double user = std::strtod(p, &end);
        const double system = std::strtod(end, nullptr);
        seconds[name] += (user + system) / tick;
    }
    ::closedir(tasks);
    return seconds;
}

// Names the calling thread for its life, and so every std::thread it starts
// meanwhile (they take their starter's name); the old name comes back at
// the end. The device library's threads are named this way by the thread
// that connects the device.
class ThreadNameScope {
public:
    explicit ThreadNameScope(const char* name)
    {
        ::prctl(PR_GET_NAME, old_, 0, 0, 0);
        ::prctl(PR_SET_NAME, name, 0, 0, 0);
    }
    ~ThreadNameScope() { ::prctl(PR_SET_NAME, old_, 0, 0, 0); }
    ThreadNameScope(const ThreadNameScope&) = delete;
    ThreadNameScope& operator=(const ThreadNameScope&) = delete;

private:
    char old_[17] = {};
};

// Resident memory of the process now (VmRSS) and at its highest so far
// (VmHWM), in MiB; 0 where /proc/self/status cannot be read.
struct ResidentMemory {
    double rssMiB = 0.0;
    double hwmMiB = 0.0;
    // What rssMiB holds: anonymous pages (the heap, thread stacks, private
    // mappings) and pages of files (the program and its shared libraries).
    double anonMiB = 0.0;
    double fileMiB = 0.0;
};

inline ResidentMemory residentMemory()
{
    ResidentMemory m;
    const std::string text = readProcFile("/proc/self/status");
    const auto kibOf = [&text](const char* key) {
        const std::size_t at = text.find(key);
        return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + std::strlen(key));
    };
    m.rssMiB = kibOf("VmRSS:") / 1024.0;
    m.hwmMiB = kibOf("VmHWM:") / 1024.0;
    m.anonMiB = kibOf("RssAnon:") / 1024.0;
    m.fileMiB = kibOf("RssFile:") / 1024.0;
    return m;
}

} // namespace tavu_bench

#endif
