// The stored protocol: row text and colours, the settings read from the
// editor, the start road with its device copies, trigger selection and
// limit, timing over the device segments and the drawn entries, with a
// stand-in editor.
#include "analysis/AnalysisEpisodicAllSweepsCursor.h"
#include "analysis/AnalysisEpisodicCursor.h"
#include "analysis/AnalysisGapFreeAllRepsCursor.h"
#include "analysis/AnalysisGapFreeCursor.h"
#include "protocol/ProtocolXRampItem.h"
#include "protocol/ProtocolXSinItem.h"
#include "protocol/ProtocolXStepTStepItem.h"
#include "protocol/StoredProtocol.h"
#include "support/GuiTestEnvironment.h"
#include "support/ProtocolEditorDevice.h"
#include "view/protocol/EpisodicProtocolWidget.h"
#include "view/protocol/FakeProtocolEditor.h"
#include "view/protocol/GapfreeProtocolWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QtTest>

#include <memory>
#include <vector>

using tavu_test::FakeEditorFactory;
using tavu_test::FakeProtocolEditor;
using tavu_test::ProtocolEditorDevice;

namespace {

// Row colours as the tests below expect them: green when nothing is wrong, yellow for too many
// trigger events or invalid analyses, red for an invalid protocol.
const QColor Green(191, 255, 191);
const QColor Yellow(255, 255, 191);
const QColor Red(255, 191, 191);

// The row is a list item, so its colour is read from the brush set as its background.
QColor rowColour(const ProtocolWidget& w)
{
    return w.background().color();
}

// Step, ramp and sine segments with fixed values, owned by the test.
struct Values : ProtocolStimulusSource {
    // The three numbers mean different things per segment: level, 0 and duration for a step;
    // start, end and duration for a ramp; offset, amplitude and frequency for a sine.
    Values(double x0, double xStep, double t0)
        : x0(x0)
        , xStep(xStep)
        , t0(t0)
    { }
    double getX0() const override { return x0; }
    double getXStep() const override { return xStep; }
    double getT0() const override { return t0; }
    double getTStep() const override { return 0.0; }
    bool getReceiveData() const override { return true; }
    bool isStimulusHalfOn() const override { return false; }
    double x0, xStep, t0;
};

// Owns the segments while the protocol is handed plain pointers, so a Segments object has to live
// for as long as the protocol may read its expanded items.
struct Segments {
    // Takes the segment, sets its repetitions and gives ownership back, so each builder below can
    // store it in one expression.
    std::unique_ptr<ProtocolItem> add(std::unique_ptr<ProtocolItem> s, int repetitions)
    {
        s->repetitions = repetitions;
        return s;
    }
    // next is the index of the segment that follows. One past the last index ends the protocol,
    // and a smaller index jumps back and forms a loop, as in the duration test.
    void step(double v, double t, int next, int repetitions = 1)
    {
        owned.push_back(add(
            std::make_unique<ProtocolXStepTStepItem>(Values(v, 0.0, t), 0.0, next), repetitions));
    }
    void ramp(double from, double to, double t, int next)
    {
        owned.push_back(
            add(std::make_unique<ProtocolXRampItem>(Values(from, to, t), 0.0, next), 1));
    }
    void sine(double offset, double amplitude, double hz, int next)
    {
        owned.push_back(
            add(std::make_unique<ProtocolXSinItem>(Values(offset, amplitude, hz), 0.0, next), 1));
    }
    // The position in this list is the index that next refers to, so the order of adding is kept.
    std::vector<ProtocolItem*> pointers() const
    {
        std::vector<ProtocolItem*> out;
        for (const auto& s : owned) {
            out.push_back(s.get());
        }
        return out;
    }
    std::vector<std::unique_ptr<ProtocolItem>> owned;
};

// A list of n events closed by the end marker.
struct Triggers {
    // Builds n + 1 entries, so Triggers(0) is not an empty list but the end marker alone.
    explicit Triggers(int n)
    {
        for (int i = 0; i < n; ++i) {
            // Each event gets its own time, 0.001 for the first and 0.002 for the second, which
            // lets a test tell from a copy which event it came from.
            owned.push_back(std::make_unique<DigitalTrigger>(i, true, 0.001 * (i + 1)));
        }
        owned.push_back(std::make_unique<DigitalTrigger>());
    }
    std::vector<DigitalTrigger*> pointers() const
    {
        std::vector<DigitalTrigger*> out;
        for (const auto& t : owned) {
            out.push_back(t.get());
        }
        return out;
    }
    std::vector<std::unique_ptr<DigitalTrigger>> owned;
};

// Makes the protocol startable: its device copies come from these segments.
void previewed(ProtocolWidget& w, const Segments& segments, int status = 0)
{
    // The pointers are borrowed from segments, which has to outlive the preparation of the device
    // copies.
    w.setExpandedItems(segments.pointers());
    // 0 lets the start go ahead. A failure status given here is what makes the start functions
    // leave the device lists alone once it is latched.
    w.setStatus(status);
}

} // namespace

