// Building a connection: the time from the connection's result reaching the
// main controller (the window's connected state, then every object of the
// connection built and wired, the selections applied to the device, the
// colours broadcast) to the producer's start, for the simulated 384-channel
// amplifier and, as the reference in the same run, the simulated
// single-channel board. The boards connect through the program's own
// connector thread on the real clock (their connect sequences end as soon
// as they report ready); only the step on the GUI thread is timed, and each
// iteration disconnects again. Offscreen; run from the repository's root so
// that FW/ holds the firmware the 384-channel board loads.
// Yardstick measured in the same run: building and deleting the plain
// widgets of one dock per channel (a QDockWidget holding a QLabel), the
// least a view of every channel costs.
#include "controllers/DeviceLibrary.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "main/AppSetup.h"
#include "main/MainController.h"
#include "pipeline/DeviceDataProducer.h"
#include "ui/ModalSeam.h"
#include "view/MainWindow.h"
#include "view/protocol/ProtocolList.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the connector's result, queued from its thread to the GUI
// thread, is delivered: the connector announces it to the main controller
// within that delivery.
class ArrivalWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall && watched->inherits("DeviceConnector")) {
            arrived = Clock::now();
            seen = true;
        }
        return false;
    }
    Clock::time_point arrived;
    bool seen = false;
};

const char* serialFor(int channels)
{
    return channels == 384 ? "SIMOK_T005" : "SIMUSB_FW11";
}

void BM_ConnectionBuild(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    if (channels == 384 && !QFile::exists("FW/Harvel_V04.bit")) {
        state.SkipWithError("run from the repository's root: FW/Harvel_V04.bit is missing");
        return;
    }
    const std::string serial = serialFor(channels);
    auto& registry = tavu::sim::SimulatedDeviceRegistry::global();
    registry.clear();
    if (!registry.attachSerials({serial}).empty()) {
        state.SkipWithError("the simulated board did not attach");
        return;
    }
    MainController controller;
    ArrivalWatch watch;
    QCoreApplication::instance()->installEventFilter(&watch);
    MainWindow* window = controller.getMainWindow();
    controller.onDevicesListChanged({serial});
    int64_t failures = 0;
    for (auto _ : state) {
        watch.seen = false;
        window->getConnectButton()->click();
        const auto running = [&] {
            return controller.getProducer() != nullptr && controller.getProducer()->isRunning();
        };
        // The connector's thread works meanwhile; its result comes as an
        // event. The GUI thread sleeps until an event comes (the timer wakes
        // it to look at the clock): polling would take the one core from the
        // connector's thread.
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
        QTimer wake;
        wake.start(100);
        while (!running() && Clock::now() < giveUp) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        wake.stop();
        const bool up = running();
        const Clock::time_point built = Clock::now();
        if (!up || !watch.seen) {
            ++failures;
            state.SkipWithError(up ? "the connector's result was not seen arriving"
                                   : "the connection did not come up");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(built - watch.arrived).count());
        window->getConnectButton()->click();
    }
    state.counters["failed"] = static_cast<double>(failures);
    QCoreApplication::instance()->removeEventFilter(&watch);
    registry.clear();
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

BENCHMARK(BM_ConnectionBuild)
    ->Arg(1)
    ->Arg(384)
    ->UseManualTime()
    // Connecting and disconnecting the 384-channel board around each timed
    // build takes tens of seconds of processor time on one core: one build
    // per repetition, and the repetitions from the command line
    // (--benchmark_repetitions=5 for a median).
    ->Iterations(1)
    ->ReportAggregatesOnly(false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDocksYardstick)->Arg(1)->Arg(384)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of its own with the protocol files the lists load, so that no
    // message box waits for a click.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    app_setup::registerQueuedTypes();
    app_setup::setSettingsIdentity();
    app_setup::createDataFolders();
    for (const char* name : {"vhold0.yaml", "ihold0.yaml", "last.yaml"}) {
        QFile file(home.path() + "/TAVU/Protocols/" + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write("protocols:\n  voltageprotocols: []\n  currentprotocols: []\n");
        }
    }
    ModalSeam::setWarningHandler([](const QString&, const QString&) {});
    // The lists' pause after loading is a wait for the eye, not work.
    ProtocolList::setPause([](int) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
