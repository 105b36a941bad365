#ifndef TAVU_BENCH_CONNECTEDPROGRAM_H
#define TAVU_BENCH_CONNECTEDPROGRAM_H

// The program as a user runs it, for the benchmarks of connecting: the main
// controller with its window (offscreen unless QT_QPA_PLATFORM names a
// platform), the simulated 384-channel amplifier (SIMOK_T005) attached ready
// at once as the program's simulated set is, and clicks on Connect and
// Disconnect served by the GUI thread's event loop.
// runConnectedProgramBenchmarks is the main function of such a benchmark
// program: a working folder of its own holding FW/ with the design file, a
// home folder of its own with the protocol files the lists load, every box
// and dialog answered at once.

#include "devicelib/platform/simulated/SimulatedBitstream.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "main/AppSetup.h"
#include "main/MainController.h"
#include "pipeline/DeviceDataProducer.h"
#include "ui/ModalSeam.h"
#include "view/MainWindow.h"
#include "view/protocol/ProtocolList.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tavu_bench {

using ProgramClock = std::chrono::steady_clock;

constexpr const char* ProgramSerial = "SIMOK_T005";

inline double msBetween(ProgramClock::time_point a, ProgramClock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Notes when the connector's result, queued from its thread to the GUI
// thread, is delivered: the connector announces it to the main controller
// within that delivery.
class ArrivalWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall && watched->inherits("DeviceConnector")) {
            arrived = ProgramClock::now();
            seen = true;
        }
        return false;
    }
    ProgramClock::time_point arrived;
    bool seen = false;
};

// The longest time the GUI thread's event loop went without serving a 5 ms
// timer, beyond the 5 ms, while it runs; and the most processor time the
// GUI thread used between two ticks of it. On a loaded host the first
// counts the time the thread waited for a processor too; the second is the
// thread's own work, which is what the program can shorten.
class BlockWatch {
public:
    BlockWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(IntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const ProgramClock::time_point now = ProgramClock::now();
            longest_ = std::max(longest_, msBetween(last_, now) - IntervalMs);
            last_ = now;
            const double cpu = threadCpuMs();
            longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
            lastCpu_ = cpu;
        });
    }
    void start()
    {
        longest_ = 0.0;
        longestCpu_ = 0.0;
        last_ = ProgramClock::now();
        lastCpu_ = threadCpuMs();
        timer_.start();
    }
    // Stops; answers the longest block (the time since the last tick
    // counts too).
    double stop()
    {
        timer_.stop();
        longestCpu_ = std::max(longestCpu_, threadCpuMs() - lastCpu_);
        return std::max(longest_, msBetween(last_, ProgramClock::now()) - IntervalMs);
    }
    // After stop: the most processor time between two ticks, in ms.
    double longestCpu() const { return longestCpu_; }

private:
    // The processor time of the calling thread (the GUI thread), in ms.
    static double threadCpuMs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
    }

    static constexpr int IntervalMs = 5;
    QTimer timer_;
    ProgramClock::time_point last_;
    double longest_ = 0.0;
    double lastCpu_ = 0.0;
    double longestCpu_ = 0.0;
};