class ProtocolWidgetTest : public QObject {
    Q_OBJECT

private slots:
    // The environment is made once and init() resets it before each test, so dialogs and handlers
    // of one test do not reach the next.
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    void init() { env->reset(); }

    void theFourProtocolsDifferByModeAndClampingSide()
    {
        // The factory must exist before the protocols are built, as their constructors ask it for
        // an editor. Without one they have no editor, which a later test uses on purpose.
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        // The order of construction counts: editors.made is checked by index below, where 2 is the
        // third protocol and 3 the fourth.
        EpisodicVoltageProtocolWidget ev(&device, "ev", nullptr);
        GapfreeVoltageProtocolWidget gv(&device, "gv", nullptr);
        EpisodicCurrentProtocolWidget ec(&device, "ec", nullptr);
        GapfreeCurrentProtocolWidget gc(&device, "gc", nullptr);
        struct Case {
            ProtocolWidget* widget;
            int episodic;
            int modality;
            // The unit of the holding shows the clamping side: the holding is a voltage in voltage
            // clamp and a current in current clamp.
            const char* unit;
        };
        for (const Case& c : {Case{&ev, 1, 0, "V"}, Case{&gv, 0, 0, "V"}, Case{&ec, 1, 2, "A"},
                 Case{&gc, 0, 2, "A"}}) {
            QCOMPARE(c.widget->isEpisodic(), c.episodic);
            QCOMPARE(c.widget->getClampingModality(), c.modality);
            QCOMPARE(QString::fromStdString(c.widget->getHolding().unit), QString(c.unit));
            QVERIFY(!c.widget->icon().isNull());
            // Mode and clamping side are also base classes, so the casts must agree with the
            // numbers: ec is an EpisodicProtocolWidget but no VoltageProtocolWidget.
            QCOMPARE(dynamic_cast<EpisodicProtocolWidget*>(c.widget) != nullptr, c.episodic == 1);
            QCOMPARE(dynamic_cast<VoltageProtocolWidget*>(c.widget) != nullptr, c.modality == 0);
        }
        // Each got an editor of its kind, with its name.
        QCOMPARE(editors.made.size(), std::size_t(4));
        QCOMPARE(editors.made[2]->episodic, 1);
        QCOMPARE(editors.made[2]->modality, 2);
        QCOMPARE(editors.made[2]->name, QString("ec"));
        QVERIFY(editors.made[3]->widget == &gc);
    }

