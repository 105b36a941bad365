// The protocol previews: the cursor bar's layout and texts, the allowed
// stimulus under a holding value, the limit checks with their messages, the
// full and the minimal drawing of loops and sweeps, and what a full preview
// publishes to its protocol; drawn through a stand-in editor that owns a
// full preview of real editor items.
#include "view/protocol/ProtocolPreview.h"
#include "protocol/ProtocolManager.h"
#include "support/CallLoggingDevice.h"
#include "support/DecimalCommaLocale.h"
#include "support/GuiTestEnvironment.h"
#include "support/ProtocolEditorDevice.h"
#include "view/Curve.h"
#include "view/protocol/EpisodicProtocolWidget.h"
#include "view/protocol/FakeProtocolEditor.h"
#include "view/protocol/GapfreeProtocolWidget.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolDropItemFactory.h"
#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"
#include "view/protocol/ProtocolPlot.h"
#include "view/protocol/ProtocolPropertyDialog.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QtTest>

#include <cfloat>
#include <memory>

using tavu_test::FakeEditorFactory;
using tavu_test::FakeProtocolEditor;
using tavu_test::ProtocolEditorDevice;

namespace {

// The 0.5 ms minimum is the limit the short sine runs into. Range200 is in millivolts, so the
// limits and messages of a preview using it are too.
const RangedMeasurement_t TimeRange(0.5, 10000.0, 0.5, PrefixMilli, "s");
const RangedMeasurement_t Range200(-200.0, 200.0, 0.125, PrefixMilli, "V");

// The cast is unchecked: param must really be a ProtocolDropItemDoubleParam, as the value, step
// and time parameters passed here are.
void setDouble(ProtocolDropItemParam* param, double value)
{
    static_cast<ProtocolDropItemDoubleParam*>(param)->setValue(value);
}

// A voltage-clamp protocol on a range of -200 to 200 mV whose editor's full
// preview draws the items the test adds.
struct Drawn {
    // The device gets its ranges before the protocol is built, and the editor is looked up
    // afterwards, because building the protocol is what makes the factory create it. With episodic
    // false the protocol is gap-free.
    explicit Drawn(bool episodic = true)
    {
        device.setVoltageRange(Range200);
        device.setTimeRange(TimeRange);
        if (episodic) {
            protocol = std::make_unique<EpisodicVoltageProtocolWidget>(&device, "p", nullptr);
        } else {
            protocol = std::make_unique<GapfreeVoltageProtocolWidget>(&device, "p", nullptr);
        }
        editor = editors.last();
    }
    ProtocolPreview& preview() const { return *editor->preview; }
    // A step of value v for t ms (value step dv per sweep or repetition).
    ProtocolDropItem* step(double v, double t, double dv = 0.0)
    {
        ProtocolDropItem* item
            = editor->addItem(createProtocolDropItem(1102, &device, nullptr, 0.0));
        setDouble(item->getX0Param(), v);
        setDouble(item->getXStepParam(), dv);
        setDouble(item->getT0Param(), t);
        return item;
    }
    // A sine uses the same parameters as a step with other meanings: the value step holds the
    // amplitude and the time holds the frequency in Hz, so 100 gives a period of 10 ms.
    ProtocolDropItem* sine(double offset, double amplitude, double hz)
    {
        ProtocolDropItem* item
            = editor->addItem(createProtocolDropItem(1116, &device, nullptr, 0.0));
        setDouble(item->getX0Param(), offset);
        setDouble(item->getXStepParam(), amplitude);
        setDouble(item->getT0Param(), hz);
        return item;
    }
    // A loop over the items before it: 1121 repeat, 1123 repeat with steps,
    // 1125 infinite repeat.
    void loop(int type, int items, int repetitions = 1)
    {
        ProtocolDropItem* item
            = editor->addItem(createProtocolDropItem(type, &device, nullptr, 0.0));
        // Valid just for the loop types listed above; a step or sine type passed to this method
        // would be cast to the wrong class.
        auto* loop = static_cast<ProtocolDropXRepSeqScaledItem*>(item);
        loop->getItemsNumParam()->setValue(items);
        // May be null for a loop without a repetition count; the argument is then ignored.
        if (loop->getRepetitionsParam() != nullptr) {
            loop->getRepetitionsParam()->setValue(repetitions);
        }
    }
    std::vector<int> curveKinds() const
    {
        std::vector<int> kinds;
        for (const Curve* curve : preview().getCurves()) {
            kinds.push_back(curve->kind());
        }
        return kinds;
    }
    // The y values of the drawn points after the first of each curve.
    std::vector<double> drawnValues(const ProtocolPreview& from) const
    {
        std::vector<double> values;
        for (const Curve* curve : from.getCurves()) {
            // Sample 0 is where the curve starts, at the holding for a sweep, and not a stimulus
            // value. A constant step then adds its start and its end, so a value of 3 appears as
            // 3, 3.
            for (std::size_t i = 1; i < curve->dataSize(); ++i) {
                values.push_back(curve->sample(i).y());
            }
        }
        return values;
    }

