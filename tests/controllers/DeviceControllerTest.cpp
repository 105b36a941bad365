// The device controller against a call-logging device: each choice of the
// dock (and each protocol-list request) becomes one device call with the
// index narrowed and apply set, and is re-emitted; the modality switch
// re-emits the range indexes of the new modality; the enabling rules for
// recordings and running protocols as a table of call sequences; the dock
// built from the device's lists and removed from the window with the
// controller.
#include "controllers/DeviceController.h"
#include "controllers/DeviceMetaTypes.h"
#include "pipeline/DeviceFacade.h"
#include "support/CallLoggingDevice.h"
#include "support/GuiTestEnvironment.h"
#include "view/DeviceControlDockWidget.h"
#include "view/MainWindow.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <functional>
#include <memory>

using tavu_test::CallLoggingDevice;

// A protocol list as the device controller sees it: the three requests.
class StandInProtocolList : public QObject {
    Q_OBJECT

signals:
    // The controller gets these objects through connectProtocolLists, so the names and the int
    // argument have to match what it connects to. moc supplies the bodies, and a case emits them
    // directly.
    void requestCurrentRange(int idx);
    void requestVoltageRange(int idx);
    void requestSamplingRate(int idx);
};

namespace {

// Entry i reaches from -100(i + 1) to 100(i + 1), so the second of two is -200 to 200 and no two
// entries are alike. A count of 0 gives an empty list.
std::vector<RangedMeasurement_t> ranges(std::size_t count, const char* unit)
{
    std::vector<RangedMeasurement_t> all;
    for (std::size_t i = 0; i < count; ++i) {
        all.push_back({-100.0 * (i + 1), 100.0 * (i + 1), 0.1, PrefixMilli, unit});
    }
    return all;
}

std::vector<Measurement_t> values(std::size_t count, const char* unit)
{
    std::vector<Measurement_t> all;
    for (std::size_t i = 0; i < count; ++i) {
        all.push_back({1.25 * (i + 1), PrefixKilo, unit});
    }
    return all;
}

// How many entries each list of the device holds.
struct ListSizes {
    // Two entries are the fewest that leave a choice. A list with one entry is built with its
    // group disabled, which the table of locked controls makes use of.
    std::size_t vcCurrent = 2, vcVoltage = 2, ccCurrent = 2, ccVoltage = 2, filters = 2, rates = 2;
};

// Has to run before the controller is made, since the dock is built from these lists. The custom
// settings and the modalities are the same for all sizes.
void offer(CallLoggingDevice& device, const ListSizes& sizes)
{
    device.setChannels(4);
    // The positions in this list are the indexes of setClampingModalityByIndex: 0, 1 and 2 in this
    // order, which the modality cases expect.
    device.offerClampingModalities({VoltageClamp, ZeroCurrentClamp, CurrentClamp});
    device.offerVcCurrentRanges(ranges(sizes.vcCurrent, "A"));
    device.offerVcVoltageRanges(ranges(sizes.vcVoltage, "V"));
    device.offerCcCurrentRanges(ranges(sizes.ccCurrent, "A"));
    device.offerCcVoltageRanges(ranges(sizes.ccVoltage, "V"));
    device.offerVcVoltageFilters(values(sizes.filters, "Hz"));
    device.offerCcCurrentFilters(values(sizes.filters, "Hz"));
    device.offerSamplingRates(values(sizes.rates, "Hz"));
    // Becomes the maximum of the ratio's spin box.
    device.setMaxDownsamplingRatio(10);
    // The second option has three values, so the choice (1, 2) made in the cases is its last one,
    // "C". An option with two values would not allow it.
    device.offerCustomOptions({"Gain", "Mode"}, {{"Low", "High"}, {"A", "B", "C"}});
    device.offerCustomDoubles({"Offset"}, {{-10.0, 10.0, 0.5, PrefixMilli, "V"}}, {0.0});
}

// A connection's device controller with its device, facade and window.
struct Connection {
    // The facade wraps the device and the controller gets the facade, so the three are set up in
    // that order. The signals are connected after construction, which leaves anything emitted
    // while the dock is built out of the record.
    explicit Connection(const ListSizes& sizes = ListSizes())
    {
        offer(device, sizes);
        facade = std::make_unique<DeviceFacade>(&device, std::string());
        controller = std::make_unique<DeviceController>(facade.get(), &window);
        using C = DeviceController;
        const auto index = [this](const char* name) {
            // Writes one line per signal into a shared list, so the order between different
            // signals is recorded too. The lambda keeps this and a pointer to the name: the object
            // must stay where it is, and the names have to be string literals.
            return [this, name](int idx) { emitted << QString("%1(%2)").arg(name).arg(idx); };
        };
        QObject::connect(controller.get(), &C::sigVcCurrentRangeSelected, index("vcCurrent"));
        QObject::connect(controller.get(), &C::sigVcVoltageRangeSelected, index("vcVoltage"));
        QObject::connect(controller.get(), &C::sigCcCurrentRangeSelected, index("ccCurrent"));
        QObject::connect(controller.get(), &C::sigCcVoltageRangeSelected, index("ccVoltage"));
        QObject::connect(controller.get(), &C::sigVcVoltageFilterSelected, index("vcFilter"));
        QObject::connect(controller.get(), &C::sigCcCurrentFilterSelected, index("ccFilter"));
        QObject::connect(controller.get(), &C::sigSamplingRateSelected, index("rate"));
        QObject::connect(controller.get(), &C::sigDownsamplingRatioSelected, index("ratio"));
        QObject::connect(controller.get(), &C::sigClampingModalitySelected,
            [this](ClampingModality_t mode) { emitted << QString("modality(%1)").arg(mode); });
        // Drops the calls made while facade and controller were set up, so a case compares just
        // what it caused itself.
        device.clearCalls();
    }

