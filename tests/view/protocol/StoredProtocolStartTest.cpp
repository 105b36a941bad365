// A stored protocol from its editor items to the acquired data: step and
// loop items of the protocol's editor are drawn by its full preview, which
// publishes the expanded segments and the status to the protocol; the
// protocol manager then programs and starts them on the simulated
// 384-channel reference amplifier, and the voltage channel the device
// streams back shows the items with their durations, repetitions, sweeps
// and rest value, on the manual clock. A protocol whose last preview failed
// its checks is not sent.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "protocol/DispatcherProtocolDeviceInfo.h"
#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolManager.h"
#include "protocol/ProtocolPaletteCodes.h"
#include "support/GuiTestEnvironment.h"
#include "support/TestDataDir.h"
#include "support/TestFolders.h"
#include "view/protocol/EpisodicProtocolWidget.h"
#include "view/protocol/FakeProtocolEditor.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolDropItemFactory.h"
#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"
#include "view/protocol/ProtocolEditor.h"
#include "view/protocol/ProtocolItemDropList.h"
#include "view/protocol/VoltageProtocolWidget.h"

#include <QDoubleSpinBox>
#include <QMimeData>
#include <QSpinBox>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using sim::SimulatedDeviceRegistry;
using tavu_test::FakeEditorFactory;
using tavu_test::FakeProtocolEditor;

namespace {

const char ReferenceSerial[] = "SIMOK_T005";
// The device threads (communication loop, parser, procedure worker) and
// the thread that takes the messages.
constexpr std::size_t StreamingThreads = 4;
// Voltage readings of the reference amplifier: 0.125 mV per code, with a
// little noise.
constexpr double MillivoltsPerCode = 0.125;
constexpr int Tolerance = 16;

// Runs of rows near one level: (level in codes, rows).
using Runs = std::vector<std::pair<int, int>>;

int code(double millivolts)
{
    return static_cast<int>(std::lround(millivolts / MillivoltsPerCode));
}

// The runs of codes, each code taken as the nearest of levels; a code near
// none of them is a run of its own.
Runs runsOf(const std::vector<int>& codes, const std::vector<int>& levels)
{
    Runs runs;
    for (int c : codes) {
        int level = c;
        for (int l : levels) {
            if (std::abs(c - l) <= Tolerance) {
                level = l;
            }
        }
        if (!runs.empty() && runs.back().first == level) {
            ++runs.back().second;
        } else {
            runs.push_back({level, 1});
        }
    }
    return runs;
}

void setDouble(ProtocolDropItemParam* param, double value)
{
    static_cast<ProtocolDropItemDoubleParam*>(param)->setValue(value);
}

} // namespace

class StoredProtocolStartTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    void init()
    {
        clock = std::make_unique<ScopedManualClock>();
        folder = std::make_unique<tavu_test::TempFolder>();
        inFolder = std::make_unique<tavu_test::ScopedWorkingFolder>(folder->path());
        const std::filesystem::path firmware
            = std::filesystem::path(TAVU_TEST_DATA_DIR).parent_path().parent_path() / "FW"
            / "Harvel_V04.bit";
        std::filesystem::create_directories("FW");
        std::filesystem::copy_file(firmware, "FW/Harvel_V04.bit");
        SimulatedDeviceRegistry& registry = SimulatedDeviceRegistry::global();
        registry.clear();
        QCOMPARE(registry.attachSerials({ReferenceSerial}), std::vector<std::string>{});
        QCOMPARE(MessageDispatcher::allocateRxDataBuffer(data), Success);
        ErrorCodes_t connected = ErrorUnknown;
        (*clock)->runDriven(
            [&] { connected = MessageDispatcher::connectDevice(ReferenceSerial, device, "FW/"); });
        QCOMPARE(connected, Success);
        QVERIFY(device != nullptr);
    }

    void cleanup()
    {
        if (device != nullptr) {
            (*clock)->runDriven([&] { QCOMPARE(device->disconnect(), Success); });
            delete device;
            device = nullptr;
        }
        MessageDispatcher::deallocateRxDataBuffer(data);
        data = nullptr;
        SimulatedDeviceRegistry::global().clear();
        inFolder.reset();
        folder.reset();
        clock.reset();
    }

    void aPreviewedProtocolPlaysItsItemsOnTheDevice()
    {
        // The rows of the connection hold 0 mV. The board hands its rows
        // over a pipe read (about 680 rows, 136 ms) at a time: wait for a
        // few reads.
        const std::vector<int> before = stream(400ms);
        QVERIFY(!before.empty());
        QVERIFY(std::abs(before.back()) <= Tolerance);

        DispatcherProtocolDeviceInfo info(device);
        FakeEditorFactory editors;
        EpisodicVoltageProtocolWidget protocol(&info, "steps", nullptr);
        FakeProtocolEditor* editor = editors.last();
        QCOMPARE(QString::fromStdString(editor->stimulusRange->unit), QString("V"));
        QCOMPARE(editor->stimulusRange->prefix, static_cast<int32_t>(PrefixMilli));

        // -70 mV for 5 ms, then A (-30 mV, +10 mV per sweep) for 10 ms and
        // B (+20 mV) for 5 ms repeated 3 times; 2 sweeps on a holding of
        // -70 mV.
        editor->holdSpinBox->setValue(-70.0);
        editor->sweepsSpinBox->setValue(2);
        const auto step = [&](double v, double dv, double t) {
            ProtocolDropItem* item
                = editor->addItem(createProtocolDropItem(1102, &info, nullptr, 0.0));
            setDouble(item->getX0Param(), v);
            setDouble(item->getXStepParam(), dv);
            setDouble(item->getT0Param(), t);
        };
        step(-70.0, 0.0, 5.0);
        step(-30.0, 10.0, 10.0);
        step(20.0, 0.0, 5.0);
        auto* loop = static_cast<ProtocolDropXRepSeqScaledItem*>(
            editor->addItem(createProtocolDropItem(1121, &info, nullptr, 0.0)));
        loop->getItemsNumParam()->setValue(2);
        loop->getRepetitionsParam()->setValue(3);
        editor->onUpdateProtocol();
        QCOMPARE(protocol.getComputedStatus(), 0);

        ProtocolManager manager(device);
        ProtocolApplicationStatus_t outcome = ProtocolNotProcessed;
        (*clock)->runDriven([&] { outcome = manager.startProtocol(&protocol); }, StreamingThreads);
        QCOMPARE(outcome, ProtocolStarted);
        QCOMPARE(protocol.getDeviceItems().size(), std::size_t(3));

        // 2 sweeps of 5 + 3 x 15 ms are 500 rows at 5 kHz (100 ms); then
        // the rest. The rows arrive a pipe read at a time.
        const std::vector<int> rows = stream(1s);
        const int hold = code(-70), a0 = code(-30), a1 = code(-20), b = code(20);
        const Runs runs = runsOf(rows, {0, hold, a0, a1, b});
        // The rows from before the start are at 0 mV.
        QVERIFY(runs.size() >= 2);
        QCOMPARE(runs[0].first, 0);
        const Runs played(runs.begin() + 1, runs.end());
        // clang-format off
        const Runs expected{
            {hold, 25}, {a0, 50}, {b, 25}, {a0, 50}, {b, 25}, {a0, 50}, {b, 25},
            {hold, 25}, {a1, 50}, {b, 25}, {a1, 50}, {b, 25}, {a1, 50}, {b, 25},
        };
        // clang-format on
        QVERIFY(played.size() > expected.size());
        QCOMPARE(Runs(played.begin(), played.begin() + expected.size()), expected);
        // Then the rest value holds to the end of the rows.
        QCOMPARE(played[expected.size()].first, hold);
        QCOMPARE(played.size(), expected.size() + 1);
    }

    // The same protocol built in the real editor by drops, stored as a
    // protocols file, loaded into a new stored protocol and started.
    void aProtocolBuiltInTheEditorPlaysAfterStoringAndReloading()
    {
        struct RealEditors {
            RealEditors() { ProtocolEditor::install(); }
            ~RealEditors() { StoredProtocolEditor::setFactory(previous); }
            StoredProtocolEditor::Factory previous = StoredProtocolEditor::setFactory(nullptr);
        } realEditors;
        DispatcherProtocolDeviceInfo info(device);
        const QString path = QString::fromStdString(folder->path()) + "/protocols.yaml";
        {
            EpisodicVoltageProtocolWidget built(&info, "steps", nullptr);
            auto* editor = dynamic_cast<ProtocolEditor*>(built.getEditor());
            QVERIFY(editor != nullptr);
            editor->getHoldSpinBox()->setValue(-70.0);
            editor->getSweepsSpinBox()->setValue(2);
            const auto drop = [&](int code) {
                const std::unique_ptr<QMimeData> mime = createPaletteMimeData(code);
                QVERIFY(editor->getItemDropList()->handleDrop(mime.get()));
            };
            const auto step = [&](double v, double dv, double t) {
                drop(PaletteCodeVStepTStep);
                ProtocolDropItem* item = editor->getProtocolItems().back();
                setDouble(item->getX0Param(), v);
                setDouble(item->getXStepParam(), dv);
                setDouble(item->getT0Param(), t);
                item->onAcceptPropertyDialog();
            };
            step(-70.0, 0.0, 5.0);
            step(-30.0, 10.0, 10.0);
            step(20.0, 0.0, 5.0);
            drop(PaletteCodeVRepSeq);
            auto* loop
                = static_cast<ProtocolDropXRepSeqScaledItem*>(editor->getProtocolItems().back());
            loop->getItemsNumParam()->setValue(2);
            loop->getRepetitionsParam()->setValue(3);
            loop->onAcceptPropertyDialog();
            QCOMPARE(built.getComputedStatus(), 0);

            YAML::Protocols file;
            file.voltageProtocols.emplace_back();
            built.getProtocol(file.voltageProtocols.back());
            QVERIFY(ProtocolFile::save(path, file));
        }

        YAML::Protocols loaded;
        QVERIFY(ProtocolFile::load(path, loaded));
        QCOMPARE(loaded.voltageProtocols.size(), std::size_t(1));
        EpisodicVoltageProtocolWidget protocol(&info, "steps", nullptr);
        protocol.setProtocol(loaded.voltageProtocols.front());
        QCOMPARE(protocol.getDropItems().size(), std::size_t(4));
        QCOMPARE(protocol.getComputedStatus(), 0);

        const std::vector<int> before = stream(400ms);
        QVERIFY(!before.empty());
        ProtocolManager manager(device);
        ProtocolApplicationStatus_t outcome = ProtocolNotProcessed;
        (*clock)->runDriven([&] { outcome = manager.startProtocol(&protocol); }, StreamingThreads);
        QCOMPARE(outcome, ProtocolStarted);
        const std::vector<int> rows = stream(1s);
        const int hold = code(-70), a0 = code(-30), a1 = code(-20), b = code(20);
        const Runs runs = runsOf(rows, {0, hold, a0, a1, b});
        QVERIFY(runs.size() >= 2);
        const Runs played(runs.begin() + 1, runs.end());
        // clang-format off
        const Runs expected{
            {hold, 25}, {a0, 50}, {b, 25}, {a0, 50}, {b, 25}, {a0, 50}, {b, 25},
            {hold, 25}, {a1, 50}, {b, 25}, {a1, 50}, {b, 25}, {a1, 50}, {b, 25},
        };
        // clang-format on
        QVERIFY(played.size() > expected.size());
        QCOMPARE(Runs(played.begin(), played.begin() + expected.size()), expected);
    }

    void aProtocolWhoseLastPreviewFailedIsNotSent()
    {
        DispatcherProtocolDeviceInfo info(device);
        FakeEditorFactory editors;
        EpisodicVoltageProtocolWidget protocol(&info, "too high", nullptr);
        FakeProtocolEditor* editor = editors.last();
        ProtocolDropItem* item = editor->addItem(createProtocolDropItem(1102, &info, nullptr, 0.0));
        setDouble(item->getT0Param(), 10.0);
        // Above the allowed maximum once the holding shifts the range.
        setDouble(item->getX0Param(), editor->stimulusRange->max - 10.0);
        editor->onHoldingChanged(Measurement_t(20.0, PrefixMilli, "V"));
        editor->onUpdateProtocol();
        QCOMPARE(protocol.getComputedStatus(), static_cast<int>(ProtocolStimulusTooHigh));

        const std::vector<int> before = stream(400ms);
        ProtocolManager manager(device);
        ProtocolApplicationStatus_t outcome = ProtocolStarted;
        (*clock)->runDriven([&] { outcome = manager.startProtocol(&protocol); }, StreamingThreads);
        QCOMPARE(outcome, ProtocolStimulusTooHigh);
        QVERIFY(protocol.getDeviceItems().empty());
        // The device goes on at 0 mV.
        for (int row : stream(400ms)) {
            QVERIFY(std::abs(row) <= Tolerance);
        }
    }

