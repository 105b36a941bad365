// The single-channel dock on the offscreen platform against a device that
// logs its calls: pages by the device's features, "Apply" (button and
// Return), "Set all channels", the range operations, relabelling, and rows
// built only for the channels that show.
#include "view/SingleChannelControlDockWidget.h"
#include "controllers/PanelDeviceReader.h"
#include "pipeline/DeviceFacade.h"
#include "support/GuiTestEnvironment.h"
#include "support/PanelDevice.h"
#include "view/NoWheelSpinBox.h"
#include "view/SpinBoxWithChannel.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

using tavu_test::PanelDevice;

// QSignalSpy keeps signal arguments as QVariants, and these declarations let the two vector types
// be stored in one and read back with value<>(). The macro specialises a Qt template, so it must
// stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<uint16_t>)
Q_DECLARE_METATYPE(std::vector<Measurement_t>)

namespace {

// A test uses this in steps: construct it, adjust the device and the selection, then call build().
// The dock reads the device's features while it is being built, so a feature changed later does
// not add or remove a page.
struct Dock {
    explicit Dock(int channels = 4, bool holdingVoltage = true)
    {
        device.setChannels(static_cast<uint16_t>(channels));
        if (holdingVoltage) {
            // Two ranges with different units, so that a test can switch from 500 mV to 1 V.
            // Without them the device has no holding-voltage list and the first operation gets no
            // page.
            device.holdingVoltageTuner = std::vector<RangedMeasurement_t>{
                {-500.0, 500.0, 0.5, PrefixMilli, "V"}, {-1.0, 1.0, 0.001, PrefixNone, "V"}};
        }
        device.holdingCurrentTuner
            = std::vector<RangedMeasurement_t>{{-20.0, 20.0, 0.25, PrefixNano, "A"}};
        device.liquidJunctionFeatures
            = std::vector<RangedMeasurement_t>{{-50.0, 50.0, 0.25, PrefixMilli, "V"}};
        device.voltageStimHalf
            = std::vector<RangedMeasurement_t>{{-500.0, 500.0, 0.5, PrefixMilli, "V"}};
        device.stimHalf = true;
        device.offerVcCurrentRanges({{-200.0, 200.0, 0.01, PrefixPico, "A"}});
        facade = std::make_unique<DeviceFacade>(&device, std::string());
    }
    // Rows for the channels selected at this moment are built on all pages. A selection made
    // afterwards shows only once onUpdate() is called.
    void build()
    {
        reader = std::make_unique<PanelDeviceReader>(facade.get());
        dock = std::make_unique<SingleChannelControlDockWidget>(reader.get(), nullptr);
    }
    // Replaces the whole selection in the device. The dock is not told.
    void select(std::initializer_list<int> channels)
    {
        device.setAllChannelsSelected(false);
        for (int c : channels) {
            device.setChannelSelected(static_cast<uint16_t>(c), true);
        }
    }
    // isVisibleTo() asks whether the button would show if the dock did, so this works on a dock
    // that was not shown. It also passes over buttons on pages that are not in front, which
    // matters because the text alone may match a button there. Null means that no such button is
    // on view.
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : dock->findChildren<QPushButton*>()) {
            if (b->text() == text && b->isVisibleTo(dock.get())) {
                return b;
            }
        }
        return nullptr;
    }
    // False both for a row that was not built and for one that is built but hidden. isHidden()
    // looks at the row's own state, so the dock need not be on screen.
    bool rowShown(int operation, int channel) const
    {
        SpinBoxWithChannel* row = dock->row(operation, channel);
        return row != nullptr && !row->isHidden();
    }

    // The order of these members matters. Each object is given a pointer to the one before it, and
    // members are destroyed in reverse, so the dock goes first and the device last.
    PanelDevice device;
    std::unique_ptr<DeviceFacade> facade;
    std::unique_ptr<PanelDeviceReader> reader;
    std::unique_ptr<SingleChannelControlDockWidget> dock;
};

} // namespace