// Serves the GUI thread's events until done() or the deadline; the thread
// sleeps until an event comes (the block watch's timer keeps it turning),
// so it leaves the core to the connector's thread.
template <typename Done> bool serveUntil(Done done, ProgramClock::time_point deadline)
{
    while (!done() && ProgramClock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

// The main controller of the process and what its connections took.
struct Program {
    Program()
    {
        QCoreApplication::instance()->installEventFilter(&arrival);
        controller.onDevicesListChanged({ProgramSerial});
        // The window a user clicks in has been shown and painted: its first
        // paint (the backing store of a maximised window) is not part of a
        // connection.
        serveUntil([] { return false; }, ProgramClock::now() + std::chrono::milliseconds(300));
    }
    ~Program() { QCoreApplication::instance()->removeEventFilter(&arrival); }

    bool running() const
    {
        return controller.getProducer() != nullptr && controller.getProducer()->isRunning();
    }
    // The whole teardown is over, not only its first step: the objects of
    // the connection go over several turns of the event loop, the device
    // last.
    bool disconnected() const
    {
        return controller.getProducer() == nullptr && controller.getDevice() == nullptr
            && !controller.isTearingDown();
    }

    // One click on Connect until the producer runs, then a second of the
    // connected program; false (error set) when the connection did not come
    // up.
    bool connect(benchmark::State* state)
    {
        arrival.seen = false;
        blocks.start();
        const ProgramClock::time_point click = ProgramClock::now();
        clickConnectButton();
        const bool up = serveUntil([this] { return running(); }, click + std::chrono::seconds(60));
        const ProgramClock::time_point built = ProgramClock::now();
        serveUntil([] { return false; }, built + std::chrono::seconds(1));
        const double block = blocks.stop();
        ++connections;
        if (!up || !arrival.seen) {
            error = up ? "the connector's result was not seen arriving"
                       : "the connection did not come up";
            return false;
        }
        if (state != nullptr) {
            state->SetIterationTime(std::chrono::duration<double>(built - click).count());
            state->counters["connect_ms"] = msBetween(click, built);
            state->counters["device_ms"] = msBetween(click, arrival.arrived);
            state->counters["build_ms"] = msBetween(arrival.arrived, built);
            state->counters["gui_block_ms"] = block;
            state->counters["gui_block_cpu_ms"] = blocks.longestCpu();
        }
        return true;
    }

    // One click on Disconnect until everything is torn down.
    bool disconnect(benchmark::State* state)
    {
        blocks.start();
        const ProgramClock::time_point click = ProgramClock::now();
        clickConnectButton();
        const bool down
            = serveUntil([this] { return disconnected(); }, click + std::chrono::seconds(60));
        const ProgramClock::time_point done = ProgramClock::now();
        const double block = blocks.stop();
        if (!down) {
            error = "the disconnection did not end";
            return false;
        }
        if (state != nullptr) {
            state->counters["disconnect_ms"] = msBetween(click, done);
            state->counters["disconnect_block_ms"] = block;
        }
        return true;
    }

    // The click arrives as a user's does, as an event the GUI thread's loop
    // delivers: what the program hands to deleteLater while it handles the
    // click is deleted once the loop is back, as in the running program. A
    // click made outside any delivery of events leaves those objects (the
    // docks' animations of a disconnection, say) undeleted.
    void clickConnectButton()
    {
        QMetaObject::invokeMethod(
            controller.getMainWindow()->getConnectButton(), "click", Qt::QueuedConnection);
    }

    MainController controller;
    ArrivalWatch arrival;
    BlockWatch blocks;
    int connections = 0;
    std::string error;
};

// The main function of a benchmark program of connections: sets up the
// folders and the application, builds the program (Program) and runs the
// benchmarks the command line names with `program` pointing at it.
inline int runConnectedProgramBenchmarks(int argc, char** argv, Program*& program)
{
    // Offscreen unless the environment names a platform (xcb with DISPLAY
    // set measures the program as it runs on an X display); the program's
    // own start-up setting of the platform's GL integration either way.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    app_setup::avoidOpenGlIntegration();
    // The program's simulated set, as the application attaches it: only the
    // 384-channel amplifier, ready at once.
    qputenv(sim::SimulatedDeviceRegistry::EnvironmentVariable, ProgramSerial);
    QTemporaryDir root;
    if (!root.isValid() || !QDir().mkpath(root.path() + QStringLiteral("/FW"))
        || !QDir().mkpath(root.path() + QStringLiteral("/home"))
        || !sim::SimulatedBitstream::write(
            (root.path() + QStringLiteral("/FW/Harvel_V04.bit")).toStdString(), "Harvel_V04.bit")
        || ::chdir(QFile::encodeName(root.path()).constData()) != 0) {
        return 2;
    }
    const QString home = root.path() + QStringLiteral("/home");
    qputenv("HOME", home.toUtf8());
    {
        QApplication app(argc, argv);
        app_setup::registerQueuedTypes();
        app_setup::setSettingsIdentity();
        app_setup::createDataFolders();
        for (const char* name : {"vhold0.yaml", "ihold0.yaml", "last.yaml"}) {
            QFile file(home + "/TAVU/Protocols/" + name);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write("protocols:\n  voltageprotocols: []\n  currentprotocols: []\n");
            }
        }
        // A box or dialog that would wait for a click is answered at once.
        ModalSeam::setWarningHandler([](const QString&, const QString&) {});
        ModalSeam::setInformationHandler([](const QString&, const QString&) {});
        ModalSeam::setDialogHandler([](QDialog&) { return 0; });
        // The lists' pause after loading is a wait for the eye, not work.
        ProtocolList::setPause([](int) {});
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            return 1;
        }
        {
            Program theProgram;
            program = &theProgram;
            benchmark::RunSpecifiedBenchmarks();
            program = nullptr;
        }
        benchmark::Shutdown();
    }
    // Out of the folder before it is removed.
    static_cast<void>(::chdir("/"));
    return 0;
}

} // namespace tavu_bench

#endif
