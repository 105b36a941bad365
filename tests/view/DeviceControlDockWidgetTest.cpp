// The device-controls dock and the option-group builder it is made with:
// groups, titles and labels from the option lists, the first entry checked
// and single-entry groups disabled, the downsampling ratio with the final
// sampling rate, what emitSelections emits in which order, refreshFromDevice
// checking the device's entries without emitting, clicks and edits, custom
// values with their decimals and bad ranges, and the enable setters.
#include "view/DeviceControlDockWidget.h"
#include "support/OptionTable.h"
#include "view/OptionGroupBuilder.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <limits>

using tavu_test::OptionTable;

// The modality column of the emitSelections test is stored in a QVariant, which accepts this enum
// only once it is declared as a metatype.
Q_DECLARE_METATYPE(ClampingModality_t)

namespace {

// Every signal of the dock, in emission order, as "name(arguments)".
class EmissionLog {
public:
    // Build the log after the dock: it hears nothing that was emitted before it connected. The
    // slots run directly inside the emission, so the order of the lines is the order of the
    // signals.
    explicit EmissionLog(DeviceControlDockWidget& dock)
    {
        using D = DeviceControlDockWidget;
        // Makes a slot for the signals that carry one int. The name is kept as a pointer, which is
        // enough because the callers pass string literals; index("rate") called with 1 appends
        // "rate(1)".
        const auto index = [this](const char* name) {
            return [this, name](int idx) { lines << QString("%1(%2)").arg(name).arg(idx); };
        };
        QObject::connect(&dock, &D::sigVcCurrentRangeSelected, &context, index("vcCurrent"));
        QObject::connect(&dock, &D::sigVcVoltageRangeSelected, &context, index("vcVoltage"));
        QObject::connect(&dock, &D::sigCcCurrentRangeSelected, &context, index("ccCurrent"));
        QObject::connect(&dock, &D::sigCcVoltageRangeSelected, &context, index("ccVoltage"));
        QObject::connect(&dock, &D::sigVcVoltageFilterSelected, &context, index("vcFilter"));
        QObject::connect(&dock, &D::sigCcCurrentFilterSelected, &context, index("ccFilter"));
        QObject::connect(&dock, &D::sigSamplingRateSelected, &context, index("rate"));
        QObject::connect(&dock, &D::sigDownsamplingRatioSelected, &context, index("ratio"));
        // The enum goes into the text as its number, so the log shows the modality's value and not
        // the position of its button: CurrentClamp reads "modality(2)".
        QObject::connect(&dock, &D::sigClampingModalitySelected, &context,
            [this](ClampingModality_t mode) { lines << QString("modality(%1)").arg(mode); });
        QObject::connect(
            &dock, &D::sigCustomOptionSelected, &context, [this](uint option, int idx) {
                lines << QString("option(%1,%2)").arg(option).arg(idx);
            });
        QObject::connect(&dock, &D::sigCustomDoubleChanged, &context,
            [this](uint value, double v) { lines << QString("double(%1,%2)").arg(value).arg(v); });
    }
    // Tests compare the whole list, so an extra, missing or reordered emission fails as surely as
    // a wrong argument.
    QStringList lines;

private:
    // The receiver of every connection: when it is destroyed, Qt drops them. As it is declared
    // after lines, it goes first, and no slot can append to a list that is already gone.
    QObject context;
};

// Searches the whole widget tree, not just direct children. The order follows the children lists,
// and the test of the titles relies on it to check the order in which the groups were built.
QList<QGroupBox*> groups(const QWidget& dock)
{
    return dock.findChildren<QGroupBox*>();
}

// Titles may repeat: "Current Ranges" appears once for voltage clamp and once for current clamp.
// That is why the range groups are looked up by object name instead.
QStringList titles(const QWidget& dock)
{
    QStringList all;
    for (QGroupBox* group : groups(dock)) {
        all << group->title();
    }
    return all;
}

// Gives null when no group has the name, so a test may dereference the result only for lists that
// its table fills.
QGroupBox* group(const QWidget& dock, const QString& objectName)
{
    return dock.findChild<QGroupBox*>(objectName);
}

// The position in this list is taken as the entry's index: clicking button 1 is expected to emit
// 1.
QList<QRadioButton*> buttons(const QGroupBox* group)
{
    return group->findChildren<QRadioButton*>();
}

QStringList texts(const QGroupBox* group)
{
    QStringList all;
    for (QRadioButton* button : buttons(group)) {
        all << button->text();
    }
    return all;
}

// Returns -1 both for a group without radio buttons and for one where none is checked, so callers
// that expect a position must know that the group has buttons.
int checkedPosition(const QGroupBox* group)
{
    const QList<QRadioButton*> all = buttons(group);
    for (int i = 0; i < all.size(); ++i) {
        if (all[i]->isChecked()) {
            return i;
        }
    }
    return -1;
}

// Used for the custom groups, whose titles come from the test's own table. The first match wins,
// so titles looked up here must be unique in that table.
QGroupBox* groupTitled(const QWidget& dock, const QString& title)
{
    for (QGroupBox* group : groups(dock)) {
        if (group->title() == title) {
            return group;
        }
    }
    return nullptr;
}

} // namespace

