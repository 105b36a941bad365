// The drop items of every kind as they are made: list-item types, panel
// frame, rows, defaults, ranges and names.
#include "protocol/ProtocolItemCtrlManager.h"
#include "protocol/ProtocolPaletteCodes.h"
#include "support/GuiTestEnvironment.h"
#include "support/ProtocolEditorDevice.h"
#include "view/protocol/ProtocolDropAnalysisItem.h"
#include "view/protocol/ProtocolDropAnalysisItemParam.h"
#include "view/protocol/ProtocolDropControlItem.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolDropItemFactory.h"
#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolDropIvGraphItem.h"
#include "view/protocol/ProtocolDropStimulusItem.h"
#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"
#include "view/protocol/TestCtrlList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>
#include <vector>

using tavu_test::ProtocolEditorDevice;

namespace {

// Moves the manager to the end and makes it optional, so tests that bind nothing can leave it out.
// The caller owns the result, which is null for a type without a kind.
std::unique_ptr<ProtocolDropItem> make(int type, const ProtocolDeviceInfo* device, double holding,
    ProtocolItemCtrlManager* manager = nullptr)
{
    return createProtocolDropItem(type, device, manager, holding);
}

// Makes an item and hands it over as T. It returns null both when the type has no kind and when
// the item is of another class, so callers check for null before they use it.
template <typename T>
std::unique_ptr<T> makeAs(int type, const ProtocolDeviceInfo* device, double holding,
    ProtocolItemCtrlManager* manager = nullptr)
{
    std::unique_ptr<ProtocolDropItem> item = make(type, device, holding, manager);
    auto* cast = dynamic_cast<T*>(item.get());
    if (cast == nullptr) {
        return nullptr;
    }
    // Ownership is released only after the cast has succeeded. On the null path above, item still
    // owns the object and destroys it on return.
    item.release();
    return std::unique_ptr<T>(cast);
}

// The cast is unchecked: pass only rows with a double box. The loop's scale, repetitions and items
// rows have a QSpinBox instead.
QDoubleSpinBox* doubleBox(ProtocolDropItemParam* param)
{
    return static_cast<ProtocolDropItemDoubleParam*>(param)->getSpinBox();
}

// The number a control's name ends with.
int nameNumber(const QString& name)
{
    // Takes the text after the first "ctrl" and reads it as a number, so "voltage ctrl7" gives 7.
    // A name without that word, or without digits after it, gives 0.
    return name.section(QLatin1String("ctrl"), 1).toInt();
}

} // namespace