private:
    // Voltage channel 0 of every data row the device delivers while the
    // clock moves on by `time`.
    std::vector<int> stream(Clock::duration time)
    {
        uint32_t voltageChannels = 0, currentChannels = 0;
        device->getChannelsNumber(voltageChannels, currentChannels);
        const uint32_t channels = voltageChannels + currentChannels;
        std::vector<int> first;
        const Clock::time_point end = (*clock)->now() + time;
        // The device reads its board two seconds after its communication
        // thread starts, and while the clock moves for the connection that
        // thread may first run as late as the end of it; on a loaded machine
        // the clock can also pass the end before this thread has read a row
        // the board streamed meanwhile. It then reads on, up to a real-time
        // minute, until the first row comes.
        const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        (*clock)->runDriven(
            [&] {
                RxOutput_t out;
                while ((*clock)->now() < end
                    || (first.empty() && std::chrono::steady_clock::now() < realLimit)) {
                    if (device->getNextMessage(out, data) != Success
                        || out.msgTypeId != MsgTypeIdAcquisitionData) {
                        continue;
                    }
                    for (uint32_t k = 0; k + channels <= out.dataLen; k += channels) {
                        first.push_back(data[k]);
                    }
                }
            },
            StreamingThreads);
        return first;
    }

    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
    std::unique_ptr<ScopedManualClock> clock;
    std::unique_ptr<tavu_test::TempFolder> folder;
    std::unique_ptr<tavu_test::ScopedWorkingFolder> inFolder;
    int16_t* data = nullptr;
    MessageDispatcher* device = nullptr;
};

QTEST_MAIN(StoredProtocolStartTest)
#include "StoredProtocolStartTest.moc"