// Each test makes its own table and dock, so no choice carries over to the next one. The dock is
// given a pointer to the table, which is therefore declared first and outlives it.
class DeviceControlDockWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void buildsTheGroupsInOrderWithTheirTitlesAndLabels()
    {
        OptionTable table = OptionTable::twoOfEach();
        table.options = {{"Gain", {"Low", "High"}}};
        // The braces hold minimum, maximum, step, prefix and unit of the range; the 2.5 after them
        // is the default value.
        table.doubles = {{"Offset", {-10.0, 10.0, 0.5, PrefixMilli, "V"}, 2.5}};
        DeviceControlDockWidget dock(&table);

        QCOMPARE(dock.objectName(), QString("deviceControlsDw"));
        QCOMPARE(dock.windowTitle(), QString("Device controls"));
        // The custom groups, options before values, come after the sampling rates and before the
        // downsampling ratio.
        QCOMPARE(titles(dock),
            (QStringList{"Current Ranges", "Voltage Ranges", "Current Ranges", "Voltage Ranges",
                "Stimulus Filters", "Stimulus Filters", "Sampling Rates", "Gain", "Offset",
                "Downsampling Ratio", "Clamping Modality"}));
        // Ranges by the nice label of their maximum, the rest by their value
        // (a value without prefix keeps the prefix's blank before its unit).
        QCOMPARE(texts(group(dock, "vcCurrentRangeGroup")), (QStringList{"200 pA", "2 nA"}));
        QCOMPARE(texts(group(dock, "vcVoltageRangeGroup")), (QStringList{"500 mV", "1  V"}));
        QCOMPARE(texts(group(dock, "ccCurrentRangeGroup")), (QStringList{"100 pA", "10 nA"}));
        QCOMPARE(texts(group(dock, "ccVoltageRangeGroup")), (QStringList{"700 mV", "1.5  V"}));
        QCOMPARE(texts(group(dock, "vcVoltageFilterGroup")), (QStringList{"1 kHz", "10 kHz"}));
        QCOMPARE(texts(group(dock, "ccCurrentFilterGroup")), (QStringList{"3 kHz", "30 kHz"}));
        QCOMPARE(texts(group(dock, "samplingRateGroup")), (QStringList{"1.25 kHz", "200 kHz"}));
        QCOMPARE(texts(groupTitled(dock, "Gain")), (QStringList{"Low", "High"}));
        QCOMPARE(texts(group(dock, "clampingModalityGroup")),
            (QStringList{"Voltage clamp", "I0 clamp", "Current clamp"}));
        // Every group starts at its first entry, enabled, and shown.
        for (QGroupBox* g : groups(dock)) {
            QVERIFY2(g->isEnabled(), qPrintable(g->title()));
            // isHidden, not isVisible: the dock itself is not shown here, so isVisible would be
            // false for each group, whether or not the dock had hidden it.
            QVERIFY2(!g->isHidden(), qPrintable(g->title()));
            // The ratio and Offset groups hold spin boxes and no radio buttons; for them
            // checkedPosition would give -1.
            if (!buttons(g).isEmpty()) {
                QCOMPARE(checkedPosition(g), 0);
            }
        }
        // This finds the ratio box even beside custom values, because those use QDoubleSpinBox,
        // which does not derive from QSpinBox.
        auto* ratio = dock.findChild<QSpinBox*>();
        QCOMPARE(ratio->minimum(), 1);
        QCOMPARE(ratio->maximum(), 10);
        QCOMPARE(ratio->value(), 1);
        // A custom value: its range, default, decimals and unit.
        QGroupBox* offset = groupTitled(dock, "Offset");
        auto* box = offset->findChild<QDoubleSpinBox*>();
        QCOMPARE(box->minimum(), -10.0);
        QCOMPARE(box->maximum(), 10.0);
        QCOMPARE(box->value(), 2.5);
        // The step of 0.5 needs one decimal; with none, the default of 2.5 could not be held.
        QCOMPARE(box->decimals(), 1);
        QCOMPARE(offset->findChild<QLabel*>()->text(), QString("mV"));
    }

    // An empty list gives no group, one entry a disabled group, and what
    // needs a missing group is skipped.
    void emptyAndSingleEntryLists()
    {
        OptionTable table;
        // The one range list with an entry. The titles checked below show that the other lists of
        // a plain table are empty.
        table.vcCurrent = {{-1.0, 1.0, 0.001, PrefixNano, "A"}};
        table.maxRatio = 1;
        // The number of modalities, used here as a value that equals none of them, so neither the
        // voltage-clamp nor the current-clamp ranges apply.
        table.modality = ClampingModalitiesNum;
        DeviceControlDockWidget dock(&table);

        QCOMPARE(titles(dock), (QStringList{"Current Ranges", "Downsampling Ratio"}));
        QGroupBox* single = group(dock, "vcCurrentRangeGroup");
        QVERIFY(!single->isEnabled());
        // A disabled group still has its entry checked, so there is a definite selection even
        // where the user has no choice.
        QCOMPARE(checkedPosition(single), 0);
        QVERIFY(!group(dock, "downsamplingGroup")->isEnabled());

        EmissionLog log(dock);
        // These four setters and the refresh address groups that were not built; they pass by
        // returning without touching a null pointer.
        dock.setVcVoltageRangesEnabled(true);
        dock.setCcCurrentRangesEnabled(false);
        dock.setCcVoltageRangesEnabled(false);
        dock.setSamplingRatesEnabled(false);
        dock.refreshFromDevice();
        // No modality: no range goes out, only the ratio.
        dock.emitSelections();
        // The current range has a checked entry and is still left out, as no modality applies. The
        // ratio goes out although its group is disabled.
        QCOMPARE(log.lines, QStringList{"ratio(1)"});
    }

    // The box starts at 1, so a maximum of 0 is raised to 1. The group is enabled from 2 on, the
    // first maximum that leaves a choice.
    void downsamplingBoxFollowsTheMaximumRatio_data()
    {
        QTest::addColumn<uint32_t>("maxRatio");
        QTest::addColumn<int>("boxMaximum");
        QTest::addColumn<bool>("groupEnabled");
        QTest::newRow("none") << uint32_t(0) << 1 << false;
        QTest::newRow("one") << uint32_t(1) << 1 << false;
        QTest::newRow("two") << uint32_t(2) << 2 << true;
        // 4000000000 does not fit an int; converted as it is, it would typically wrap to
        // -294967296, below the box's minimum. The expected maximum is the largest int,
        // 2147483647.
        QTest::newRow("beyond the box")
            << uint32_t(4000000000u) << std::numeric_limits<int>::max() << true;
    }
    void downsamplingBoxFollowsTheMaximumRatio()
    {
        QFETCH(uint32_t, maxRatio);
        QFETCH(int, boxMaximum);
        QFETCH(bool, groupEnabled);
        OptionTable table = OptionTable::twoOfEach();
        table.maxRatio = maxRatio;
        DeviceControlDockWidget dock(&table);
        auto* ratio = dock.findChild<QSpinBox*>();
        QCOMPARE(ratio->minimum(), 1);
        QCOMPARE(ratio->maximum(), boxMaximum);
        QCOMPARE(group(dock, "downsamplingGroup")->isEnabled(), groupEnabled);
    }

    // Right after construction every list's first entry goes out, the
    // ranges and filter of the device's modality only.
    void emitSelectionsEmitsTheCheckedEntriesInOrder_data()
    {
        QTest::addColumn<ClampingModality_t>("modality");
        QTest::addColumn<QStringList>("expected");
        // The common end of the rows: for each custom option its index and the checked entry, then
        // the custom value. "Broken", at index 1, has no line.
        const QStringList custom{"option(0,0)", "option(1,0)", "double(0,2.5)"};
        // In these rows the modality line is 0 whatever the table's modality, because it comes
        // from the checked button, the first one, while the table's modality decides which ranges
        // and filter follow.
        QTest::newRow("voltage clamp") << VoltageClamp
                                       << (QStringList{"modality(0)", "vcCurrent(0)",
                                               "vcVoltage(0)", "vcFilter(0)", "rate(0)", "ratio(1)"}
                                              + custom);
        QTest::newRow("current clamp") << CurrentClamp
                                       << (QStringList{"modality(0)", "ccCurrent(0)",
                                               "ccVoltage(0)", "ccFilter(0)", "rate(0)", "ratio(1)"}
                                              + custom);
        QTest::newRow("zero-current clamp")
            << ZeroCurrentClamp << (QStringList{"modality(0)", "rate(0)", "ratio(1)"} + custom);
    }
    void emitSelectionsEmitsTheCheckedEntriesInOrder()
    {
        QFETCH(ClampingModality_t, modality);
        QFETCH(QStringList, expected);
        OptionTable table = OptionTable::twoOfEach();
        table.modality = modality;
        table.options = {{"Gain", {"Low", "High"}}, {"Mode", {"A", "B", "C"}}};
        // "Broken" has a minimum of 10 above its maximum of -10, so no number lies in its range,
        // its default of 1 included.
        table.doubles = {{"Offset", {-10.0, 10.0, 0.5, PrefixMilli, "V"}, 2.5},
            {"Broken", {10.0, -10.0, 0.5, PrefixMilli, "V"}, 1.0}};
        DeviceControlDockWidget dock(&table);
        EmissionLog log(dock);
        dock.emitSelections();
        // A custom value whose range admits none is not sent.
        QCOMPARE(log.lines, expected);
    }

    // The device's entries are checked, the groups of its modality shown and
    // nothing is emitted; indexes the groups do not have are skipped.
    void refreshFromDeviceChecksTheDeviceEntries()
    {
        OptionTable table = OptionTable::twoOfEach();
        // The dock reads the table through the pointer, so changing the table's fields from here
        // on plays a device whose state has changed; refreshFromDevice must then pick it up.
        DeviceControlDockWidget dock(&table);
        EmissionLog log(dock);

        table.modality = VoltageClamp;
        table.modalityIdx = 0;
        table.vcCurrentIdx = 1;
        table.vcVoltageIdx = 1;
        table.vcFilterIdx = 1;
        table.rateIdx = 1;
        // The index checks the button, while the rate itself goes into the final-rate label, so a
        // test has to set both: 200 kHz with a ratio of 4 gives 50 kHz.
        table.rate = table.rates[1]; // 200 kHz
        table.ratio = 4;
        dock.refreshFromDevice();
        // After construction these groups stood at 0, so finding 1 proves that the refresh moved
        // the check.
        for (const char* name : {"vcCurrentRangeGroup", "vcVoltageRangeGroup",
                 "vcVoltageFilterGroup", "samplingRateGroup"}) {
            QCOMPARE(checkedPosition(group(dock, name)), 1);
            QVERIFY(!group(dock, name)->isHidden());
        }
        for (const char* name :
            {"ccCurrentRangeGroup", "ccVoltageRangeGroup", "ccCurrentFilterGroup"}) {
            // The hidden groups belong to the other modality and keep the first entry.
            QVERIFY2(group(dock, name)->isHidden(), name);
            QCOMPARE(checkedPosition(group(dock, name)), 0);
        }
        QCOMPARE(dock.findChild<QSpinBox*>()->value(), 4);
        auto* label = group(dock, "downsamplingGroup")->findChild<QLabel*>();
        // The first comparison ties the label to niceLabel, the second pins the exact text, so a
        // change in either place is noticed.
        QCOMPARE(label->text(),
            "Final sampling rate: "
                + QString::fromStdString(Measurement_t(50.0, PrefixKilo, "Hz").niceLabel()));
        QCOMPARE(label->text(), QString("Final sampling rate: 50 kHz"));

        table.modality = CurrentClamp;
        table.modalityIdx = 2;
        table.ccCurrentIdx = 1;
        table.ccVoltageIdx = 1;
        table.ccFilterIdx = 1;
        table.rateIdx = 7; // beyond the buttons: left as it is
        table.ratio = 3;
        table.rate = table.rates[0]; // 1.25 kHz / 3 keeps the prefix: 0.41667 kHz
        dock.refreshFromDevice();
        for (const char* name :
            {"ccCurrentRangeGroup", "ccVoltageRangeGroup", "ccCurrentFilterGroup"}) {
            QCOMPARE(checkedPosition(group(dock, name)), 1);
            QVERIFY(!group(dock, name)->isHidden());
        }
        QVERIFY(group(dock, "vcCurrentRangeGroup")->isHidden());
        // Still 1 from the first refresh, since index 7 has no button. The label below
        // nevertheless follows the new rate.
        QCOMPARE(checkedPosition(group(dock, "samplingRateGroup")), 1);
        QCOMPARE(checkedPosition(group(dock, "clampingModalityGroup")), 2);
        // Without a prefix the label keeps the blank of the empty prefix.
        QCOMPARE(label->text(), QString("Final sampling rate: 416.6  Hz"));

        // Zero-current clamp leaves the groups and their checks as they were.
        table.modality = ZeroCurrentClamp;
        // The modality button does move to 1. The two range indexes are set to 0 so that a refresh
        // that touched those groups would show.
        table.modalityIdx = 1;
        table.ccCurrentIdx = 0;
        table.vcCurrentIdx = 0;
        dock.refreshFromDevice();
        QVERIFY(!group(dock, "ccCurrentRangeGroup")->isHidden());
        QVERIFY(group(dock, "vcCurrentRangeGroup")->isHidden());
        QCOMPARE(checkedPosition(group(dock, "ccCurrentRangeGroup")), 1);
        QCOMPARE(checkedPosition(group(dock, "clampingModalityGroup")), 1);

        // Three refreshes moved buttons and took the ratio from 1 to 4 to 3, and none of it may
        // reach the log. Otherwise reading the device would send its own settings back to it.
        QCOMPARE(log.lines, QStringList());
    }

    // Only the user's clicks and finished edits emit; a click on the
    // checked button emits again; the modality goes out as its value.
    void clicksAndEditsEmitTheirChoice()
    {
        OptionTable table = OptionTable::twoOfEach();
        // With two modalities the second button is at position 1 while CurrentClamp has the value
        // 2, so "modality(2)" tells the value from the position.
        table.modalities = {VoltageClamp, CurrentClamp};
        table.options = {{"Gain", {"Low", "High"}}};
        table.doubles = {{"Offset", {-10.0, 10.0, 0.5, PrefixMilli, "V"}, 2.5}};
        DeviceControlDockWidget dock(&table);
        EmissionLog log(dock);

        buttons(group(dock, "vcCurrentRangeGroup"))[1]->click();
        buttons(group(dock, "vcCurrentRangeGroup"))[1]->click();
        buttons(group(dock, "ccVoltageRangeGroup"))[1]->click();
        buttons(group(dock, "samplingRateGroup"))[1]->click();
        buttons(group(dock, "clampingModalityGroup"))[1]->click();
        buttons(groupTitled(dock, "Gain"))[1]->click();
        auto* ratio = dock.findChild<QSpinBox*>();
        ratio->setValue(5);
        // setValue alone does not end an edit, so the test emits the signal that the box sends
        // when the user presses Enter or leaves it.
        emit ratio->editingFinished();
        auto* offset = groupTitled(dock, "Offset")->findChild<QDoubleSpinBox*>();
        offset->setValue(-3.5);
        emit offset->editingFinished();
        // Checked by the program: nothing.
        buttons(group(dock, "vcVoltageRangeGroup"))[1]->setChecked(true);

        // One line for each click or finished edit. The setValue calls add none, or ratio(5) and
        // double(0,-3.5) would appear twice.
        QCOMPARE(log.lines,
            (QStringList{"vcCurrent(1)", "vcCurrent(1)", "ccVoltage(1)", "rate(1)", "modality(2)",
                "option(0,1)", "ratio(5)", "double(0,-3.5)"}));
    }

    void aVoltageClampOnlyDeviceHasOneDisabledModalityButton()
    {
        OptionTable table = OptionTable::twoOfEach();
        table.modalities = {VoltageClamp};
        DeviceControlDockWidget dock(&table);
        QGroupBox* modality = group(dock, "clampingModalityGroup");
        QCOMPARE(texts(modality), QStringList{"Voltage clamp"});
        QCOMPARE(checkedPosition(modality), 0);
        // With one button there is nothing to choose, so the group is disabled like the
        // single-entry lists.
        QVERIFY(!modality->isEnabled());
    }

    // Each setter acts on its own group; the ratio's on the box, not its
    // group.
    void enableSettersActOnTheirGroup()
    {
        OptionTable table = OptionTable::twoOfEach();
        DeviceControlDockWidget dock(&table);
        // Pairs each setter, as a member pointer, with the object name of the group it must act
        // on. A new range or rate setter needs a row here to be covered.
        const std::vector<std::pair<void (DeviceControlDockWidget::*)(bool), const char*>> setters{
            {&DeviceControlDockWidget::setVcCurrentRangesEnabled, "vcCurrentRangeGroup"},
            {&DeviceControlDockWidget::setVcVoltageRangesEnabled, "vcVoltageRangeGroup"},
            {&DeviceControlDockWidget::setCcCurrentRangesEnabled, "ccCurrentRangeGroup"},
            {&DeviceControlDockWidget::setCcVoltageRangesEnabled, "ccVoltageRangeGroup"},
            {&DeviceControlDockWidget::setSamplingRatesEnabled, "samplingRateGroup"}};
        for (const auto& [setter, name] : setters) {
            (dock.*setter)(false);
            for (QGroupBox* g : groups(dock)) {
                // Compares the text of the names. Checking every group, not just the named one,
                // also catches a setter wired to two groups; switching the group on again
                // afterwards gives the next setter a clean start.
                QCOMPARE(g->isEnabled(), g->objectName() != name);
            }
            (dock.*setter)(true);
        }
        dock.setDownsamplingEnabled(false);
        QVERIFY(!dock.findChild<QSpinBox*>()->isEnabled());
        // isEnabled is also false for a child of a disabled parent, so this line is what shows
        // that the box itself was disabled.
        QVERIFY(group(dock, "downsamplingGroup")->isEnabled());
    }

    // A custom value whose range admits no value gets a disabled box.
    void customValuesWithBadRangesAreDisabled()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        OptionTable table;
        // The control case: a proper range must stay enabled, or the checks of the bad ones would
        // prove nothing.
        table.doubles = {{"Good", {0.0, 1.0, 0.25, PrefixNone, "V"}, 0.5},
            {"Reversed", {5.0, 1.0, 0.1, PrefixNone, "V"}, 3.0},
            {"Not a number", {nan, 1.0, 0.1, PrefixNone, "V"}, nan},
            {"Endless", {0.0, inf, 0.1, PrefixNone, "V"}, 1.0}};
        DeviceControlDockWidget dock(&table);
        QVERIFY(groupTitled(dock, "Good")->isEnabled());
        for (const char* title : {"Reversed", "Not a number", "Endless"}) {
            QGroupBox* bad = groupTitled(dock, title);
            QVERIFY2(!bad->isEnabled(), title);
            // Even a default of NaN must not end up in the box, so that reading it gives an
            // ordinary number.
            QVERIFY(std::isfinite(bad->findChild<QDoubleSpinBox*>()->value()));
        }
        QCOMPARE(groupTitled(dock, "Good")->findChild<QLabel*>()->text(), QString(" V"));
    }

    // The rows ask for the fewest decimals that show the step, at most three: 0.25 needs two, and
    // 0.0001 and 0 stop at the limit.
    void decimalsFollowTheStep_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("decimals");
        QTest::newRow("1") << 1.0 << 0;
        QTest::newRow("5") << 5.0 << 0;
        QTest::newRow("0.5") << 0.5 << 1;
        QTest::newRow("0.25") << 0.25 << 2;
        QTest::newRow("0.01") << 0.01 << 2;
        QTest::newRow("0.001") << 0.001 << 3;
        QTest::newRow("0.333") << 0.333 << 3;
        QTest::newRow("0.0001") << 0.0001 << 3;
        QTest::newRow("0") << 0.0 << 3;
        // Taken exactly, 1.04 would need two decimals; the row fixes that a small deviation from a
        // whole number is tolerated.
        QTest::newRow("1.04 is close enough to 1") << 1.04 << 0;
    }
    void decimalsFollowTheStep()
    {
        QFETCH(double, step);
        QFETCH(int, decimals);
        // A static function, so it can be checked without a table or a dock.
        QCOMPARE(OptionGroupBuilder::decimalsForStep(step), decimals);
    }
};

// Creates the QApplication that widgets need before the tests run. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(DeviceControlDockWidgetTest)
#include "DeviceControlDockWidgetTest.moc"