// Items are made through the factory and read back through their getters and panel widgets. The
// expected values stand in tables with one line per type, so a new kind needs a line in its
// family's table and a place in the range check of the first test.
class ProtocolDropItemsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    void everyCodeOfTheTableMakesItsKindAndNoOtherTypeMakesOne()
    {
        ProtocolEditorDevice device;
        // The scan starts below the first type and ends above the last, so a kind added outside
        // the known range is noticed too.
        for (int type = 1090; type <= 1150; type++) {
            std::unique_ptr<ProtocolDropItem> item = make(type, &device, 0.0);
            // 1102 to 1142 are 41 numbers. Without the gaps at 1118, 1127 and 1133, which separate
            // the four families, 38 kinds remain: 16 stimuli, 8 loops, 5 controls and 9 analyses.
            const bool expected
                = (type >= 1102 && type <= 1142) && type != 1118 && type != 1127 && type != 1133;
            // The message carries the type, since the failing line alone would not tell which pass
            // of the loop went wrong.
            QVERIFY2((item != nullptr) == expected, qPrintable(QString::number(type)));
            if (item != nullptr) {
                QCOMPARE(item->type(), type);
                QVERIFY(!item->icon().pixmap(30, 30).isNull());
            }
        }
    }

    void aDragMakesItsKindAndABadPayloadMakesNothing()
    {
        ProtocolEditorDevice device;
        const std::unique_ptr<QMimeData> hold = createPaletteMimeData(PaletteCodeVHold);
        std::unique_ptr<ProtocolDropItem> item
            = createProtocolDropItem(*hold, &device, nullptr, -60.0);
        QVERIFY(item != nullptr);
        QCOMPARE(item->type(), 1110);
        // A hold has no voltage of its own to set, so x0 comes from the holding value given to the
        // factory.
        QCOMPARE(item->getX0(), -60.0);

        const std::unique_ptr<QMimeData> freq = createPaletteMimeData(PaletteCodeFrequencyControl);
        QCOMPARE(createProtocolDropItem(*freq, &device, nullptr, 0.0)->type(), 1131);

        // Each of these codes lies 100 below a type that the factory does not make: the three gaps
        // 1118, 1127 and 1133, and 1143 just past the last kind.
        for (const int code : {1018, 1027, 1033, 1043}) {
            const std::unique_ptr<QMimeData> data = createPaletteMimeData(code);
            QVERIFY(createProtocolDropItem(*data, &device, nullptr, 0.0) == nullptr);
        }
        // Both formats carry the same three bytes, so they agree with each other and the refusal
        // cannot come from a mismatch.
        QMimeData shortPayload;
        shortPayload.setData(PaletteGenericFormat, QByteArray::fromHex("0003f2"));
        shortPayload.setData("class/prot-drag-list-vhold-item", QByteArray::fromHex("0003f2"));
        QVERIFY(createProtocolDropItem(shortPayload, &device, nullptr, 0.0) == nullptr);
        // Here both payloads are properly encoded but name different codes, 1010 and 1134. The
        // factory must make nothing instead of trusting one of them.
        QMimeData garbled;
        garbled.setData(PaletteGenericFormat, encodePaletteCode(1010));
        garbled.setData("class/prot-drag-list-vhold-item", encodePaletteCode(1134));
        QVERIFY(createProtocolDropItem(garbled, &device, nullptr, 0.0) == nullptr);
        // The encoding is the regular one, but 5000 lies far outside the table of kinds.
        QMimeData unknown;
        unknown.setData(PaletteGenericFormat, encodePaletteCode(5000));
        QVERIFY(createProtocolDropItem(unknown, &device, nullptr, 0.0) == nullptr);
    }

    void thePanelHasTheFrameEveryKindShares()
    {
        ProtocolEditorDevice device;
        // The sample takes types from all four families and includes the ones whose panels differ
        // most: rest, ramp, endless loop, number control and I/V graph.
        for (const int type : {1102, 1112, 1114, 1119, 1125, 1128, 1132, 1134, 1139}) {
            std::unique_ptr<ProtocolDropItem> item = make(type, &device, -70.0);
            QDialog* dialog = item->getPropertyDialog();
            QVERIFY(dialog->parent() == nullptr);
            QVERIFY(dialog->windowFlags().testFlag(Qt::WindowTitleHint));
            QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
            // With SetFixedSize the dialog takes the size its layout asks for and cannot be
            // resized by hand. It therefore follows rows that are hidden or added.
            QCOMPARE(dialog->layout()->sizeConstraint(), QLayout::SetFixedSize);
            QStringList buttons;
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                buttons << button->text();
                // A checkable button would stay pressed after a click, while these three each
                // trigger an action.
                QVERIFY(!button->isCheckable());
            }
            QCOMPARE(buttons, (QStringList{"OK", "Cancel", "DELETE"}));
            // findChildren lists the buttons in the order in which they joined the dialog, so the
            // first is "OK". Being the default button, it is the one that Enter presses.
            QVERIFY(dialog->findChildren<QPushButton*>().first()->isDefault());
            // The "Receive Data" box is never shown.
            QVERIFY(item->getReceiveDataCheckBox()->isHidden());
            QCOMPARE(item->getReceiveDataCheckBox()->text(), QString("Receive Data"));
        }
    }

    void stimulusKindsStartWithTheirDefaults()
    {
        // One line per stimulus type. Even types are voltage kinds, made with a holding of -70,
        // and odd types are their current counterparts, made with 0.
        struct Case {
            int type;
            double holding;
            // The meaning of these values depends on the kind: xStep is the final value of a ramp
            // and the amplitude of a sine, and t0 is the frequency of a sine. Holds, ramps and
            // sines start x0 at the holding value, while the other kinds start at 30 or 1 whatever
            // the holding is.
            double x0, xStep, t0, tStep;
            const char* title;
            // In the order x0, xStep, t0, tStep. A hold shows only its duration, because its level
            // is the holding value.
            bool shown[4];
            // Row names are compared for hidden rows too, which is why the holds list "First
            // voltage" and "First current".
            const char* x0Name;
            const char* t0Name;
            const char* text;
            // False only for the two rest kinds, 1112 and 1113.
            bool receiveData;
        };
        // clang-format off
        const Case cases[] = {
            {1102, -70, 30, 0, 100, 0, "V step t step property panel", {1, 1, 1, 1}, "First voltage", "First duration", "V0: 30, V step: 0, t0: 100, t step: 0", true},
            {1103, 0, 1, 0, 100, 0, "I step t step property panel", {1, 1, 1, 1}, "First current", "First duration", "I0: 1, I step: 0, t0: 100, t step: 0", true},
            {1104, -70, 30, 0, 100, 0, "V step property panel", {1, 1, 1, 0}, "First voltage", "Duration", "V0: 30, V step: 0, t: 100", true},
            {1105, 0, 1, 0, 100, 0, "I step property panel", {1, 1, 1, 0}, "First current", "Duration", "I0: 1, I step: 0, t: 100", true},
            {1106, -70, 30, 0, 100, 0, "t step property panel", {1, 0, 1, 1}, "Voltage", "First duration", "V: 30, t0: 100, t step: 0", true},
            {1107, 0, 1, 0, 100, 0, "t step property panel", {1, 0, 1, 1}, "Current", "First duration", "I: 1, t0: 100, t step: 0", true},
            {1108, -70, 30, 0, 100, 0, "V const panel", {1, 0, 1, 0}, "Voltage", "Duration", "V: 30, t: 100", true},
            {1109, 0, 1, 0, 100, 0, "I const panel", {1, 0, 1, 0}, "Current", "Duration", "I: 1, t: 100", true},
            {1110, -70, -70, 0, 100, 0, "V hold property panel", {0, 0, 1, 0}, "First voltage", "Duration", "t: 100", true},
            {1111, 0, 0, 0, 100, 0, "I hold property panel", {0, 0, 1, 0}, "First current", "Duration", "t: 100", true},
            {1112, -70, 30, 0, 100, 0, "Rest property panel", {1, 0, 1, 0}, "Voltage", "Duration", "V: 30, t: 100", false},
            {1113, 0, 1, 0, 100, 0, "Rest property panel", {1, 0, 1, 0}, "Current", "Duration", "I: 1, t: 100", false},
            {1114, -70, -70, 30, 100, 0, "V ramp property panel", {1, 1, 1, 0}, "Initial voltage", "Ramp duration", "V0: -70, V final: 30, t: 100", true},
            {1115, 0, 0, 1, 100, 0, "I ramp property panel", {1, 1, 1, 0}, "Initial current", "Ramp duration", "I0: 0, I final: 1, t: 100", true},
            {1116, -70, -70, 30, 10, 0, "V sinusoid property panel", {1, 1, 1, 0}, "Offset voltage", "Oscillation frequency", "V0: -70, V amp: 30, freq: 10", true},
            {1117, 0, 0, 1, 10, 0, "I sinusoid property panel", {1, 1, 1, 0}, "Offset current", "Oscillation frequency", "I0: 0, I amp: 1, freq: 10", true},
        };
        // clang-format on
        ProtocolEditorDevice device;
        for (const Case& c : cases) {
            const QString trace = QString::number(c.type);
            auto item = makeAs<ProtocolDropStimulusItem>(c.type, &device, c.holding);
            QVERIFY2(item != nullptr, qPrintable(trace));
            QCOMPARE(item->getX0(), c.x0);
            QCOMPARE(item->getXStep(), c.xStep);
            QCOMPARE(item->getT0(), c.t0);
            QCOMPARE(item->getTStep(), c.tStep);
            QCOMPARE(item->getPropertyDialog()->windowTitle(), QString(c.title));
            QCOMPARE(item->text(), QString(c.text));
            QCOMPARE(item->getReceiveData(), c.receiveData);
            QVERIFY(!item->isStimulusHalfOn());
            // The dialogs are not shown in these tests, so QWidget::isVisible would be false for
            // every child. isHidden reports an explicit hide and works without showing the panel.
            QVERIFY(item->getStimulusHalfCheckBox()->isHidden());
            // The background tells the families apart. Loops, controls and analyses each have
            // their own colour, checked in their own tests.
            QCOMPARE(item->background().color(), QColor(244, 222, 255));
            // The control kinds use 0 to 4, so 5 marks an item that is not a control. In the same
            // way, analysis types start at 3 and 0 means that the item is no analysis.
            QCOMPARE(item->getCtrlType(), 5);
            QCOMPARE(item->getAnalysisType(), 0);
            ProtocolDropItemParam* rows[4] = {item->getX0Param(), item->getXStepParam(),
                item->getT0Param(), item->getTStepParam()};
            // Types 1114 to 1117 have no duration step row at all, so getTStepParam gives null,
            // yet getTStep still answers 0. For the other kinds an unused row exists and is merely
            // hidden.
            const bool rampOrSine = c.type >= 1114;
            QCOMPARE(rows[3] == nullptr, rampOrSine);
            for (int r = 0; r < 4; r++) {
                // The null check is needed for the missing duration step row of ramps and sines.
                if (rows[r] != nullptr) {
                    QVERIFY2(rows[r]->isVisible() == c.shown[r], qPrintable(trace));
                    QCOMPARE(rows[r]->getNameLabel()->isHidden(), !c.shown[r]);
                    QCOMPARE(rows[r]->getCtrlComboBox()->isHidden(), !c.shown[r]);
                }
            }
            QCOMPARE(rows[0]->getNameLabel()->text(), QString(c.x0Name));
            QCOMPARE(rows[2]->getNameLabel()->text(), QString(c.t0Name));
            // Rows 2 to 5 hold the parameters, in order.
            auto* grid = item->getPropertyDialog()->findChild<QGridLayout*>();
            // Parameter p, counted from 0, sits in grid row p + 2, with its spin box in column 1,
            // unit in column 2 and control selector in column 3. The duration is p = 2 and so lies
            // in row 4.
            QCOMPARE(grid->itemAtPosition(2, 1)->widget(), rows[0]->getSpinBoxWidget());
            QCOMPARE(grid->itemAtPosition(4, 2)->widget(), rows[2]->getUnitLabel());
            QCOMPARE(grid->itemAtPosition(3, 3)->widget(), rows[1]->getCtrlComboBox());
            QCOMPARE(item->getDescriptionLabel()->isHidden(), c.type != 1112 && c.type != 1113);
        }
    }

    void restItemsDescribeThemselves()
    {
        ProtocolEditorDevice device;
        auto rest = make(1113, &device, 0.0);
        QCOMPARE(rest->getDescriptionLabel()->text(),
            QString("Add a rest time at a fixed current while not receiving data"));
        // The rest kind fixes reception as off, so its box is disabled and not only unchecked.
        QVERIFY(!rest->getReceiveDataCheckBox()->isEnabled());
    }

    void spinBoxesFollowTheDeviceRanges()
    {
        ProtocolEditorDevice device;
        device.setVoltageRange(RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V"));
        device.setTimeRange(RangedMeasurement_t(0.0, 10000.0, 0.5, PrefixMilli, "s"));
        auto step = makeAs<ProtocolDropStimulusItem>(1102, &device, -70.0);
        for (ProtocolDropItemParam* param : {step->getX0Param(), step->getXStepParam()}) {
            // The boxes reach twice the device's limit of 500 in both directions, for the level
            // and for the step alike. A step from -500 to 500 would need the full 1000.
            QCOMPARE(doubleBox(param)->minimum(), -1000.0);
            QCOMPARE(doubleBox(param)->maximum(), 1000.0);
            QCOMPARE(param->getUnitLabel()->text(), QString("mV"));
        }
        QCOMPARE(doubleBox(step->getT0Param())->minimum(), 0.0);
        QCOMPARE(doubleBox(step->getT0Param())->maximum(), 10000.0);
        // A duration starts at 0, but its step may be negative so that durations can shrink from
        // one repetition to the next. Its lower limit is the device's maximum with the sign
        // turned.
        QCOMPARE(doubleBox(step->getTStepParam())->minimum(), -10000.0);
        QCOMPARE(doubleBox(step->getTStepParam())->maximum(), 10000.0);
        QCOMPARE(step->getT0Param()->getUnitLabel()->text(), QString("ms"));

        auto sine = makeAs<ProtocolDropStimulusItem>(1117, &device, 0.0);
        // The minimum of 0.1 shows that this row takes the frequency range. The maximum of 10000
        // would not, because the time range set above ends at the same number.
        QCOMPARE(doubleBox(sine->getT0Param())->minimum(), 0.1);
        QCOMPARE(doubleBox(sine->getT0Param())->maximum(), 10000.0);
        // Without a prefix letter the unit keeps a leading space, " Hz" beside "mV", and a
        // comparison has to include it.
        QCOMPARE(sine->getT0Param()->getUnitLabel()->text(), QString(" Hz"));
        QCOMPARE(sine->getX0Param()->getUnitLabel()->text(), QString("nA"));
        QCOMPARE(doubleBox(sine->getX0Param())->maximum(), 4.0);
    }

    void timeAndFrequencyRangesAreHeldInMillisecondsAndHertz()
    {
        // The device may give its ranges with other prefixes, and the item converts them. In the
        // first case 10000000 us become 10000 ms, a step of 500 us becomes 0.5 ms, and 0.0001 to
        // 10 kHz become 0.1 to 10000 Hz.
        struct Case {
            RangedMeasurement_t time;
            RangedMeasurement_t frequency;
            // In the second case 10 s become 10000 ms with a step of 1 ms, and 100 to 10000000 mHz
            // become 0.1 to 10000 Hz. Both cases must end at the same limits, whichever side of
            // the target prefix they start from.
            double timeMax, timeStep, frequencyMin, frequencyMax;
        };
        const Case cases[] = {
            {RangedMeasurement_t(0.0, 10000000.0, 500.0, PrefixMicro, "s"),
                RangedMeasurement_t(0.0001, 10.0, 0.0001, PrefixKilo, "Hz"), 10000.0, 0.5, 0.1,
                10000.0},
            {RangedMeasurement_t(0.0, 10.0, 0.001, PrefixNone, "s"),
                RangedMeasurement_t(100.0, 10000000.0, 100.0, PrefixMilli, "Hz"), 10000.0, 1.0, 0.1,
                10000.0},
        };
        for (const Case& c : cases) {
            ProtocolEditorDevice device;
            device.setTimeRange(c.time);
            device.setFrequencyRange(c.frequency);
            auto item = make(1102, &device, 0.0);
            // The enumerator is cast because QCOMPARE needs both sides to have the type of the
            // prefix field.
            QCOMPARE(item->getTimeRange().prefix, static_cast<int32_t>(PrefixMilli));
            QCOMPARE(item->getTimeRange().max, c.timeMax);
            QCOMPARE(item->getTimeRange().step, c.timeStep);
            QCOMPARE(item->getFrequencyRange().prefix, static_cast<int32_t>(PrefixNone));
            QCOMPARE(item->getFrequencyRange().min, c.frequencyMin);
            QCOMPARE(item->getFrequencyRange().max, c.frequencyMax);
        }
    }

    void durationDecimalsFollowTheTimeStep()
    {
        // The box shows as many decimals as are needed to write the step, and at most three. The
        // size of the step alone does not decide it: 0.2 needs one decimal, but 0.25 needs two.
        struct Case {
            double step;
            // 0.0001 would need four decimals and is cut to 3, whole steps such as 10 need none,
            // and a step of 0, which gives no hint, falls back to 3.
            int decimals;
        };
        // clang-format off
        const Case cases[] = {{0.5, 1}, {0.05, 2}, {0.25, 2}, {0.2, 1}, {0.001, 3}, {0.0001, 3}, {10.0, 0}, {1.0, 0}, {0.0, 3}};
        // clang-format on
        for (const Case& c : cases) {
            ProtocolEditorDevice device;
            device.setTimeRange(RangedMeasurement_t(0.0, 1000.0, c.step, PrefixMilli, "s"));
            auto item = make(1102, &device, 0.0);
            QCOMPARE(doubleBox(item->getT0Param())->decimals(), c.decimals);
            // The duration step must be as fine as the duration, or a step that the device can
            // play could not be typed.
            QCOMPARE(doubleBox(item->getTStepParam())->decimals(), c.decimals);
        }
    }

    void aDeviceWithoutAStimulusRangeGivesBoxesThatAllowOnlyZero()
    {
        ProtocolEditorDevice device;
        device.clearVoltageRanges();
        auto item = make(1102, &device, -70.0);
        QCOMPARE(doubleBox(item->getX0Param())->minimum(), 0.0);
        QCOMPARE(doubleBox(item->getX0Param())->maximum(), 0.0);
        // The default of 30 cannot survive in a box whose limits are both 0, because the spin box
        // pulls its value into the range.
        QCOMPARE(doubleBox(item->getX0Param())->value(), 0.0);
        QCOMPARE(item->getStimulusRange().unit, std::string());
    }

    void loopKindsStartWithTheirDefaults()
    {
        // One line per loop type, in pairs of a voltage kind with holding -70 and a current kind
        // with holding 0.
        struct Case {
            int type;
            double holding;
            // The P/N kinds put the leak holding below the holding value: by 100 for voltage, -70
            // to -170, and by 1 for current, 0 to -1. The other loops start with the holding value
            // itself.
            double leak;
            // repetitions is what the row holds and reported is what getRepetitions gives. The
            // plain and stepped repeats report one less, 3 for a row of 4. P/N reports its 4
            // unchanged, and the endless kinds give -1 for both.
            int scale, repetitions, items, reported;
            // In the order leak holding, scale, repetitions, items, rest stimulus, rest time. The
            // two rest rows are hidden for all eight types, although the list text still prints
            // their values.
            bool shown[6];
            // Only the P/N kinds offer the preceding, reversed and alternating boxes.
            bool options;
            bool withSteps;
            const char* title;
            const char* description;
            const char* text;
        };
        // clang-format off
        const Case cases[] = {
            {1119, -70, -170, 5, 4, 3, 4, {1, 1, 1, 1, 0, 0}, true, false, "P/N property panel",
                "Repeat shifted and scaled versions of the preceding items",
                "V hold leak: -170, scale: 5, rep: 4, \nitems: 3, V rest: -70, t rest: 0"},
            {1120, 0, -1, 5, 4, 3, 4, {1, 1, 1, 1, 0, 0}, true, false, "P/N property panel",
                "Repeat shifted and scaled versions of the preceding items",
                "I hold leak: -1, scale: 5, rep: 4, \nitems: 3, I rest: 0, t rest: 0"},
            {1121, -70, -70, 1, 4, 3, 3, {0, 0, 1, 1, 0, 0}, false, false, "Repeat sequence property panel",
                "Repeat preceding items for 'Repetitions' times", "rep: 4, items: 3, V rest: -70, t rest: 0"},
            {1122, 0, 0, 1, 4, 3, 3, {0, 0, 1, 1, 0, 0}, false, false, "Repeat sequence property panel",
                "Repeat preceding items for 'Repetitions' times", "rep: 4, items: 3, I rest: 0, t rest: 0"},
            {1123, -70, -70, 1, 4, 3, 3, {0, 0, 1, 1, 0, 0}, false, true, "Repeat sequence with steps property panel",
                "Repeat preceding items for 'Repetitions' times. Each repetition increases stepped parameters",
                "rep: 4, items: 3, V rest: -70, t rest: 0"},
            {1124, 0, 0, 1, 4, 3, 3, {0, 0, 1, 1, 0, 0}, false, true, "Repeat sequence with steps property panel",
                "Repeat preceding items for 'Repetitions' times. Each repetition increases stepped parameters",
                "rep: 4, items: 3, I rest: 0, t rest: 0"},
            {1125, -70, -70, 1, -1, 3, -1, {0, 0, 0, 1, 0, 0}, false, false, "Infinite repeat sequence property panel",
                "Repeat preceding items undefinetely", "items: 3, V rest: -70, t rest: 0"},
            {1126, 0, 0, 1, -1, 3, -1, {0, 0, 0, 1, 0, 0}, false, false, "Infinite repeat sequence property panel",
                "Repeat preceding items undefinetely", "items: 3, I rest: 0, t rest: 0"},
        };
        // clang-format on
        ProtocolEditorDevice device;
        for (const Case& c : cases) {
            const QString trace = QString::number(c.type);
            auto loop = makeAs<ProtocolDropXRepSeqScaledItem>(c.type, &device, c.holding);
            QVERIFY2(loop != nullptr, qPrintable(trace));
            QCOMPARE(loop->getLeakHolding(), c.leak);
            QCOMPARE(loop->getScaleFactor(), c.scale);
            QCOMPARE(loop->getRepetitionsParam()->getValue(), c.repetitions);
            QCOMPARE(loop->getItemsNum(), c.items);
            // Code that needs the number the user typed must read the row, as above, because this
            // getter may give a smaller one.
            QCOMPARE(loop->getRepetitions(), c.reported);
            QCOMPARE(loop->getRestTime(), 0.0);
            QCOMPARE(loop->getTStep(), c.holding); // the rest value
            QCOMPARE(loop->isWithSteps(), c.withSteps);
            QVERIFY(!loop->isPreceding() && !loop->isReversed() && !loop->isAlternating());
            QVERIFY(!loop->getReceiveData());
            QVERIFY(loop->getReceiveDataCheckBox()->isHidden());
            QCOMPARE(loop->getPropertyDialog()->windowTitle(), QString(c.title));
            QCOMPARE(loop->getDescriptionLabel()->text(), QString(c.description));
            QVERIFY(!loop->getDescriptionLabel()->isHidden());
            QCOMPARE(loop->text(), QString(c.text));
            QCOMPARE(loop->background().color(), QColor(222, 255, 222));
            // The order must match the shown flags of the table, since both are walked with the
            // same index.
            ProtocolDropItemParam* rows[6] = {loop->getLeakHoldingParam(),
                loop->getScaleFactorParam(), loop->getRepetitionsParam(), loop->getItemsNumParam(),
                loop->getRestStimulusParam(), loop->getRestTimeParam()};
            for (int r = 0; r < 6; r++) {
                QVERIFY2(rows[r]->isVisible() == c.shown[r],
                    qPrintable(trace + " row " + QString::number(r)));
            }
            for (QCheckBox* box : {loop->getPrecedingCheckBox(), loop->getReversedCheckBox(),
                     loop->getAlternatingCheckBox()}) {
                QCOMPARE(box->isHidden(), !c.options);
                // Hiding is not enough for the kinds without these options: the boxes are also
                // disabled.
                QCOMPARE(box->isEnabled(), c.options);
            }
        }
    }

    void loopBoundsAndTheEndlessRepetitionValue()
    {
        ProtocolEditorDevice device;
        auto pn = makeAs<ProtocolDropXRepSeqScaledItem>(1119, &device, -70.0);
        // A factor below 1 would enlarge the pulses instead of scaling them down, and 0 could not
        // be divided by, so the range starts at 1.
        QCOMPARE(pn->getScaleFactorParam()->getSpinBox()->minimum(), 1);
        QCOMPARE(pn->getScaleFactorParam()->getSpinBox()->maximum(), 20);
        for (ProtocolDropItemIntParam* param :
            {pn->getRepetitionsParam(), pn->getItemsNumParam()}) {
            QCOMPARE(param->getSpinBox()->minimum(), 1);
            QCOMPARE(param->getSpinBox()->maximum(), 100);
        }
        QCOMPARE(pn->getPrecedingCheckBox()->text(), QString("Precede main pulse"));
        QCOMPARE(pn->getReversedCheckBox()->text(), QString("Reversed P/N pulse"));
        QCOMPARE(
            pn->getAlternatingCheckBox()->text(), QString("Alternate P/N pulses polarization"));
        QCOMPARE(
            pn->getLeakHoldingParam()->getNameLabel()->text(), QString("Leak holding voltage"));
        QCOMPARE(pn->getRestTimeParam()->getSpinBox()->minimum(), 0.0);

        auto endless = makeAs<ProtocolDropXRepSeqScaledItem>(1125, &device, -70.0);
        // The box stands at 1 while the row holds -1, the value for an endless loop.
        QCOMPARE(endless->getRepetitionsParam()->getSpinBox()->value(), 1);
        // Accepting normally copies the box into the row. Here that would turn the endless loop
        // into one with a single repetition, so -1 has to survive.
        endless->onAcceptPropertyDialog();
        QCOMPARE(endless->getRepetitionsParam()->getValue(), -1);
        QCOMPARE(endless->getRepetitions(), -1);
    }

    void controlKindsStartWithTheirDefaults()
    {
        struct Case {
            int type;
            int ctrlType;
            // Only the start of the name is compared. The number after it comes from a counter
            // that other tests in this program also move on.
            const char* pattern;
            const char* text;
            // The time control allows negative values down to -10000 although a duration cannot be
            // negative. The rows apply their own limits when they are bound.
            double min, max, value;
            const char* unit;
            const char* title;
            const char* description;
        };
        // clang-format off
        const Case cases[] = {
            {1128, 0, "voltage ctrl", "100", -1000, 1000, 100, "mV", "Voltage control property panel", "Adds a control for voltage values in main protocol view"},
            {1129, 1, "current ctrl", "1", -4, 4, 1, "nA", "Current control property panel", "Adds a control for current values in main protocol view"},
            {1130, 2, "time ctrl", "100", -10000, 10000, 100, "ms", "Time control property panel", "Adds a control for time values in main protocol view"},
            {1131, 3, "frequency ctrl", "10", 0.1, 10000, 10, " Hz", "Frequency control property panel", "Adds a control for frequency values in main protocol view"},
            {1132, 4, "num ctrl", "1", 1, 100, 1, "", "Natural number control property panel", "Adds a control for natural numbers in main protocol view"},
        };
        // clang-format on
        ProtocolEditorDevice device;
        for (const Case& c : cases) {
            auto control = makeAs<ProtocolDropControlItem>(c.type, &device, -70.0);
            QVERIFY(control != nullptr);
            QCOMPARE(control->getCtrlType(), c.ctrlType);
            const QString name = control->getCtrlName();
            QVERIFY2(name.startsWith(QString(c.pattern)), qPrintable(name));
            // The list text joins the name and the starting value, as in "voltage ctrl1: 100",
            // without the unit.
            QCOMPARE(control->text(), name + ": " + c.text);
            QCOMPARE(control->getNameEdit()->text(), name);
            QCOMPARE(control->getLabelText(), QString(c.unit));
            QCOMPARE(control->getPropertyDialog()->windowTitle(), QString(c.title));
            QCOMPARE(control->getDescriptionLabel()->text(), QString(c.description));
            QVERIFY(!control->getReceiveData());
            // A control has no parameter rows of its own; it supplies values to the rows of other
            // items.
            QVERIFY(control->getParams().empty());
            QCOMPARE(control->background().color(), QColor(255, 242, 222));
            // The natural number kind is edited in an integer box and read through
            // getCtrlIntValue, so it takes its own branch. The min, max and value columns are
            // compared only for the other four kinds.
            if (c.ctrlType == 4) {
                QCOMPARE(control->getIntSpinBox()->minimum(), 1);
                QCOMPARE(control->getIntSpinBox()->maximum(), 100);
                QCOMPARE(control->getCtrlIntValue(), 1);
            } else {
                QCOMPARE(control->getValueSpinBox()->minimum(), c.min);
                QCOMPARE(control->getValueSpinBox()->maximum(), c.max);
                QCOMPARE(control->getValue(), c.value);
            }
        }
    }

    void eachControlKindCountsItsOwnNames()
    {
        ProtocolEditorDevice device;
        // The voltage and current controls are made in turn, so a counter shared by both kinds
        // would leave a gap of 2 between v1 and v2.
        auto v1 = make(1128, &device, 0.0);
        auto i1 = make(1129, &device, 0.0);
        auto v2 = make(1128, &device, 0.0);
        auto i2 = make(1129, &device, 0.0);
        auto t1 = make(1130, &device, 0.0);
        auto t2 = make(1130, &device, 0.0);
        // Only differences are compared, because the counters do not start afresh for this test
        // and the first number depends on the controls made earlier.
        QCOMPARE(nameNumber(v2->getCtrlName()), nameNumber(v1->getCtrlName()) + 1);
        QCOMPARE(nameNumber(i2->getCtrlName()), nameNumber(i1->getCtrlName()) + 1);
        QCOMPARE(nameNumber(t2->getCtrlName()), nameNumber(t1->getCtrlName()) + 1);
    }

    void aNewControlSkipsNamesTheProtocolHolds()
    {
        ProtocolEditorDevice device;
        // The list and the manager are declared before the items and so are destroyed after them,
        // which keeps the manager's address valid for as long as the items hold it.
        tavu_test::TestCtrlList list;
        ProtocolItemCtrlManager manager(&list);
        auto first = makeAs<ProtocolDropControlItem>(1128, &device, 0.0, &manager);
        // The manager was given only the list, so a control has to be added there before its name
        // counts as taken.
        list.add(first.get());
        const int next = nameNumber(first->getCtrlName()) + 1;
        // A time control renamed by the user to the voltage counter's next
        // name: the next voltage control must not take it.
        auto time = makeAs<ProtocolDropControlItem>(1130, &device, 0.0, &manager);
        list.add(time.get());
        time->getNameEdit()->setText(QString("voltage ctrl%1").arg(next));
        // The typed name becomes the control's name through accept, so the name is in use before
        // the next control is made.
        time->onAcceptPropertyDialog();
        QCOMPARE(time->getCtrlName(), QString("voltage ctrl%1").arg(next));

        // If first ended in 7, the time control now holds "voltage ctrl8". The new control must
        // pass over it and take 9, which shows that names are compared across kinds and not only
        // among voltage controls.
        auto second = make(1128, &device, 0.0, &manager);
        QCOMPARE(second->getCtrlName(), QString("voltage ctrl%1").arg(next + 1));
    }

    void analysisKindsStartWithTheirDefaults()
    {
        struct Case {
            int type;
            // Runs in step with the type, 1131 below it, so 1134 gives 3 and 1142 gives 11.
            int analysisType;
            // A separate numbering that does not follow the order of the types: 1137 has 5 while
            // 1138 has 3. Voltage tracking has no place in it and gives -1. It cannot be computed
            // from the type.
            int idx;
            // Time points come in pairs that enclose an interval. The resistance and membrane
            // kinds need two intervals, one for V0 and one for V1, and therefore four points.
            int timePoints;
            const char* title;
            const char* description;
        };
        // clang-format off
        const Case cases[] = {
            {1134, 3, 0, 2, "Noise report property panel", "Allows estimation of the signals mean values and\nstandard deviations while applying a constant\nholding stimulus H0.\n\nTime points 1 and 2 must enclose an interval\nin which H0 is applied."},
            {1135, 4, 1, 2, "Histogram property panel", "Allows estimation of the histogram of a signal\nin a given interval I0.\n\nTime points 1 and 2 must enclose the interval\nI0."},
            {1136, 5, 2, 2, "Spectrum property panel", "Allows estimation of the spectrum of a signal\nin a given interval I0.\n\nTime points 1 and 2 must enclose the interval\nI0."},
            {1137, 6, 5, 4, "Resistance estimation property panel", "Allows estimation total DUT resistance.\nEstimations are based on current response\nfollowing a voltage step from V0 to V1.\n\nTime points 1 and 2 must enclose an interval\nin which V0 is reasonably at regime value.\n\nTime points 3 and 4 must enclose the interval\nin which V1 is reasonably at regime value."},
            {1138, 7, 3, 4, "Membrane test property panel", "Allows estimation of seal resistance, pipette\ncapacitance, access resistance, membrane\ncapacitance and membrane resistance.\nEstimations are based on current response\nfollowing a voltage step from V0 to V1.\n\nTime points 1 and 2 must enclose an interval\nin which V0 is reasonably at regime value.\n\nTime points 3 and 4 must enclose the interval\nwhere V1 is applied, starting from the step,\nso that the current peak is completely included."},
            {1139, 8, 4, 2, "I/V graph property panel", "Plots an I/V graph of the current and voltage\nvalues sampled within specific intervals.\n\nThe number of intervals can be modified, and\neach pair of consecutive time point must enclose\none of the intervals in which I/V samples are collected:\n\ne.g.Time points 1 and 2 must enclose an interval I0."},
            {1140, 9, -1, 2, "Voltage tracking property panel", "Allows automatic correction of applied current\nto keep a fixed potential.\n\nTime points 1 and 2 must enclose the interval\nI0 in which the potential is monitored."},
            {1141, 10, 6, 2, "Action potential threshold property panel", "Allows estimation of the voltage threshold for action\npotentials generation and subthreshold current.\n\nTime points 1 and 2 must enclose the interval\nI0 in which the potential is monitored."},
            {1142, 11, 7, 2, "Action potential statistics property panel", "Allows detection of action potentials and the estimation.\nof several statistics, such as inter AP time, AP frequency,\nAP durations, and AP rise slope.\n\nTime points 1 and 2 must enclose the interval\nI0 in which the action potentials are monitored."},
        };
        // clang-format on
        ProtocolEditorDevice device;
        for (const Case& c : cases) {
            auto analysis = makeAs<ProtocolDropAnalysisItem>(c.type, &device, 0.0);
            QVERIFY(analysis != nullptr);
            QCOMPARE(analysis->getAnalysisType(), c.analysisType);
            QCOMPARE(analysis->getAnalysisType(), c.type - 1131);
            QCOMPARE(analysis->getAnalysisTypeIdx(), c.idx);
            QCOMPARE(analysis->getTimePointsNum(), c.timePoints);
            // The selectors and the cursor list must have the same length, one entry of each for
            // every time point.
            QCOMPARE(static_cast<int>(analysis->getTimePointParams().size()), c.timePoints);
            QCOMPARE(static_cast<int>(analysis->getTimePointCursors().size()), c.timePoints);
            QCOMPARE(analysis->getPropertyDialog()->windowTitle(), QString(c.title));
            QCOMPARE(analysis->getDescriptionLabel()->text(), QString(c.description));
            QCOMPARE(analysis->text(), QString("Cursors not set"));
            QCOMPARE(analysis->background().color(), QColor(255, 255, 222));
            QVERIFY(!analysis->getReceiveData());
            for (int k = 1; k <= c.timePoints; k++) {
                // Time points are numbered from 1 in their labels but stored from 0, so "Time
                // point 1" is element 0.
                const auto& param = analysis->getTimePointParams()[static_cast<std::size_t>(k - 1)];
                QCOMPARE(param->getLabel()->text(), QString("Time point %1").arg(k));
                // No cursors have been given to the item yet, so the selector holds only its empty
                // entry.
                QCOMPARE(param->getCursorComboBox()->count(), 1);
                QCOMPARE(param->getCursorComboBox()->itemText(0), QString("<No cursor selected>"));
                // Time point k sits in grid row k + 1 with its selector in column 2, so the first
                // one is in row 2. The I/V graph uses row 1 for its interval count.
                QCOMPARE(analysis->getParamsLayout()->itemAtPosition(k + 1, 2)->widget(),
                    static_cast<QWidget*>(param->getCursorComboBox()));
            }
        }
    }

    void ivGraphIntervalsAddAndRemoveTimePointsAtTheEnd()
    {
        ProtocolEditorDevice device;
        auto iv = makeAs<ProtocolDropIvGraphItem>(1139, &device, 0.0);
        QSpinBox* intervals = iv->getIntervalsSpinBox();
        QCOMPARE(intervals->minimum(), 1);
        QCOMPARE(intervals->maximum(), 8);
        // One interval corresponds to the two time points that the item starts with.
        QCOMPARE(intervals->value(), 1);
        auto* intervalsLabel
            = qobject_cast<QLabel*>(iv->getParamsLayout()->itemAtPosition(1, 0)->widget());
        QCOMPARE(intervalsLabel->text(), QString("Intervals #"));

        // The pointers may be null here because the selectors need only the number of cursors. Six
        // cursors give seven entries, counting the empty one.
        const std::vector<ProtocolCursor*> sixCursors(6, nullptr);
        iv->setCursors(&sixCursors);
        // The first two points get different choices before the count changes, so the checks below
        // can tell whether growing and shrinking leaves them alone.
        iv->getTimePointParams()[0]->getCursorComboBox()->setCurrentIndex(2);
        iv->getTimePointParams()[1]->getCursorComboBox()->setCurrentIndex(3);

        // Each interval has two time points, so going from 1 to 3 adds points 3 to 6 behind the
        // existing pair.
        intervals->setValue(3);
        QCOMPARE(iv->getTimePointsNum(), 6);
        QCOMPARE(iv->getTimePointParams().size(), std::size_t(6));
        QCOMPARE(iv->getTimePointCursors().size(), std::size_t(6));
        // Only the new points are visited. They continue the grid in rows 4 to 7, with the label
        // in column 0.
        for (int k = 3; k <= 6; k++) {
            auto* label
                = qobject_cast<QLabel*>(iv->getParamsLayout()->itemAtPosition(k + 1, 0)->widget());
            QVERIFY(label != nullptr);
            QCOMPARE(label->text(), QString("Time point %1").arg(k));
            // New selectors offer every cursor of the list.
            QCOMPARE(iv->getTimePointParams()[static_cast<std::size_t>(k - 1)]
                         ->getCursorComboBox()
                         ->count(),
                7);
        }
        // Element 3 is time point 4, the last one that survives the next change. Its choice shows
        // that removal stops at the right place.
        iv->getTimePointParams()[3]->getCursorComboBox()->setCurrentIndex(5);

        // Two intervals keep four points, so points 5 and 6 go, and with them grid rows 6 and 7.
        // Removing from the front would instead shift the choices 2, 3 and 5.
        intervals->setValue(2);
        QCOMPARE(iv->getTimePointsNum(), 4);
        QCOMPARE(iv->getTimePointParams().size(), std::size_t(4));
        // Shrinking has to take the widgets out of the grid and not only drop the selectors from
        // the vector. One cell of each freed row is checked.
        QVERIFY(iv->getParamsLayout()->itemAtPosition(6, 0) == nullptr);
        QVERIFY(iv->getParamsLayout()->itemAtPosition(7, 2) == nullptr);
        QCOMPARE(iv->getTimePointParams()[0]->getCursorIdx(), 2);
        QCOMPARE(iv->getTimePointParams()[1]->getCursorIdx(), 3);
        QCOMPARE(iv->getTimePointParams()[3]->getCursorIdx(), 5);

        // The same link in the other direction: setting eight time points must move the spin box
        // to 8 / 2 = 4 intervals, so that the panel and the item agree.
        iv->setTimePointsNum(8);
        QCOMPARE(intervals->value(), 4);
        QCOMPARE(iv->getTimePointsNum(), 8);
    }

private:
    // Held as a member so that the environment made in initTestCase stays alive through all the
    // tests.
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(ProtocolDropItemsTest)
#include "ProtocolDropItemsTest.moc"