    DeviceControlDockWidget* dock() const { return controller->getDockWidget(); }
    // Looks the group up by object name and gives null for a list that got no group, so a caller
    // has to name one the device's lists produce.
    QGroupBox* group(const char* name) const { return dock()->findChild<QGroupBox*>(name); }
    // The device calls so far, as "operation(arguments)".
    QStringList calls() const
    {
        // Joins the operation and its arguments into a text such as "setVcCurrentRange(1, true)".
        // Comparing whole lists then checks number, order and arguments of the calls together.
        QStringList lines;
        for (const CallLoggingDevice::Call& call : device.calls()) {
            QStringList arguments;
            for (const std::string& argument : call.arguments) {
                arguments << QString::fromStdString(argument);
            }
            lines << QString::fromStdString(call.operation) + "(" + arguments.join(", ") + ")";
        }
        return lines;
    }

    // Destruction runs from the bottom up: the controller goes before the facade and the window,
    // and the device goes last. Each of them is still there for those that point to it.
    CallLoggingDevice device;
    MainWindow window;
    std::unique_ptr<DeviceFacade> facade;
    std::unique_ptr<DeviceController> controller;
    QStringList emitted;
};

} // namespace

// The cases act as the user, through dock signals, or as other parts of the program, through the
// public slots. They then compare two records of the Connection: the calls logged by the device
// and the values the controller emitted again. The table cases get their rows from a function of
// the same name ending in _data, which QtTest runs first.
class DeviceControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    // Every dock signal, and the public slot of the same setting: the
    // device call (index narrowed to 16 bits, apply true) and the
    // re-emitted value.
    void eachChoiceIsAppliedAndReEmitted()
    {
        using Dock = DeviceControlDockWidget;
        using C = DeviceController;
        // The two functions reach the same setting by different ways, and one pair of expectations
        // serves both. A setting whose two ways differed would fail in one of them.
        struct Row {
            const char* name;
            std::function<void(Dock*)> fromDock;
            std::function<void(C*)> fromSlot;
            QStringList calls;
            QStringList emitted;
        };
        // The dock's signals carry an int and the device takes a 16-bit index: 65537 modulo 65536
        // is 1. The expected signal also says 1, so the value emitted again is the narrowed one.
        const int wide = 65536 + 1; // narrows to 1
        // clang-format off
        const std::vector<Row> rows{
            {"vc current range",
                [=](Dock* d) { emit d->sigVcCurrentRangeSelected(wide); },
                [](C* c) { c->onVcCurrentRangeSelected(1); },
                {"setVcCurrentRange(1, true)"}, {"vcCurrent(1)"}},
            {"vc voltage range",
                [=](Dock* d) { emit d->sigVcVoltageRangeSelected(wide); },
                [](C* c) { c->onVcVoltageRangeSelected(1); },
                {"setVcVoltageRange(1, true)"}, {"vcVoltage(1)"}},
            {"cc current range",
                [=](Dock* d) { emit d->sigCcCurrentRangeSelected(wide); },
                [](C* c) { c->onCcCurrentRangeSelected(1); },
                {"setCcCurrentRange(1, true)"}, {"ccCurrent(1)"}},
            {"cc voltage range",
                [=](Dock* d) { emit d->sigCcVoltageRangeSelected(wide); },
                [](C* c) { c->onCcVoltageRangeSelected(1); },
                {"setCcVoltageRange(1, true)"}, {"ccVoltage(1)"}},
            {"vc filter",
                [=](Dock* d) { emit d->sigVcVoltageFilterSelected(wide); },
                [](C* c) { c->onVcVoltageFilterSelected(1); },
                {"setVcVoltageFilter(1, true)"}, {"vcFilter(1)"}},
            {"cc filter",
                [=](Dock* d) { emit d->sigCcCurrentFilterSelected(wide); },
                [](C* c) { c->onCcCurrentFilterSelected(1); },
                {"setCcCurrentFilter(1, true)"}, {"ccFilter(1)"}},
            {"sampling rate",
                [=](Dock* d) { emit d->sigSamplingRateSelected(wide); },
                [](C* c) { c->onSamplingRateSelected(1); },
                {"setSamplingRate(1, true)"}, {"rate(1)"}},
            {"refused range, re-emitted all the same",
                [](Dock* d) { emit d->sigVcCurrentRangeSelected(7); },
                [](C* c) { c->onVcCurrentRangeSelected(7); },
                {"setVcCurrentRange(7, true)"}, {"vcCurrent(7)"}},
            {"custom option",
                [](Dock* d) { emit d->sigCustomOptionSelected(1, 2); },
                [](C* c) { c->onCustomOptionSelected(1, 2); },
                {"setCustomOption(1, 2, true)"}, {}},
            {"custom value",
                [](Dock* d) { emit d->sigCustomDoubleChanged(0, -2.5); },
                [](C* c) { c->onCustomDoubleChanged(0, -2.5); },
                {"setCustomDouble(0, -2.5, true)"}, {}},
        };
        // clang-format on
        for (const Row& row : rows) {
            for (bool viaSlot : {false, true}) {
                // A fresh connection for each way, so neither calls nor settings carry over from
                // the row before.
                Connection connection;
                if (viaSlot) {
                    row.fromSlot(connection.controller.get());
                } else {
                    row.fromDock(connection.dock());
                }
                // QVERIFY2 is used in place of QCOMPARE to print the row's name with the calls
                // found, as the rows of this table are not QtTest data rows.
                QVERIFY2(connection.calls() == row.calls,
                    qPrintable(QString(row.name) + ": " + connection.calls().join("; ")));
                QVERIFY2(connection.emitted == row.emitted,
                    qPrintable(QString(row.name) + ": " + connection.emitted.join("; ")));
            }
        }

        // The ratio is applied and re-emitted as the ratio itself.
        Connection connection;
        // The number is a ratio and not an index into a list. It is read back from the device
        // below and not from the call log.
        emit connection.dock()->sigDownsamplingRatioSelected(4);
        uint32_t ratio = 0;
        connection.device.getDownsamplingRatio(ratio);
        QCOMPARE(ratio, 4u);
        QCOMPARE(connection.emitted, QStringList{"ratio(4)"});

        // A click on the button already checked applies it again.
        QRadioButton* first
            = connection.group("samplingRateGroup")->findChildren<QRadioButton*>().front();
        // Clears the calls left by the ratio change above, so the two clicks stand alone in the
        // log.
        connection.device.clearCalls();
        first->click();
        // A checked radio button in an exclusive group stays checked when clicked, so toggled is
        // not emitted but clicked is. Both calls are expected, which a dock listening to toggled
        // alone could not produce.
        first->click();
        QCOMPARE(connection.calls(),
            (QStringList{"setSamplingRate(0, true)", "setSamplingRate(0, true)"}));
    }

    // The modality is switched with a running protocol stopped first, then
    // the range indexes of the new modality are read and re-emitted, then
    // the modality.
    void theModalitySwitchReEmitsTheRangesOfTheNewModality_data()
    {
        // The mode travels as an int and is cast back in the test, which avoids a metatype for the
        // enum. The column names have to match the names given to QFETCH.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("voltage clamp")
            << int(VoltageClamp) << QStringList{"setClampingModalityByIndex(0, true, true)"}
            << QStringList{"vcCurrent(1)", "vcVoltage(0)", "modality(0)"};
        // Zero-current clamp has no ranges of its own: it uses those of current clamp, and the
        // modality emitted last is the one thing that differs from the row below.
        QTest::newRow("zero-current clamp: the current-clamp ranges")
            << int(ZeroCurrentClamp) << QStringList{"setClampingModalityByIndex(1, true, true)"}
            << QStringList{"ccCurrent(0)", "ccVoltage(1)", "modality(1)"};
        QTest::newRow("current clamp")
            << int(CurrentClamp) << QStringList{"setClampingModalityByIndex(2, true, true)"}
            << QStringList{"ccCurrent(0)", "ccVoltage(1)", "modality(2)"};
    }
    void theModalitySwitchReEmitsTheRangesOfTheNewModality()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, emitted);
        for (bool viaSlot : {false, true}) {
            Connection connection;
            // Start in a modality other than the one chosen, so that the
            // switch is sent.
            connection.device.offerClampingModalities(
                {VoltageClamp, ZeroCurrentClamp, CurrentClamp}, mode == VoltageClamp ? 2 : 0);
            // The selected indexes are made to differ: 1 for the current and 0 for the voltage in
            // voltage clamp, the reverse in current clamp. Swapped lists would show at once. They
            // change after the dock was built, so the right values come only from asking the
            // device at the switch.
            connection.device.offerVcCurrentRanges(ranges(2, "A"), 1);
            connection.device.offerCcVoltageRanges(ranges(2, "V"), 1);
            // The cast is sound because the column was filled from the same enum.
            const auto modality = static_cast<ClampingModality_t>(mode);
            if (viaSlot) {
                connection.controller->onClampingModalitySelected(modality);
            } else {
                emit connection.dock()->sigClampingModalitySelected(modality);
            }
            QCOMPARE(connection.calls(), calls);
            // The order counts here: both ranges come before the modality, so a listener that acts
            // on the modality already has the ranges that belong to it.
            QCOMPARE(connection.emitted, emitted);
        }
    }

    // Which groups are enabled after a sequence of setRecording and
    // setProtocolRunning calls, for list sizes of one and two entries.
    void recordingsAndProtocolsLockTheirControls_data()
    {
        // One number sets the size of the four range lists and of the rates. It is 1 or 2, without
        // or with something to choose from.
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("sequence");
        // vcCurrent, vcVoltage, ccCurrent, ccVoltage, rates, ratio box
        QTest::addColumn<QString>("enabled");
        // clang-format off
        QTest::newRow("built, two entries")         << 2 << QStringList{}                              << "111111";
        // As built, a list with a single entry leaves nothing to choose and its group is disabled.
        // The ratio box does not depend on a list, so the last digit stays 1.
        QTest::newRow("built, one entry")           << 1 << QStringList{}                              << "000001";
        QTest::newRow("recording")                  << 2 << QStringList{"rec"}                         << "000000";
        QTest::newRow("recording ended")            << 2 << QStringList{"rec", "REC"}                  << "111111";
        QTest::newRow("one entry, recording")       << 1 << QStringList{"rec"}                         << "000000";
        // Once a flag has been set or cleared, the states are worked out anew: the vc voltage and
        // cc current groups are enabled with one entry too, while the other three need a second.
        // Hence 011001 and not the 000001 from before.
        QTest::newRow("one entry, recording ended") << 1 << QStringList{"rec", "REC"}                  << "011001";
        // Clearing a flag that was not set gives the same result as ending a recording, so the
        // states are worked out even when the flag does not change.
        QTest::newRow("one entry, not recording")   << 1 << QStringList{"REC"}                         << "011001";
        QTest::newRow("one entry, protocol ended")  << 1 << QStringList{"PRO"}                         << "011001";
        // A running protocol locks the vc voltage and cc current ranges, digits two and three, and
        // leaves the remaining four controls free.
        QTest::newRow("protocol running")           << 2 << QStringList{"pro"}                         << "100111";
        // The two flags are kept apart. Ending the recording lifts its lock but not the
        // protocol's, so the result is that of a protocol alone.
        QTest::newRow("protocol in a recording")    << 2 << QStringList{"rec", "pro", "REC"}           << "100111";
        QTest::newRow("then the protocol ends")     << 2 << QStringList{"rec", "pro", "REC", "PRO"}    << "111111";
        // The reverse order: the recording still runs, and the end of the protocol must not free
        // anything.
        QTest::newRow("protocol ends in recording") << 2 << QStringList{"rec", "pro", "PRO"}           << "000000";
        // clang-format on
    }
    void recordingsAndProtocolsLockTheirControls()
    {
        QFETCH(int, entries);
        QFETCH(QStringList, sequence);
        QFETCH(QString, enabled);
        ListSizes sizes;
        // The filters keep their two entries, because their groups are expected to be enabled in
        // each row and are not part of the table.
        sizes.vcCurrent = sizes.vcVoltage = sizes.ccCurrent = sizes.ccVoltage = sizes.rates
            = static_cast<std::size_t>(entries);
        Connection connection(sizes);
        for (const QString& step : sequence) {
            // Lower case sets the flag, upper case clears it.
            if (step.compare("rec", Qt::CaseInsensitive) == 0) {
                // The comparison above ignores case and this one does not, so "rec" passes true
                // and "REC" passes false. The protocol steps work the same way, and any step other
                // than these ends up there.
                connection.controller->setRecording(step == "rec");
            } else {
                connection.controller->setProtocolRunning(step == "pro");
            }
        }
        // Builds six digits in the order of the table's column. The names in the loop must keep
        // that order, with the spin box last.
        QString states;
        for (const char* name : {"vcCurrentRangeGroup", "vcVoltageRangeGroup",
                 "ccCurrentRangeGroup", "ccVoltageRangeGroup", "samplingRateGroup"}) {
            states += connection.group(name)->isEnabled() ? '1' : '0';
        }
        states += connection.dock()->findChild<QSpinBox*>()->isEnabled() ? '1' : '0';
        QCOMPARE(states, enabled);
        // Filters, modality and custom options are never locked.
        for (const char* name :
            {"vcVoltageFilterGroup", "ccCurrentFilterGroup", "clampingModalityGroup"}) {
            QVERIFY2(connection.group(name)->isEnabled(), name);
        }
        // The lock is on the spin box and not on its group: with a recording the box is disabled
        // while the group around it remains enabled.
        QVERIFY(connection.group("downsamplingGroup")->isEnabled());
    }

    // The protocol lists' requests select the ranges of their own modality
    // and the rate, as a click in the dock would, and only for a device that
    // runs protocols.
    void protocolListRequestsActLikeTheDock()
    {
        {
            Connection connection;
            StandInProtocolList current, voltage;
            // For a device that runs no protocols the function returns false and connects nothing,
            // so the request emitted next must leave the log empty.
            QVERIFY(!connection.controller->connectProtocolLists(&current, &voltage));
            emit current.requestCurrentRange(1);
            QCOMPARE(connection.calls(), QStringList());
        }
        Connection connection;
        // Set before the lists are connected, because the device is asked at that moment.
        connection.device.setRunsProtocols(true);
        StandInProtocolList current, voltage;
        // The first argument is the current clamp list and the second the voltage clamp one. Both
        // have the same signals, so the position alone decides whether requestCurrentRange becomes
        // a Cc or a Vc call.
        QVERIFY(connection.controller->connectProtocolLists(&current, &voltage));
        emit current.requestCurrentRange(1);
        emit current.requestVoltageRange(0);
        emit current.requestSamplingRate(1);
        emit voltage.requestCurrentRange(0);
        emit voltage.requestVoltageRange(1);
        emit voltage.requestSamplingRate(0);
        // The six requests use indexes 0 and 1 in turn between the lists, so a request that went
        // to the other modality would show up as a different line. The rate is common to both and
        // reaches the same operation from either list.
        QCOMPARE(connection.calls(),
            (QStringList{"setCcCurrentRange(1, true)", "setCcVoltageRange(0, true)",
                "setSamplingRate(1, true)", "setVcCurrentRange(0, true)",
                "setVcVoltageRange(1, true)", "setSamplingRate(0, true)"}));
        QCOMPARE(connection.emitted,
            (QStringList{"ccCurrent(1)", "ccVoltage(0)", "rate(1)", "vcCurrent(0)", "vcVoltage(1)",
                "rate(0)"}));
    }

    // The dock shows what the device offers and goes with the controller.
    void theDockIsBuiltFromTheDeviceAndLeavesWithTheController()
    {
        Connection connection;
        QCOMPARE(connection.window.getDeviceControlDockWidget(),
            static_cast<QDockWidget*>(connection.dock()));
        // One radio button for each of the two ranges offered.
        QCOMPARE(connection.group("vcCurrentRangeGroup")->findChildren<QRadioButton*>().size(), 2);
        QCOMPARE(connection.dock()->findChild<QSpinBox*>()->maximum(), 10);

        // A device with no modality, filter or custom setting: no such group.
        CallLoggingDevice bare;
        bare.setChannels(1);
        // The one list offered. The downsampling group is still expected below, since it does not
        // come from a list.
        bare.offerVcCurrentRanges(ranges(3, "A"));
        DeviceFacade facade(&bare, std::string());
        MainWindow window;
        {
            // The block ends the controller's life before the window's, so the window can be asked
            // afterwards whether the dock is gone.
            DeviceController controller(&facade, &window);
            QStringList titles;
            for (QGroupBox* group : controller.getDockWidget()->findChildren<QGroupBox*>()) {
                titles << group->title();
            }
            QCOMPARE(titles, (QStringList{"Current Ranges", "Downsampling Ratio"}));
        }
        // After the controller is destroyed the window must report null. A pointer left behind
        // would refer to a deleted dock.
        QCOMPARE(window.getDeviceControlDockWidget(), static_cast<QDockWidget*>(nullptr));
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// Makes the QApplication that the widgets need before it creates the test object. The moc file
// follows because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(DeviceControllerTest)
#include "DeviceControllerTest.moc"