    // Declared first so that the factory exists when the constructor builds the protocol. The
    // protocol comes after the device and is therefore destroyed before it.
    FakeEditorFactory editors;
    ProtocolEditorDevice device;
    std::unique_ptr<ProtocolWidget> protocol;
    FakeProtocolEditor* editor = nullptr;
};

} // namespace

class ProtocolPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    void theCursorBarCarriesItsTextsAndSwitchesCursorManagement()
    {
        ProtocolEditorDevice device;
        ProtocolPreview preview(&device, TimeRange, Range200, "Protocol Preview");
        QVERIFY(!preview.isMinimal());
        // The preview is not shown here, so isVisible() would be false for its children whatever
        // their state; isHidden() reports what was set on the widget itself.
        QVERIFY(!preview.getCursorBar()->isHidden());
        QPushButton* manage = preview.getManageCursorsButton();
        QCOMPARE(manage->text(), QString("Manage cursors"));
        QVERIFY(manage->isCheckable() && !manage->isChecked());
        QCOMPARE(preview.findChild<QLabel*>("helpLabel")->toolTip(),
            QString("Click Manage Cursors to interact with the protocol cursors:\n"
                    "- double click on the plot to create a new cursor\n"
                    "- right click on a cursor to open its properties panel\n"
                    "- left click and drag to move a cursor\n"
                    "- drag a cursor below the plot to delete it (WARNING: this can't be "
                    "undone)"));
        QCOMPARE(preview.getTriggerWarningLabel()->toolTip(),
            QString("Output digital trigger events are not available for this device."));
        QVERIFY(preview.getTriggerWarningLabel()->isHidden());
        QVERIFY(!preview.getPlaceholderLabel()->isHidden());
        QCOMPARE(preview.getBinLabel()->toolTip(),
            QString("Cursors bin: drag cursors here to delete them"));
        QCOMPARE(preview.getBinLabel()->size(), QSize(32, 32));
        QCOMPARE(preview.getHintLabel()->text(), QString());
        QCOMPARE(preview.getHintLabel()->styleSheet(), QString("color:red"));

        // The button drives the hint and the plot's cursor management together, and the second
        // click has to undo both.
        manage->click();
        QCOMPARE(preview.getHintLabel()->text(), QString(" Double-click to add cursors "));
        QVERIFY(preview.getPlot()->isCursorManagementOn());
        manage->click();
        QCOMPARE(preview.getHintLabel()->text(), QString());
        QVERIFY(!preview.getPlot()->isCursorManagementOn());

        // The bin opens while a cursor is over it.
        const qint64 closed = preview.getBinLabel()->pixmap(Qt::ReturnByValue).cacheKey();
        emit preview.getPlot()->openCursorBin(true);
        QVERIFY(preview.getBinLabel()->pixmap(Qt::ReturnByValue).cacheKey() != closed);
        QVERIFY(!preview.getBinLabel()->pixmap(Qt::ReturnByValue).isNull());
        emit preview.getPlot()->openCursorBin(false);
        QCOMPARE(preview.getBinLabel()->pixmap(Qt::ReturnByValue).cacheKey(), closed);

        // The warning and the placeholder trade places, so the bar shows one of the two at a time.
        preview.setTriggerWarningVisible(true);
        QVERIFY(!preview.getTriggerWarningLabel()->isHidden());
        QVERIFY(preview.getPlaceholderLabel()->isHidden());

        QVERIFY(!preview.isErrorShown());
        QCOMPARE(preview.getErrorText(), QString("ERROR"));

        MinimalProtocolPreview minimal(&device, TimeRange, Range200, "Preview");
        QVERIFY(minimal.isMinimal());
        QVERIFY(minimal.getCursorBar()->isHidden());

        // Set before the preview is built, as the tooltip depends on the device. The text names
        // one trigger fewer than the device's maximum: 3 gives 2.
        device.maxOutputTriggerEvents = 3;
        ProtocolPreview withTriggers(&device, TimeRange, Range200, "Protocol Preview");
        QCOMPARE(withTriggers.getTriggerWarningLabel()->toolTip(),
            QString("Too many output digital trigger events set.\nOnly the first 2 triggers will "
                    "be applied."));
    }

    void theHoldingNarrowsTheAllowedStimulus()
    {
        ProtocolEditorDevice device;
        ProtocolPreview preview(&device, TimeRange, Range200, "Protocol Preview");
        struct Case {
            Measurement_t holding;
            double minimum, maximum;
        };
        // The holding adds to the stimulus, and both the sum and the stimulus alone have to stay
        // in the range. With -20 mV the minimum is -200 + 20 = -180, while the maximum, which
        // would be 220, stays at 200. The third and fourth rows are the same holdings in other
        // prefixes, so they have to be converted first.
        const Case cases[] = {
            {Measurement_t(-20.0, PrefixMilli, "V"), -180.0, 200.0},
            {Measurement_t(20.0, PrefixMilli, "V"), -200.0, 180.0},
            {Measurement_t(-0.02, PrefixNone, "V"), -180.0, 200.0},
            {Measurement_t(20000.0, PrefixMicro, "V"), -200.0, 180.0},
            {Measurement_t(0.0, PrefixMilli, "V"), -200.0, 200.0},
        };
        for (const Case& c : cases) {
            preview.setHolding(c.holding);
            QCOMPARE(preview.getMinimumAllowed(), c.minimum);
            QCOMPARE(preview.getMaximumAllowed(), c.maximum);
        }
        // A new range keeps the holding, in its own prefix.
        preview.setHolding(Measurement_t(-20.0, PrefixMilli, "V"));
        // The kept -20 mV counts as -0.02 V in the new range, so the minimum becomes -1 + 0.02 =
        // -0.98.
        preview.setStimulusRange(RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNone, "V"));
        QCOMPARE(preview.getMinimumAllowed(), -0.98);
        QCOMPARE(preview.getMaximumAllowed(), 1.0);
    }

    void aStepAtTheMaximumPassesAndAboveItFails()
    {
        Drawn d;
        d.preview().setHolding(Measurement_t(20.0, PrefixMilli, "V"));
        // A holding of 20 mV leaves 200 - 20 = 180 mV. The limit itself is allowed; half a
        // millivolt more is not.
        ProtocolDropItem* step = d.step(180.0, 10.0);
        d.editor->onUpdateProtocol();
        QCOMPARE(d.protocol->getComputedStatus(), 0);
        QVERIFY(d.protocol->isValid());
        QVERIFY(!d.preview().isErrorShown());
        QCOMPARE(d.protocol->background().color(), QColor(191, 255, 191));

        setDouble(step->getX0Param(), 180.5);
        d.editor->onUpdateProtocol();
        QCOMPARE(d.protocol->getComputedStatus(), 6);
        QVERIFY(!d.protocol->isValid());
        QVERIFY(d.preview().isErrorShown());
        QCOMPARE(d.preview().getErrorText(), QString("Item stimulus above max value: 180 mV"));
        QCOMPARE(d.protocol->background().color(), QColor(255, 191, 191));

        // A positive holding leaves the lower limit at the range's own -200 mV, so -201 fails with
        // a status and message of its own.
        setDouble(step->getX0Param(), -201.0);
        d.editor->onUpdateProtocol();
        QCOMPARE(d.protocol->getComputedStatus(), 7);
        QCOMPARE(d.preview().getErrorText(), QString("Item stimulus below min value: -200 mV"));
    }

    void messagesWriteNumbersWithADecimalPointInAnyLocale()
    {
        tavu_test::DecimalCommaLocale locale;
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Drawn d;
        d.preview().setHolding(Measurement_t(20.5, PrefixMilli, "V"));
        d.step(190.0, 10.0);
        d.editor->onUpdateProtocol();
        // The former default is put back before the comparison, because a failing QCOMPARE returns
        // at once and would leave the German locale to later tests.
        QLocale::setDefault(previous);
        QCOMPARE(d.preview().getErrorText(), QString("Item stimulus above max value: 179.5 mV"));
    }

    void aShortSinePeriodFailsWhateverItsAmplitude()
    {
        // 1 / 4000 Hz is 0.25 ms, under the 0.5 ms minimum. The 900 mV sine leaves the stimulus
        // range as well, yet the duration status is reported, so that check takes precedence.
        for (const double amplitude : {1.0, 150.0, 900.0}) {
            Drawn d;
            d.sine(0.0, amplitude, 4000.0); // a period of 0.25 ms
            d.editor->onUpdateProtocol();
            QCOMPARE(d.protocol->getComputedStatus(), 8);
            QCOMPARE(d.preview().getErrorText(), QString("Item duration below min value: 0.5 ms"));
        }
    }

    void theMinimalPreviewShortensLoopsTheFullOneDrawsThemAll()
    {
        Drawn d;
        d.step(0.0, 10.0, 1.0);
        d.loop(1123, 1, 10); // repeat with steps: the value rises by 1 per repetition
        ProtocolEditorDevice& device = d.device;
        ProtocolPropertyDialog panel(&device, TimeRange, Range200);
        MinimalProtocolPreview& minimal = *panel.getPreview();
        minimal.setProtocolWidget(d.protocol.get());
        minimal.updateView();
        d.editor->onUpdateProtocol();

        // Repetition r holds the value r with a start and an end point, so the full preview draws
        // 20 values, from 0, 0 to 9, 9, in one curve.
        std::vector<double> all;
        for (int r = 0; r < 10; ++r) {
            all.insert(all.end(), {double(r), double(r)});
        }
        QCOMPARE(d.drawnValues(d.preview()), all);
        QCOMPARE(d.curveKinds(), std::vector<int>({4}));
        // Two points each for repetitions 0 to 3 and for the last one, 9: the shortened drawing
        // shows how the value steps and where the loop ends.
        QCOMPARE(d.drawnValues(minimal), (std::vector<double>{0, 0, 1, 1, 2, 2, 3, 3, 9, 9}));
        QCOMPARE(minimal.getCurves().size(), std::size_t(2));
        QCOMPARE(minimal.getCurves()[1]->kind(), 6);
        QCOMPARE(minimal.getCurves()[0]->pen().widthF(), 2.0);
    }

    void anEndlessLoopIsDrawnTwiceTheSecondPassDashed()
    {
        Drawn d(false);
        d.step(-10.0, 10.0);
        d.step(10.0, 10.0);
        // The loop takes in the one item before it, so the -10 mV step is drawn once and the 10 mV
        // step twice: three timing entries, the third with repetition 1.
        d.loop(1125, 1);
        d.editor->onUpdateProtocol();
        QCOMPARE(d.protocol->getComputedStatus(), 0);
        QCOMPARE(d.curveKinds(), (std::vector<int>{4, 6}));
        QCOMPARE(d.protocol->getTimingEntries()->size(), std::size_t(3));
        QCOMPARE((*d.protocol->getTimingEntries())[2].repetition, 1);
    }

    void noSweepsDrawNothing()
    {
        Drawn d;
        d.step(10.0, 10.0);
        // QSpinBox raises a value to its minimum, so the minimum has to go down first for 0 to be
        // accepted.
        d.editor->sweepsSpinBox->setMinimum(0);
        d.editor->sweepsSpinBox->setValue(0);
        d.editor->onUpdateProtocol();
        QVERIFY(d.preview().getCurves().empty());
        // With nothing drawn the extent is reversed, min at the largest double and max at the
        // lowest, so that a first value would replace both. A min above max therefore marks an
        // empty drawing.
        QCOMPARE(d.protocol->getStimulusExtent().min, DBL_MAX);
        QCOMPARE(d.protocol->getStimulusExtent().max, -DBL_MAX);
        QVERIFY(d.protocol->getTimingEntries()->empty());
    }

    void aFullPreviewPublishesItsDrawingToTheProtocol()
    {
        Drawn d;
        d.editor->holdSpinBox->setValue(-70.0);
        d.editor->sweepsSpinBox->setValue(3);
        d.step(-20.0, 10.0, 10.0);
        d.sine(0.0, 5.0, 100.0);
        d.editor->onUpdateProtocol();
        QCOMPARE(d.protocol->getComputedStatus(), 0);
        QCOMPARE(d.protocol->getExpandedItems().size(), std::size_t(2));
        // Two items in three sweeps give 6 entries, while the expanded items count each item once.
        // Sweeps are numbered from 0, so the last entry has sweep 2.
        QCOMPARE(d.protocol->getTimingEntries()->size(), std::size_t(6));
        QCOMPARE((*d.protocol->getTimingEntries())[5].sweep, 2);
        const RangedMeasurement_t extent = d.protocol->getStimulusExtent();
        // The step goes through -20, -10 and 0 over the sweeps and the sine swings from -5 to 5.
        // The extent covers these values and not the -70 mV holding.
        QCOMPARE(extent.min, -20.0);
        QCOMPARE(extent.max, 5.0);
        QCOMPARE(extent.prefix, static_cast<int32_t>(PrefixMilli));
        QCOMPARE(QString::fromStdString(extent.unit), QString("V"));
        // Each sweep starts at the holding; later sweeps are thinner.
        const std::vector<Curve*>& curves = d.preview().getCurves();
        QCOMPARE(curves.size(), std::size_t(3));
        QCOMPARE(curves[0]->sample(0), QPointF(0.0, -70.0));
        QCOMPARE(curves[2]->pen().widthF(), 1.0);
        QVERIFY(curves[2]->dataSize() <= 1024);
        // The fitted stimulus axis leaves room above and below the drawing:
        // the holding (-70 mV) and the sine's top (5 mV) are off the frame.
        const QwtInterval fitted = d.preview().getPlot()->axisInterval(QwtPlot::yLeft);
        QVERIFY(fitted.minValue() < -70.0 && fitted.minValue() > -80.0);
        QVERIFY(fitted.maxValue() > 5.0 && fitted.maxValue() < 15.0);

        // The protocol starts with what was drawn.
        d.protocol->prepareDeviceItems();
        QCOMPARE(d.protocol->getDeviceItems().size(), std::size_t(2));
        // One sweep: the step and one sine period.
        QCOMPARE(d.protocol->getTotalDuration(), 10.0 + 10.0);
    }

    void aFailedExpansionMarksTheProtocolAndStopsTheCursors()
    {
        Drawn d;
        d.step(10.0, 10.0);
        d.loop(1121, 3, 2); // three items asked, one there
        // Management is switched on before the failing update, so that the checks below can see it
        // being switched off, in the button and in the plot alike.
        d.preview().getManageCursorsButton()->click();
        d.editor->onUpdateProtocol();
        QCOMPARE(d.protocol->getComputedStatus(), 1);
        QVERIFY(!d.protocol->isValid());
        QCOMPARE(d.preview().getErrorText(), QString("Not enough items for sequence"));
        QVERIFY(d.preview().isErrorShown());
        QVERIFY(!d.preview().getManageCursorsButton()->isChecked());
        QVERIFY(!d.preview().getPlot()->isCursorManagementOn());

        // The minimal preview leaves the protocol alone and draws nothing.
        d.protocol->setStatus(0);
        MinimalProtocolPreview minimal(&d.device, TimeRange, Range200, "Preview");
        minimal.setProtocolWidget(d.protocol.get());
        minimal.updateView();
        QVERIFY(minimal.getCurves().empty());
        QCOMPARE(d.protocol->getComputedStatus(), 0);
    }

    void theManagerStartsOnlyWhatThePreviewPassed()
    {
        Drawn d;
        d.editor->holdSpinBox->setValue(-70.0);
        d.editor->sweepsSpinBox->setValue(2);
        // A device apart from the one the protocol was built on, so its log holds just the calls
        // that come through the manager.
        tavu_test::CallLoggingDevice device;
        ProtocolManager manager(&device);
        // Never previewed: refused, nothing sent.
        QCOMPARE(manager.startProtocol(d.protocol.get()), ProtocolNotProcessed);
        QVERIFY(device.calls().empty());

        d.step(-20.0, 10.0, 5.0);
        d.sine(0.0, 5.0, 100.0);
        d.editor->onUpdateProtocol();
        QCOMPARE(manager.startProtocol(d.protocol.get()), ProtocolStarted);
        // The order matters: the structure first, then one call per segment in playing order, then
        // the start.
        QCOMPARE(device.operations(),
            (std::vector<std::string>{"setVoltageProtocolStructure", "setVoltageProtocolStep",
                "setVoltageProtocolSine", "startProtocol"}));
        using Args = std::vector<std::string>;
        // Protocol 0: two segments, two sweeps, resting at the holding.
        QCOMPARE(device.calls()[0].arguments, (Args{"0", "2", "2", "{-70, 4, V}", "true"}));
        // The segments the preview drew, in the stimulus range's millivolts:
        // index, next, repetitions, steps per repetition, values, times.
        QCOMPARE(device.calls()[1].arguments,
            (Args{"0", "1", "1", "false", "{-20, 4, V}", "{5, 4, V}", "{10, 4, s}", "{0, 4, s}",
                "false"}));
        // The second segment names 2 as its next, one past the last index. Offset, amplitude and
        // frequency are each followed by their step, here 0.
        QCOMPARE(device.calls()[2].arguments,
            (Args{"1", "2", "1", "false", "{0, 4, V}", "{0, 4, V}", "{5, 4, V}", "{0, 5, V}",
                "{100, 5, Hz}", "{0, 5, Hz}", "false"}));

        // A failed check of the last preview is latched at the next start:
        // a holding of -190 mV leaves -10 mV to 200 mV for the -20 mV step.
        d.preview().setHolding(Measurement_t(-190.0, PrefixMilli, "V"));
        // The manager goes by the status of the last update, so the new holding counts for a start
        // once this has run.
        d.editor->onUpdateProtocol();
        QCOMPARE(d.protocol->getComputedStatus(), 7);
        device.clearCalls();
        QCOMPARE(manager.startProtocol(d.protocol.get()), ProtocolStimulusTooLow);
        QVERIFY(device.calls().empty());
        // The device copies stay those of the last start that went through.
        QCOMPARE(d.protocol->getDeviceItems().size(), std::size_t(2));

        // Mended and previewed again, it starts as the next protocol.
        d.preview().setHolding(Measurement_t(-70.0, PrefixMilli, "V"));
        d.editor->onUpdateProtocol();
        QCOMPARE(manager.startProtocol(d.protocol.get()), ProtocolStarted);
        // A refused start uses up no number: after protocol 0 and the refusal above, the next one
        // is 1.
        QCOMPARE(device.calls()[0].arguments[0], std::string("1"));
    }

private:
    // Made in initTestCase() and destroyed with the test object, while the QApplication created by
    // QTEST_MAIN still exists.
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(ProtocolPreviewTest)
#include "ProtocolPreviewTest.moc"