// The operation numbers used throughout are the combo box entries: 0 holding voltage, 1 offset
// recalibration, 2 liquid junction, 3 stimulus half. Channels are counted from 0. The cases drive
// the dock through its slots and buttons and read the results from its rows and from spies on its
// signals.
class SingleChannelControlDockWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
        // The spies look up the argument types of the signals by name at run time, which needs
        // this registration as well as the declarations above.
        qRegisterMetaType<std::vector<uint16_t>>();
        qRegisterMetaType<std::vector<Measurement_t>>();
    }

    void theDockIsBuiltFromTheDeviceFeatures()
    {
        Dock d;
        d.select({1});
        d.build();
        QCOMPARE(d.dock->objectName(), QString("singleChannelControlsDw"));
        QCOMPARE(d.dock->windowTitle(), QString("Single channel controls"));
        QComboBox* combo = d.dock->operationComboBox();
        QCOMPARE(combo->count(), 4);
        QCOMPARE(combo->itemText(2), QString("Liquid junction compensation"));
        for (int k = 0; k < 4; ++k) {
            QVERIFY(d.dock->hasPage(k));
        }
        // Each spin box starts from the first range of its list.
        QCOMPARE(d.dock->setAllSpinBox(0)->suffix(), QString(" mV"));
        // The decimals follow from the step of the range: 0.5 needs one, 0.25 two and 0.001 three.
        QCOMPARE(d.dock->setAllSpinBox(0)->decimals(), 1);
        QCOMPARE(d.dock->row(1, 1)->spinBox->suffix(), QString(" pA"));
        // Without a channel mapping the label is the channel number counted from 1, so channel 1
        // reads "2".
        QCOMPARE(d.dock->row(0, 1)->label->text(), QString("2"));
        QVERIFY(d.rowShown(0, 1));
        QVERIFY(!d.rowShown(0, 0));
    }

    // Entry 0 stays current but has no page: nothing is shown, sent or
    // changed until another entry is chosen.
    void anOperationWithoutAPageTouchesNothing()
    {
        Dock d(4, false);
        d.device.stimHalf = false;
        d.select({0, 2});
        d.build();
        // Whether an entry can be chosen is a flag on its model item. Entries 0 and 3 lose it
        // because this device has neither a holding-voltage list nor the stimulus half.
        auto* model = qobject_cast<QStandardItemModel*>(d.dock->operationComboBox()->model());
        QVERIFY(!(model->item(0)->flags() & Qt::ItemIsEnabled));
        QVERIFY(!(model->item(3)->flags() & Qt::ItemIsEnabled));
        QVERIFY(model->item(2)->flags() & Qt::ItemIsEnabled);
        QCOMPARE(d.dock->operationComboBox()->currentIndex(), 0);
        QVERIFY(!d.dock->hasPage(0));
        QSignalSpy holds(d.dock.get(), &SingleChannelControlDockWidget::sigAppliedHoldValues);
        // An update must cope with a current operation that has no page and therefore no rows.
        d.dock->onUpdate();
        QVERIFY(d.button("Apply") != nullptr);
        d.button("Apply")->click();
        QCOMPARE(holds.count(), 0);
        // "Apply" is on view whatever the operation, while "Set all channels" belongs to a page
        // and is missing when there is none.
        QVERIFY(d.button("Set all channels") == nullptr);

        d.dock->operationComboBox()->setCurrentIndex(2);
        QVERIFY(d.rowShown(2, 0) && d.rowShown(2, 2) && !d.rowShown(2, 1));
    }

    void applySendsTheSelectedRowsOfTheCurrentOperation()
    {
        Dock d;
        d.select({});
        d.build();
        QSignalSpy holds(d.dock.get(), &SingleChannelControlDockWidget::sigAppliedHoldValues);
        // With no channel selected the signal is still sent, carrying two empty lists.
        d.button("Apply")->click();
        QCOMPARE(holds.count(), 1);
        QVERIFY(holds[0][0].value<std::vector<uint16_t>>().empty());
        QVERIFY(holds[0][1].value<std::vector<Measurement_t>>().empty());

        // Before any range operation: no prefix and no unit.
        d.select({1, 3});
        // Builds the rows of channels 1 and 3. Without it row(0, 3) would be null on the next
        // line.
        d.dock->onUpdate();
        d.dock->row(0, 3)->spinBox->setValue(-70.0);
        d.button("Apply")->click();
        // holds[1] is the second "Apply" of this test. The two lists run in parallel, so values[1]
        // belongs to channel 3, the second of {1, 3}.
        auto values = holds[1][1].value<std::vector<Measurement_t>>();
        QCOMPARE(holds[1][0].value<std::vector<uint16_t>>(), (std::vector<uint16_t>{1, 3}));
        QCOMPARE(values.size(), std::size_t(2));
        QCOMPARE(values[1].value, -70.0);
        QCOMPARE(values[1].prefix, int32_t(PrefixNone));
        QCOMPARE(values[1].unit, std::string());

        // After the voltage-clamp voltage range: its prefix and unit; each
        // operation has its own signal.
        d.dock->onVcVoltageRangeSelected(0);
        using Signal = void (SingleChannelControlDockWidget::*)(
            std::vector<uint16_t>, std::vector<Measurement_t>);
        // The four signals share one signature, so they fit in an array indexed by operation
        // number.
        const Signal operationSignals[] = {&SingleChannelControlDockWidget::sigAppliedHoldValues,
            &SingleChannelControlDockWidget::sigAppliedOffsetRecalibration,
            &SingleChannelControlDockWidget::sigLiquidJunctionValues,
            &SingleChannelControlDockWidget::sigAppliedStimHalfValues};
        for (int k = 0; k < 4; ++k) {
            d.dock->operationComboBox()->setCurrentIndex(k);
            // Made after the switch of operation and anew for each pass, so it counts just this
            // one "Apply".
            QSignalSpy spy(d.dock.get(), operationSignals[k]);
            d.button("Apply")->click();
            QCOMPARE(spy.count(), 1);
            // Operation 1 works in current, so the voltage range does not give its unit.
            if (k != 1) {
                QCOMPARE(spy[0][1].value<std::vector<Measurement_t>>()[0].unit, std::string("V"));
                QCOMPARE(
                    spy[0][1].value<std::vector<Measurement_t>>()[0].prefix, int32_t(PrefixMilli));
            }
        }
    }

    void returnInARowApplies()
    {
        Dock d;
        d.select({2});
        d.build();
        d.dock->show();
        QSignalSpy holds(d.dock.get(), &SingleChannelControlDockWidget::sigAppliedHoldValues);
        // Return and the keypad's Enter are different key codes, and both must apply. The key goes
        // to the row's spin box and not to the button.
        QTest::keyClick(d.dock->row(0, 2)->spinBox, Qt::Key_Return);
        QCOMPARE(holds.count(), 1);
        QCOMPARE(holds[0][0].value<std::vector<uint16_t>>(), (std::vector<uint16_t>{2}));
        QTest::keyClick(d.dock->row(0, 2)->spinBox, Qt::Key_Enter);
        QCOMPARE(holds.count(), 2);
    }

    void setAllChangesOnlyTheSelectedRowsAndSendsNothing()
    {
        Dock d;
        d.select({0, 2});
        d.build();
        // Channels 1 and 3 are not selected and have no rows yet. The dock keeps their values all
        // the same, and they must come through "Set all channels" unchanged.
        d.dock->setRowValue(0, 1, 10.0);
        d.dock->setRowValue(0, 3, 20.0);
        QSignalSpy holds(d.dock.get(), &SingleChannelControlDockWidget::sigAppliedHoldValues);
        // Setting this box changes no row by itself. The click copies its value into the rows of
        // channels 0 and 2.
        d.dock->setAllSpinBox(0)->setValue(-40.0);
        d.button("Set all channels")->click();
        QCOMPARE(holds.count(), 0);
        const double expected[] = {-40.0, 10.0, -40.0, 20.0};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(d.dock->rowValue(0, i), expected[i]);
        }
    }

    void theRangesGiveTheLimitsDecimalsAndUnits()
    {
        Dock d;
        d.select({0});
        d.build();
        // The number is kept and clamped, not converted: 300 mV becomes 1.0 V and not 0.3 V.
        // Channel 3 is not selected, yet its stored -400 is clamped to -1.0 as well.
        d.dock->setRowValue(0, 0, 300.0);
        d.dock->setRowValue(0, 3, -400.0);
        // The second holding range: -1 to 1 V, three decimals; values clamp.
        d.dock->onVcVoltageRangeSelected(1);
        // The suffix is a blank, the prefix and the unit. With no prefix a blank takes its place,
        // hence two blanks before the V where millivolts give " mV".
        QCOMPARE(d.dock->row(0, 0)->spinBox->suffix(), QString("  V"));
        QCOMPARE(d.dock->row(0, 0)->spinBox->decimals(), 3);
        QCOMPARE(d.dock->rowValue(0, 0), 1.0);
        QCOMPARE(d.dock->rowValue(0, 3), -1.0);
        // The device's own stimulus-half list has no range at index 1, so this V can only come
        // from the holding ranges.
        QCOMPARE(d.dock->setAllSpinBox(3)->suffix(), QString("  V"));
        // No liquid-junction range at index 1: that page keeps its own.
        QCOMPARE(d.dock->setAllSpinBox(2)->suffix(), QString(" mV"));

        // Current clamp: the holding and stimulus-half pages follow the
        // holding-current range.
        d.dock->onCcCurrentRangeSelected(0);
        for (int k : {0, 3}) {
            QCOMPARE(d.dock->setAllSpinBox(k)->suffix(), QString(" nA"));
            QCOMPARE(d.dock->setAllSpinBox(k)->maximum(), 20.0);
            QCOMPARE(d.dock->setAllSpinBox(k)->decimals(), 2);
        }
        // A list the device cannot give: the stimulus-half page keeps the
        // holding range with a blank for a unit.
        d.device.holdingCurrentTuner.reset();
        d.dock->onCcCurrentRangeSelected(0);
        QCOMPARE(d.dock->setAllSpinBox(0)->suffix(), QString(" nA"));
        QCOMPARE(d.dock->setAllSpinBox(3)->suffix(), QString(" "));
        QCOMPARE(d.dock->setAllSpinBox(3)->maximum(), 20.0);
    }

    void newNamesRelabelAndHideTheRows()
    {
        Dock d;
        d.select({0, 1});
        d.build();
        // Removes itself and the file in it at the end of the test.
        QTemporaryDir folder;
        QFile file(folder.path() + "/m.yaml");
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 4; ++i) {
            // Both %1 markers are replaced by the one arg() call, which gives channel 2 the index
            // 2 and the name N2.
            file.write(QString("- {index: %1, name: \"N%1\", x: 0, y: 0, visible: true}\n")
                           .arg(i)
                           .toUtf8());
        }
        // Writes out what is still buffered. The mapping is read from disk through another handle
        // next.
        file.close();
        QVERIFY(d.facade->loadChannelMapping(file.fileName().toStdString()));
        // Loading the mapping changes the facade, and this call makes the dock take over the new
        // names. It leaves all rows hidden, even those of selected channels, until the next
        // onUpdate().
        d.dock->reloadChannelNames();
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 4; ++i) {
                QVERIFY(!d.rowShown(k, i));
            }
        }
        QCOMPARE(d.dock->row(0, 1)->label->text(), QString("N1"));
        d.dock->onUpdate();
        QVERIFY(d.rowShown(0, 0) && d.rowShown(0, 1));
        // A row built later takes the new name too.
        d.select({3});
        d.dock->onUpdate();
        QCOMPARE(d.dock->row(0, 3)->label->text(), QString("N3"));
    }

    // With 384 channels the rows of unselected channels are not built, and
    // values set into them are kept for when they show.
    void rowsAreBuiltOnlyWhenTheyShow()
    {
        Dock d(384);
        d.select({5});
        d.build();
        // One row for channel 5 on each of the four pages, and four more that stand for no
        // channel. Building a row for each channel would give 4 x 384 = 1536 rows.
        QCOMPARE(d.dock->findChildren<SpinBoxWithChannel*>().size(), 4 + 4);
        d.dock->setRowValue(0, 300, 123.5);
        // Outside the holding range of -500 to 500 mV, so the row shows 500.0 once it is built.
        d.dock->setRowValue(0, 301, 9999.0);
        d.select({300, 301});
        d.dock->onUpdate();
        QCOMPARE(d.dock->row(0, 300)->spinBox->value(), 123.5);
        QCOMPARE(d.dock->row(0, 301)->spinBox->value(), 500.0);
        QVERIFY(!d.rowShown(0, 5));
        // onUpdate() builds rows for the current operation only, so channel 300 still has none on
        // page 1, although build() filled all the pages.
        QVERIFY(d.dock->row(1, 300) == nullptr);
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(SingleChannelControlDockWidgetTest)
#include "SingleChannelControlDockWidgetTest.moc"