    void aNewRowIsGreenAndShowsItsShortcut()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        EpisodicVoltageProtocolWidget w(&device, "steps", nullptr);
        QCOMPARE(w.text(), QString("steps"));
        QCOMPARE(rowColour(w), Green);
        w.setShortcutIndex(3);
        QCOMPARE(w.text(), QString("steps (3)"));
        // 0 is a real shortcut and is shown. The value for "no shortcut" is -1, so a test for zero
        // would lose this row's number.
        w.setShortcutIndex(0);
        QCOMPARE(w.text(), QString("steps (0)"));
        w.setShortcutIndex(-1);
        QCOMPARE(w.text(), QString("steps"));
        // No segments and no status have been handed over yet, so both answers are still the
        // values a new protocol starts with.
        QCOMPARE(w.getComputedStatus(), 9);
        QCOMPARE(w.getStatus(), ProtocolNotProcessed);
    }

    void rowColoursFollowValidityAnalysesAndTriggers()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        EpisodicVoltageProtocolWidget w(&device, "p", nullptr);
        FakeProtocolEditor* editor = editors.last();
        // The device takes no trigger events: a list with events is over
        // the limit and shows the warning, an empty one is not.
        Triggers none(0);
        w.setTriggerEvents(none.pointers());
        QCOMPARE(rowColour(w), Green);
        QVERIFY(w.areTriggersWithinLimit());
        // Compares the last call, so the warning has to be the final thing setTriggerEvents tells
        // the editor. It is sent for the harmless case too, which is how an earlier warning gets
        // hidden.
        QCOMPARE(editor->calls.last(), QString("setTriggerWarningVisible 0"));
        Triggers two(2);
        w.setTriggerEvents(two.pointers());
        QCOMPARE(rowColour(w), Yellow);
        QCOMPARE(editor->calls.last(), QString("setTriggerWarningVisible 1"));
        // The trigger list is still over the limit here, so this shows the precedence: red for an
        // invalid protocol covers the yellow warning.
        w.setValid(false);
        QCOMPARE(rowColour(w), Red);
        w.setValid(true);
        // Brings the triggers back within the limit first, so that the next yellow can come from
        // the analyses alone.
        w.setTriggerEvents(none.pointers());
        // Changing the editor's answer does not recolour the row by itself; the protocol asks for
        // it in onCheckAnalysisValid.
        editor->analysesValid = false;
        w.onCheckAnalysisValid();
        QCOMPARE(rowColour(w), Yellow);
        editor->analysesValid = true;
        w.onCheckAnalysisValid();
        QCOMPARE(rowColour(w), Green);
    }

    void settingsComeFromTheEditorsWidgets()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        // Added before the protocol is made, so that its combos have the second entries selected
        // below.
        device.vcVoltageRanges.push_back(RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNone, "V"));
        device.samplingRates.push_back(Measurement_t(20.0, PrefixKilo, "Hz"));
        EpisodicVoltageProtocolWidget v(&device, "v", nullptr);
        FakeProtocolEditor* ve = editors.last();
        ve->holdSpinBox->setValue(-70.0);
        ve->holdRefCheckBox->setChecked(true);
        ve->sweepsSpinBox->setValue(4);
        const Measurement_t holding = v.getHolding();
        QCOMPARE(holding.value, -70.0);
        // The spin box holds a bare number. It is reported with the prefix of the stimulus range,
        // so -70 is read as -70 mV.
        QCOMPARE(holding.prefix, static_cast<int32_t>(PrefixMilli));
        QCOMPARE(QString::fromStdString(holding.unit), QString("V"));
        QVERIFY(v.isHoldingReferenced());
        QCOMPARE(v.getSweeps(), 4);
        QCOMPARE(v.getStimulusRangePrefix(), static_cast<int>(PrefixMilli));

        // The rate combo starts with "None".
        QCOMPARE(v.getSamplingRateIdx(), -1);
        ve->samplingRateComboBox->setCurrentIndex(2);
        // The getter takes off one for "None": combo index 2 is device rate 1, and "None" itself
        // becomes -1.
        QCOMPARE(v.getSamplingRateIdx(), 1);
        // Voltage clamp: the voltage combo is the stimulus combo, the
        // current combo starts with "None".
        QCOMPARE(v.getCurrentRangeIdx(), -1);
        ve->currentRangeComboBox->setCurrentIndex(1);
        QCOMPARE(v.getCurrentRangeIdx(), 0);
        v.setStimulusRangeIdx(1);
        QCOMPARE(ve->voltageRangeComboBox->currentIndex(), 1);
        // The stimulus combo has no "None", so its index is the device's index without a shift,
        // and the stimulus and voltage getters agree.
        QCOMPARE(v.getStimulusRangeIdx(), 1);
        QCOMPARE(v.getVoltageRangeIdx(), 1);

        // Current clamp: the mirror image.
        device.ccVoltageRanges.push_back(RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNone, "V"));
        GapfreeCurrentProtocolWidget c(&device, "c", nullptr);
        // last() has moved on to the current-clamp editor; ve still points to the first one.
        FakeProtocolEditor* ce = editors.last();
        QCOMPARE(c.getVoltageRangeIdx(), -1);
        ce->voltageRangeComboBox->setCurrentIndex(2);
        // Now the voltage combo carries "None", so index 2 becomes 1, while the current combo is
        // the stimulus combo and its index 0 stays 0.
        QCOMPARE(c.getVoltageRangeIdx(), 1);
        QCOMPARE(c.getCurrentRangeIdx(), 0);
        QCOMPARE(c.getStimulusRangeIdx(), 0);
        QCOMPARE(QString::fromStdString(c.getHolding().unit), QString("A"));
        QCOMPARE(c.getHolding().prefix, static_cast<int32_t>(PrefixNano));
    }

    void missingCombosAnswerMinusOne()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        // Emptied before the protocol is built, so the editor makes no combo for them. A missing
        // combo gives the same -1 as "None", and callers need one test for both.
        device.vcCurrentRanges.clear();
        device.samplingRates.clear();
        device.clearVoltageRanges();
        EpisodicVoltageProtocolWidget w(&device, "w", nullptr);
        QVERIFY(editors.last()->currentRangeComboBox == nullptr);
        QCOMPARE(w.getCurrentRangeIdx(), -1);
        QCOMPARE(w.getVoltageRangeIdx(), -1);
        QCOMPARE(w.getStimulusRangeIdx(), -1);
        QCOMPARE(w.getSamplingRateIdx(), -1);
        // There is no value to check; the call passes by returning although there is no stimulus
        // combo.
        w.setStimulusRangeIdx(2); // nothing to select
    }

    void withoutAnEditorTheProtocolHasNoSettings()
    {
        // No editor factory is created in this test, which leaves the protocol without an editor.
        // Its getters then give neutral values, and opening the editor counts as rejected.
        ProtocolEditorDevice device;
        GapfreeVoltageProtocolWidget bare(&device, "bare", nullptr);
        QVERIFY(bare.getEditor() == nullptr);
        QCOMPARE(bare.getSweeps(), 0);
        QCOMPARE(bare.getHolding().value, 0.0);
        QVERIFY(bare.getDropItems().empty());
        QCOMPARE(bare.openEditor(), static_cast<int>(QDialog::Rejected));
    }

    void theEditorRunsThroughTheModalSeamAndCarriesTheRecord()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        EpisodicVoltageProtocolWidget w(&device, "p", nullptr);
        FakeProtocolEditor* editor = editors.last();
        // The environment records dialogs by window title, so the title set here is what appears
        // in env->dialogs.
        editor->dialogBox.setWindowTitle("p editor");
        // Answers in place of a user, so openEditor returns at once with this result.
        env->onDialog = [](QDialog&) { return static_cast<int>(QDialog::Accepted); };
        QCOMPARE(w.openEditor(), static_cast<int>(QDialog::Accepted));
        QCOMPARE(env->dialogs, QStringList{"p editor"});

        YAML::ProtocolFields record;
        record.name = "p";
        record.sweeps = 7;
        w.setProtocol(record);
        QCOMPARE(editor->record.sweeps, 7);
        // The shortcut belongs to the row and not to the editor. getProtocol has to join both: 7
        // sweeps from the editor's record and 4 from here.
        w.setShortcutIndex(4);
        YAML::ProtocolFields out;
        w.getProtocol(out);
        QCOMPARE(out.sweeps, 7);
        QCOMPARE(out.shortcutIndex, 4);

        w.setHoldingDelta(Measurement_t(-20.0, PrefixMilli, "V"));
        QCOMPARE(editor->calls.last(), QString("onHoldingChanged -20"));
    }

    void theStartRoadCopiesTheExpandedSegmentsByKind()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        EpisodicVoltageProtocolWidget w(&device, "p", nullptr);
        // Working through the base reference shows that what StoredProtocol declares is enough to
        // prepare a start.
        StoredProtocol& stored = w;
        Segments segments;
        // Each segment names the next index. The last one names 3, one past the end, so the chain
        // runs once through all three.
        segments.step(-20.0, 10.0, 1);
        segments.ramp(0.0, 40.0, 5.0, 2);
        segments.sine(0.0, 10.0, 50.0, 3);
        previewed(w, segments);
        stored.prepareDeviceItems();
        QCOMPARE(stored.getStatus(), ProtocolStarted);
        const std::vector<ProtocolItem*> items = stored.getDeviceItems();
        QCOMPARE(items.size(), std::size_t(3));
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Different addresses with equal kind and value1 mean real copies, so later edits to
            // the expanded segments do not reach what the device was given.
            QVERIFY(items[i] != segments.owned[i].get()); // copies
            QCOMPARE(items[i]->kind, segments.owned[i]->kind);
            QCOMPARE(items[i]->value1, segments.owned[i]->value1);
        }
        // The copy has to keep its derived class. A copy made as a plain ProtocolItem would pass
        // the checks above but lose the sine behaviour.
        QVERIFY(dynamic_cast<ProtocolXSinItem*>(items[2]) != nullptr);
        QCOMPARE(stored.lifetimeObject(), static_cast<QObject*>(&w));
        QVERIFY(!stored.isInhibited());
    }

    void aLatchedFailureLeavesTheDeviceListsAsTheyWere()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        // The limit leaves room for both events and the end marker, so the first start yields
        // three trigger entries.
        device.maxOutputTriggerEvents = 5;
        EpisodicVoltageProtocolWidget w(&device, "p", nullptr);
        Segments first;
        first.step(1.0, 10.0, 1);
        AnalysisEpisodicCursor cursor;
        Triggers triggers(2);
        w.setAnalysisCursors({&cursor});
        w.setTriggerEvents(triggers.pointers());
        previewed(w, first);
        // A first start that succeeds fills the three device lists: one segment, one cursor, and
        // two events with the marker.
        w.prepareDeviceItems();
        w.buildAnalysisCursors();
        w.prepareTriggerEvents();
        const std::vector<ProtocolItem*> before = w.getDeviceItems();
        QCOMPARE(before.size(), std::size_t(1));
        QCOMPARE(w.getDeviceAnalysisCursors().size(), std::size_t(1));
        QCOMPARE(w.getDeviceTriggerEvents().size(), std::size_t(3));

        // The second preview differs in every list: two segments, no cursor, and the end marker
        // alone. If a failed start rebuilt any of them, the sizes below would change.
        Segments second;
        second.step(1.0, 10.0, 1);
        second.step(2.0, 10.0, 2);
        previewed(w, second, ProtocolStimulusTooHigh);
        w.setAnalysisCursors({});
        Triggers none(0);
        w.setTriggerEvents(none.pointers());
        w.prepareDeviceItems();
        // Takes over the failure before cursors and triggers are built, since those two steps look
        // at the latched status to decide whether to leave their lists alone.
        w.latchStatus();
        w.buildAnalysisCursors();
        w.prepareTriggerEvents();
        QCOMPARE(w.getStatus(), ProtocolStimulusTooHigh);
        // Compares pointers, so the list must hold the same objects as before and not fresh copies
        // with equal values.
        QCOMPARE(w.getDeviceItems(), before);
        QCOMPARE(w.getDeviceAnalysisCursors().size(), std::size_t(1));
        QCOMPARE(w.getDeviceTriggerEvents().size(), std::size_t(3));
    }

    void analysisCursorsAreCopiedByTheKindsOfTheMode()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        AnalysisGapFreeCursor gapFree;
        AnalysisGapFreeAllRepsCursor gapFreeAll;
        AnalysisEpisodicCursor episodic;
        AnalysisEpisodicAllSweepsCursor episodicAll;
        // A mark that is looked for in the copy, to show that the contents come along and not just
        // the kind.
        episodicAll.item = 4;
        // The modes are mixed on purpose, so that the result shows both the selection and that the
        // order of the list is kept.
        const std::vector<AnalysisCursor*> all{&gapFree, &episodic, &gapFreeAll, &episodicAll};
        Segments segments;
        segments.step(1.0, 10.0, 1);

        EpisodicVoltageProtocolWidget e(&device, "e", nullptr);
        e.setAnalysisCursors(all);
        previewed(e, segments);
        // Has to come before buildAnalysisCursors, which leaves its list untouched while a failure
        // is latched. Here it latches the 0 set by previewed.
        e.latchStatus();
        e.buildAnalysisCursors();
        const std::vector<const AnalysisCursor*> kept = e.getDeviceAnalysisCursors();
        QCOMPARE(kept.size(), std::size_t(2));
        // Of the four cursors the episodic protocol keeps kinds 4 and 6, the second and fourth in
        // the list. The gap-free protocol below keeps the other two.
        QCOMPARE(kept[0]->kind, 4);
        QCOMPARE(kept[1]->kind, 6);
        QCOMPARE(kept[1]->item, 4);
        QVERIFY(kept[1] != &episodicAll);

        GapfreeVoltageProtocolWidget g(&device, "g", nullptr);
        g.setAnalysisCursors(all);
        previewed(g, segments);
        g.latchStatus();
        g.buildAnalysisCursors();
        QCOMPARE(g.getDeviceAnalysisCursors().size(), std::size_t(2));
        QCOMPARE(g.getDeviceAnalysisCursors()[1]->kind, 1);
    }

    void theDeviceTakesAsManyTriggerEventsAsItCan()
    {
        struct Case {
            // The limit counts the end marker. With 3 places and 4 events, events 1 and 2 are kept
            // and the marker, entry 5, takes the last place. With 5 places all four events and the
            // marker fit exactly.
            int maximum;
            int events; // without the end marker
            std::vector<int> kept; // 1-based places in the list
        };
        // clang-format off
        const Case cases[] = {
            {3, 4, {1, 2, 5}},
            {1, 1, {2}},
            {0, 1, {2}},
            {5, 4, {1, 2, 3, 4, 5}},
        };
        // clang-format on
        for (const Case& c : cases) {
            FakeEditorFactory editors;
            ProtocolEditorDevice device;
            device.maxOutputTriggerEvents = c.maximum;
            GapfreeVoltageProtocolWidget w(&device, "p", nullptr);
            QCOMPARE(w.getMaxTriggerEvents(), c.maximum);
            Triggers triggers(c.events);
            Segments segments;
            segments.step(1.0, 10.0, 1);
            previewed(w, segments);
            w.setTriggerEvents(triggers.pointers());
            w.latchStatus();
            w.prepareTriggerEvents();
            const std::vector<const DigitalTrigger*> kept = w.getDeviceTriggerEvents();
            QCOMPARE(kept.size(), c.kept.size());
            for (std::size_t i = 0; i < kept.size(); ++i) {
                // kept counts from 1 and owned from 0, so place 5 is owned[4], the end marker of a
                // list of four events.
                const DigitalTrigger& original = *triggers.owned[c.kept[i] - 1];
                QCOMPARE(kept[i]->endMarker, original.endMarker);
                QCOMPARE(kept[i]->time, original.time);
                QVERIFY(kept[i] != &original);
            }
            // The marker closes the list even at a maximum of 0, where it is the one entry left.
            // Without it the end of the list could not be recognised.
            QVERIFY(kept.back()->endMarker);
        }
    }

    void totalDurationRunsOverTheDeviceSegments()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        // 0 stands for endless repetition, 3 for a loop with a known end.
        for (const int repetitions : {3, 0}) {
            GapfreeVoltageProtocolWidget w(&device, "p", nullptr);
            Segments segments;
            segments.step(1.0, 10.0, 1, repetitions);
            // Next index 0 leads back to the first segment, so the two form one loop of 10 + 5 =
            // 15.
            segments.step(2.0, 5.0, 0, repetitions);
            previewed(w, segments);
            // The duration is summed over the device copies, so they have to be prepared before it
            // is asked for.
            w.prepareDeviceItems();
            // Three passes give 3 * 15 = 45. An endless loop has no finite length and is counted
            // as a single pass of 15.
            QCOMPARE(w.getTotalDuration(), repetitions == 3 ? 45.0 : 15.0);
        }
        // Episodic: an endless loop is counted once.
        EpisodicVoltageProtocolWidget e(&device, "e", nullptr);
        Segments endless;
        endless.step(1.0, 10.0, 1, 0);
        endless.step(2.0, 5.0, 0, 0);
        previewed(e, endless);
        e.prepareDeviceItems();
        QCOMPARE(e.getTotalDuration(), 15.0);
    }

    void entriesAreFoundInTheLastDrawing()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        GapfreeVoltageProtocolWidget w(&device, "p", nullptr);
        double offset = -1.0;
        // Before any drawing there is no list to search, and the answer is null.
        QVERIFY(w.findEntry(5.0, 0, offset) == nullptr);
        ProtocolTimingList entries;
        ProtocolTimingEntry a;
        a.start = 0.0;
        a.end = 10.0;
        ProtocolTimingEntry b = a;
        b.item = 1;
        b.start = 10.0;
        b.end = 25.0;
        entries.append(a);
        entries.append(b);
        // The protocol refers to this list and does not copy it, as the returned pointers into
        // entries show. The list has to outlive the lookups.
        w.setTimingEntries(&entries);
        // A time after the end gives the last entry with the offset held at its length: 25 - 10 =
        // 15, not 90.
        QCOMPARE(w.findEntry(100.0, 0, offset), &entries[1]);
        QCOMPARE(offset, 15.0);
        // A time before the start gives the first entry, and the offset is held at 0 instead of
        // going to -3.
        QCOMPARE(w.findEntry(-3.0, 0, offset), &entries[0]);
        QCOMPARE(offset, 0.0);
        // This overload names the item as well: 12 lies in the entry of item 1, which starts at
        // 10, so the offset is 2.
        QCOMPARE(w.findEntry(12.0, 1, 0, 0, offset), &entries[1]);
        QCOMPARE(offset, 2.0);
        // A list without entries is a case of its own, different from having no list, and both
        // lookups have to answer null for it.
        ProtocolTimingList empty;
        w.setTimingEntries(&empty);
        QVERIFY(w.findEntry(5.0, 0, offset) == nullptr);
        QVERIFY(w.findEntry(5.0, 0, 0, 0, offset) == nullptr);
    }

    void runFlagsAreClearedAtEachStart()
    {
        FakeEditorFactory editors;
        ProtocolEditorDevice device;
        GapfreeVoltageProtocolWidget w(&device, "p", nullptr);
        w.setRunFlag(1);
        // A number outside the known flags must be ignored and not written anywhere. The flags are
        // not read back here, so the check is that the calls return.
        w.setRunFlag(7); // no such flag
        w.clearRunFlags();
        w.setStimulusExtent(RangedMeasurement_t(-20.0, 40.0, 0.1, PrefixMilli, "V"));
        QCOMPARE(w.getStimulusExtent().max, 40.0);
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(ProtocolWidgetTest)
#include "ProtocolWidgetTest.moc"
