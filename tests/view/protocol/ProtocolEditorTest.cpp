// The protocol editor dialog: its four forms, the protocol-wide settings,
// the record it stores and loads, and the cursors manager it drives through
// its preview.

#include "view/protocol/ProtocolEditor.h"

#include "protocol/ProtocolPaletteCodes.h"
#include "support/GuiTestEnvironment.h"
#include "support/ProtocolEditorDevice.h"
#include "view/protocol/CurrentProtocolWidget.h"
#include "view/protocol/CursorsManager.h"
#include "view/protocol/EpisodicProtocolWidget.h"
#include "view/protocol/GapfreeProtocolWidget.h"
#include "view/protocol/ProtocolCursor.h"
#include "view/protocol/ProtocolDropAnalysisItem.h"
#include "view/protocol/ProtocolDropItem.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolItemDragList.h"
#include "view/protocol/ProtocolItemDropList.h"
#include "view/protocol/ProtocolPlot.h"
#include "view/protocol/ProtocolPreview.h"
#include "view/protocol/VoltageProtocolWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>
#include <vector>

using tavu_test::ProtocolEditorDevice;

namespace {

// A stored protocol of the given form with its real editor.
std::unique_ptr<ProtocolWidget> makeProtocol(
    const ProtocolDeviceInfo* device, int episodic, int modality, const QString& name = "p")
{
    // Any nonzero episodic picks a sweep-based form. Modality 0 picks the voltage form and every
    // other value the current form, so the tests' modality 2 ends in a current widget.
    if (episodic != 0) {
        if (modality == 0) {
            return std::make_unique<EpisodicVoltageProtocolWidget>(device, name, nullptr);
        }
        return std::make_unique<EpisodicCurrentProtocolWidget>(device, name, nullptr);
    }
    if (modality == 0) {
        return std::make_unique<GapfreeVoltageProtocolWidget>(device, name, nullptr);
    }
    return std::make_unique<GapfreeCurrentProtocolWidget>(device, name, nullptr);
}

// Gives null when the widget's editor is missing or of another type. The pointer is borrowed, so
// callers keep the widget in scope for as long as they use the editor.
ProtocolEditor* editorOf(const ProtocolWidget& widget)
{
    return dynamic_cast<ProtocolEditor*>(widget.getEditor());
}

bool drop(ProtocolItemDropList* list, int code)
{
    // The mime data lives only until this function returns. The list gets a raw pointer and has to
    // finish with it inside handleDrop.
    const std::unique_ptr<QMimeData> data = createPaletteMimeData(code);
    return list->handleDrop(data.get());
}

QStringList labelTexts(const QWidget& w, bool shownOnly)
{
    QStringList texts;
    for (const QLabel* label : w.findChildren<QLabel*>()) {
        // The editors are mostly inspected without being shown, so isVisible() would be false for
        // every label. isHidden() is true only for a label that was itself hidden, which is what
        // the tests ask about.
        if (!shownOnly || !label->isHidden()) {
            texts << label->text();
        }
    }
    return texts;
}

QStringList entries(const QComboBox* combo)
{
    QStringList texts;
    // The null check comes first in the condition, so a missing combo gives an empty list instead
    // of a crash.
    for (int i = 0; combo != nullptr && i < combo->count(); i++) {
        texts << combo->itemText(i);
    }
    return texts;
}

// Records compare through the voltage wrapper, which has equality.
YAML::VoltageProtocol comparable(const YAML::ProtocolFields& fields)
{
    YAML::VoltageProtocol record;
    // Only the shared base fields are assigned and the wrapper's own members keep their defaults.
    // This lets records of current protocols be compared the same way as voltage ones.
    static_cast<YAML::ProtocolFields&>(record) = fields;
    return record;
}

// A cursor `delay` ms after the start of an item that starts at `start` ms,
// on the first repetition of the first sweep.
YAML::Cursor cursorOn(int itemIdx, double start, double delay)
{
    // xValue is the absolute time and locationDelay the time within the item, so the two must
    // agree. For example cursorOn(1, 20.0, 5.0) gives item 1, delay 5 and xValue 25. The caller
    // has to pass the item's true start, which is the summed length of the items before it.
    YAML::Cursor cursor;
    cursor.xValue = start + delay;
    cursor.itemIdx = itemIdx;
    cursor.locationDelay = delay;
    cursor.repetitionType = 2; // "one"
    cursor.repetitionIdx = 0;
    cursor.sweepType = 2; // "one"
    cursor.sweepIdx = 0;
    return cursor;
}

YAML::Phase vconst(double v0, double t0)
{
    // A constant step of v0 lasting t0 ms, with neither value bound to a control. All fields are
    // filled in because the tests compare whole records after a load.
    YAML::VConst phase;
    phase.v0 = v0;
    phase.t0 = t0;
    phase.v0ctrl = "<No controls>";
    phase.t0ctrl = "<No controls>";
    phase.visible = true;
    return phase;
}

} // namespace

// Each test builds its own device and then its widgets from the device's address. Locals are
// destroyed in reverse order, so the device outlives the widgets that were given the pointer. Only
// the GUI environment is shared between tests.
class ProtocolEditorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test runs this slot once before the first test. The three install calls therefore
        // hold for every test, and the environment stays alive as a member because a later test
        // scripts its dialogs.
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
        ProtocolEditor::install();
        ProtocolCursor::install();
        CursorsManager::install();
    }

    void everyFormIsBuiltWithItsTextsAndRecordsItsMode()
    {
        ProtocolEditorDevice device;
        struct Case {
            int episodic;
            int modality;
            const char* holdLabel;
            const char* itemsLabel;
            const char* modeText;
            QStringList currentEntries;
            QStringList voltageEntries;
        };
        // The quantity being driven has no "None" entry: voltage in the first and second rows,
        // current in the last two. The measured quantity starts with "None", which is then also
        // the value a fresh record carries.
        const Case cases[] = {
            {1, 0, "V-Hold", "Sweeps items", "Episodic", {"None", "200 pA"}, {"500 mV"}},
            {0, 0, "V-Hold", "Gap-free items", "Gap Free", {"None", "200 pA"}, {"500 mV"}},
            {1, 2, "I-Hold", "Sweeps items", "Episodic", {"2 nA"}, {"None", "1000 mV"}},
            {0, 2, "I-Hold", "Gap-free items", "Gap Free", {"2 nA"}, {"None", "1000 mV"}},
        };
        for (const Case& c : cases) {
            const QString tag = QStringLiteral("%1/%2").arg(c.episodic).arg(c.modality);
            auto widget = makeProtocol(&device, c.episodic, c.modality, "Step");
            ProtocolEditor* editor = editorOf(*widget);
            QVERIFY2(editor != nullptr, qPrintable(tag));
            // The form is checked on two independent axes, sweeps or gap-free and voltage or
            // current. Together the two casts tell the four editors apart.
            QCOMPARE(c.episodic != 0, dynamic_cast<EpisodicProtocolEditor*>(editor) != nullptr);
            QCOMPARE(c.modality == 0, dynamic_cast<VoltageProtocolEditor*>(editor) != nullptr);

            QCOMPARE(editor->windowTitle(), QString("Step editor"));
            QVERIFY(editor->isModal());
            QVERIFY(!(editor->windowFlags() & Qt::WindowCloseButtonHint));
            QCOMPARE(editor->geometry(), QRect(100, 100, 900, 700));
            const QStringList shown = labelTexts(*editor, true);
            for (const QString& text :
                {QStringLiteral("Library"), QStringLiteral("Protocol wide controls"),
                    QStringLiteral("Control items"), QString(c.holdLabel),
                    QString(c.holdLabel) + " referenced", QString(c.itemsLabel)}) {
                QVERIFY2(shown.contains(text), qPrintable(tag + " " + text));
            }
            // Analyses are kept but not shown.
            QVERIFY(!shown.contains("Analysis"));
            QVERIFY(editor->getAnalysisDropList()->isHidden());
            // Gap-free forms still have the sweeps label and spin box, but hidden. Their record
            // therefore still reports one sweep, as checked below.
            QCOMPARE(editor->getSweepsLabel()->isHidden(), c.episodic == 0);
            QCOMPARE(editor->getSweepsSpinBox()->isHidden(), c.episodic == 0);
            QCOMPARE(editor->getOperationModeText(), QString(c.modeText));

            QCOMPARE(entries(editor->getCurrentRangeComboBox()), c.currentEntries);
            QCOMPARE(entries(editor->getVoltageRangeComboBox()), c.voltageEntries);
            // One rate: the combo exists but offers no choice.
            QCOMPARE(entries(editor->getSamplingRateComboBox()), QStringList({"None", "10 kHz"}));
            QVERIFY(editor->getSamplingRateComboBox()->isHidden());
            QVERIFY(editor->getDragList()->count() > 0);

            const YAML::ProtocolFields record = editor->getProtocol();
            QCOMPARE(record.name, std::string("Step"));
            QCOMPARE(record.operationMode, c.episodic);
            QCOMPARE(record.sweeps, 1);
            QCOMPARE(record.holding, 0.0);
            // A new editor has the first entry of each combo selected, so the expected texts come
            // straight from the table. In the voltage forms that is "None" for current and "500
            // mV" for voltage.
            QCOMPARE(record.currentRange, c.currentEntries.first().toStdString());
            QCOMPARE(record.voltageRange, c.voltageEntries.first().toStdString());
            QCOMPARE(record.samplingRate, std::string("None"));

            // The title follows the name after construction too, not just the name given to the
            // constructor.
            editor->setName("Renamed");
            QCOMPARE(editor->windowTitle(), QString("Renamed editor"));
        }
    }

    void theStimulusComboShowsOnlyWithAChoiceAndItsRangeClampsTheHolding()
    {
        // The device's default setup offers one voltage range, so there is nothing to choose:
        // combo and label are hidden, yet the range still limits the holding value to 500.
        ProtocolEditorDevice single;
        auto one = makeProtocol(&single, 1, 0);
        ProtocolEditor* oneEditor = editorOf(*one);
        QVERIFY(oneEditor->getVoltageRangeComboBox()->isHidden());
        QVERIFY(!labelTexts(*oneEditor, true).contains("Set voltage range"));
        QCOMPARE(oneEditor->getHoldSpinBox()->maximum(), 500.0);

        ProtocolEditorDevice device;
        device.vcVoltageRanges = {RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V"),
            RangedMeasurement_t(-200.0, 200.0, 0.0625, PrefixMilli, "V")};
        auto widget = makeProtocol(&device, 1, 0);
        ProtocolEditor* editor = editorOf(*widget);
        QVERIFY(!editor->getVoltageRangeComboBox()->isHidden());
        // The item and the control are dropped while the 500 mV range is active, so the later
        // check shows that existing entries are updated and not just new ones.
        QVERIFY(drop(editor->getItemDropList(), PaletteCodeVConst));
        QVERIFY(drop(editor->getCtrlDropList(), PaletteCodeVoltageControl));
        // 400 fits the first range but not the second. Switching to the 200 mV range must lower
        // the maximum to 200 and pull the value down with it.
        editor->getHoldSpinBox()->setValue(400.0);

        editor->getVoltageRangeComboBox()->setCurrentIndex(1);
        QCOMPARE(editor->getHoldSpinBox()->maximum(), 200.0);
        QCOMPARE(editor->getHoldSpinBox()->value(), 200.0);
        QCOMPARE(editor->getProtocolItems().front()->getStimulusRange().max, 200.0);
        QCOMPARE(editor->getCtrlItems().front()->getStimulusRange().max, 200.0);
        QCOMPARE(editor->getProtocol().voltageRange, std::string("200 mV"));
    }

    void aDeviceWithoutRangesHasNoCombosAndEmptyRangeTexts()
    {
        ProtocolEditorDevice device;
        device.vcCurrentRanges.clear();
        device.clearVoltageRanges();
        device.samplingRates.clear();
        auto widget = makeProtocol(&device, 1, 0);
        ProtocolEditor* editor = editorOf(*widget);
        // Without ranges the combos are not created at all, unlike the single-range case where
        // they exist but are hidden. Code that uses these getters has to allow for null.
        QVERIFY(editor->getCurrentRangeComboBox() == nullptr);
        QVERIFY(editor->getVoltageRangeComboBox() == nullptr);
        QVERIFY(editor->getSamplingRateComboBox() == nullptr);
        YAML::ProtocolFields record = editor->getProtocol();
        QCOMPARE(record.currentRange, std::string());
        QCOMPARE(record.voltageRange, std::string());
        QCOMPARE(record.samplingRate, std::string());
        // The record names ranges this device can't offer. Loading must get past the absent combos
        // and still create the item from the phase.
        record.currentRange = "200 pA";
        record.voltageRange = "500 mV";
        record.phases = {vconst(10.0, 20.0)};
        editor->setProtocol(record);
        QCOMPARE(editor->getProtocolItems().size(), std::size_t(1));
    }

    // Range texts from a file: the entry of that very text, else any digit 1
    // to 9 in the first place with the rest taken literally; "None" and
    // texts matching nothing keep the selection, and the items are loaded in
    // the range the combo then shows.
    void aStoredRangeTextSelectsItsEntryLiterally()
    {
        ProtocolEditorDevice device;
        device.vcVoltageRanges = {RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V"),
            RangedMeasurement_t(-200.0, 200.0, 0.0625, PrefixMilli, "V"),
            RangedMeasurement_t(-1000.0, 1000.0, 0.25, PrefixMilli, "V")};
        struct Case {
            const char* text;
            int start;
            int selected;
        };
        // "200 mV" picks index 1 although "500 mV" comes earlier and differs only in its first
        // digit, so the exact text wins. "900 mV" has no exact entry and takes the first one
        // ending in "00 mV", index 0. "50 mV" would need a two-digit entry such as "20 mV", so the
        // selection stays.
        const Case cases[] = {
            {"200 mV", 0, 1},
            {"1000 mV", 0, 2},
            {"900 mV", 2, 0}, // the first entry with another first digit
            {"1000 MV", 0, 2}, // case-insensitive
            {"2.. mV", 2, 2}, // never a pattern
            {"1.* mV", 1, 1},
            {"None", 2, 2},
            {"", 1, 1},
            {"50 mV", 2, 2},
        };
        for (const Case& c : cases) {
            auto widget = makeProtocol(&device, 1, 0);
            ProtocolEditor* editor = editorOf(*widget);
            // The starting index is set before loading so that a kept selection can be told from a
            // chosen one. For "900 mV" the combo starts at 2 and must move to 0, while "None" must
            // leave it at 2.
            editor->getVoltageRangeComboBox()->setCurrentIndex(c.start);
            YAML::ProtocolFields record = editor->getProtocol();
            record.voltageRange = c.text;
            record.phases = {vconst(10.0, 20.0)};
            editor->setProtocol(record);
            QVERIFY2(editor->getVoltageRangeComboBox()->currentIndex() == c.selected, c.text);
            // The stimulus combo has no "None" entry, so its index is also the index into the
            // device's ranges.
            const double max = device.vcVoltageRanges[static_cast<std::size_t>(c.selected)].max;
            QCOMPARE(editor->getHoldSpinBox()->maximum(), max);
            QCOMPARE(editor->getProtocolItems().front()->getStimulusRange().max, max);
        }
    }

    void holdingChangesReachTheItemListOncePerValue()
    {
        ProtocolEditorDevice device;
        auto widget = makeProtocol(&device, 1, 0);
        ProtocolEditor* editor = editorOf(*widget);
        QSignalSpy spy(editor->getItemDropList(), &ProtocolItemDropList::updateHold);
        editor->getHoldSpinBox()->setValue(-30.0);
        // Setting the same value again must not signal: three calls give two signals, one for -30
        // and one for -40.
        editor->getHoldSpinBox()->setValue(-30.0);
        editor->getHoldSpinBox()->setValue(-40.0);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toDouble(), -30.0);
        QCOMPARE(spy.at(1).at(0).toDouble(), -40.0);
    }

    void okRefreshesAndAcceptsAndCancelRejects()
    {
        ProtocolEditorDevice device;
        auto widget = makeProtocol(&device, 1, 0);
        ProtocolEditor* editor = editorOf(*widget);
        QVERIFY(drop(editor->getItemDropList(), PaletteCodeVConst));
        editor->getOkButton()->click();
        // The buttons set the dialog's result even though no modal loop is running, so the same
        // editor can be accepted and then rejected in turn.
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QVERIFY(widget->isValid());
        editor->getCancelButton()->click();
        QCOMPARE(editor->result(), int(QDialog::Rejected));
        // The stored protocol runs it through the modal seam.
        env->onDialog = [](QDialog&) { return int(QDialog::Accepted); };
        QCOMPARE(widget->openEditor(), int(QDialog::Accepted));
        env->onDialog = nullptr;
        QCOMPARE(env->dialogs.back(), QString("p editor"));
    }

    // A protocol built in the editor, stored, and loaded into a new editor
    // gives the same record.
    void aProtocolBuiltInTheEditorComesBackInANewOne()
    {
        for (const int modality : {0, 2}) {
            ProtocolEditorDevice device;
            device.vcVoltageRanges = {RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V"),
                RangedMeasurement_t(-200.0, 200.0, 0.0625, PrefixMilli, "V")};
            device.ccCurrentRanges = {RangedMeasurement_t(-2.0, 2.0, 0.0625, PrefixNano, "A"),
                RangedMeasurement_t(-20.0, 20.0, 0.5, PrefixNano, "A")};
            device.samplingRates
                = {Measurement_t(10.0, PrefixKilo, "Hz"), Measurement_t(20.0, PrefixKilo, "Hz")};
            const bool vc = modality == 0;
            auto first = makeProtocol(&device, 1, modality, "Built");
            // The stimulus combo has no "None" entry, so index 1 is the second range: 200 mV for
            // voltage or 20 nA for current.
            ProtocolEditor* a = editorOf(*first);
            (vc ? a->getVoltageRangeComboBox() : a->getCurrentRangeComboBox())->setCurrentIndex(1);
            // This combo does start with "None", so index 2 is the second rate, 20 kHz, as the
            // stored record confirms below.
            a->getSamplingRateComboBox()->setCurrentIndex(2);
            // This has to come after the range change. In the current form the first range ends at
            // -2 nA, so setting -10 earlier would have been clamped.
            a->getHoldSpinBox()->setValue(-10.0);
            a->getHoldRefCheckBox()->setChecked(true);
            a->getSweepsSpinBox()->setValue(3);
            QVERIFY(drop(
                a->getCtrlDropList(), vc ? PaletteCodeVoltageControl : PaletteCodeCurrentControl));
            QVERIFY(drop(a->getCtrlDropList(), PaletteCodeTimeControl));
            for (const int code : vc
                    ? std::vector<int>{PaletteCodeVHold, PaletteCodeVStepTStep, PaletteCodeVRamp}
                    : std::vector<int>{PaletteCodeIHold, PaletteCodeIStepTStep, PaletteCodeIRamp}) {
                QVERIFY(drop(a->getItemDropList(), code));
            }
            // The first item lasts 20 ms: the cursors stand on it.
            ProtocolDropItem* firstItem = a->getProtocolItems().front();
            // The parameter is set directly and then accepted, as the item's property dialog would
            // do. The protocol is updated after that, so that the cursors at 1 and 2 ms are placed
            // on a 20 ms item.
            static_cast<ProtocolDropItemDoubleParam*>(firstItem->getT0Param())->setValue(20.0);
            firstItem->onAcceptPropertyDialog();
            a->onUpdateProtocol();
            QVERIFY(first->isValid());
            a->getPreview()->setYamlCursors({cursorOn(0, 0.0, 1.0), cursorOn(0, 0.0, 2.0)});
            QCOMPARE(a->getPreview()->getPlot()->getCursors().size(), std::size_t(2));
            YAML::Analysis analysis;
            analysis.type = 2; // "spectrum"
            // Time points count cursors from 1, so {1, 2} names the two cursors just placed. The
            // analysis is added after them because its validity depends on cursors with those
            // numbers existing.
            analysis.timePoints = {1, 2};
            a->getAnalysisDropList()->fromAnalysisRecords({analysis});
            QVERIFY(a->areAnalysesValid());

            const YAML::ProtocolFields stored = a->getProtocol();
            QCOMPARE(stored.operationMode, 1);
            QCOMPARE(stored.phases.size(), std::size_t(3));
            QCOMPARE(stored.controls.size(), std::size_t(2));
            QCOMPARE(stored.cursors.size(), std::size_t(2));
            QCOMPARE(stored.analysis.size(), std::size_t(1));
            QCOMPARE(stored.samplingRate, std::string("20 kHz"));

            auto second = makeProtocol(&device, 1, modality, "Built");
            ProtocolEditor* b = editorOf(*second);
            b->setProtocol(stored);
            // This compares the whole record, covering settings, controls, items, cursors and
            // analyses at once. The device is the same, so the stored range and rate texts find
            // their entries again.
            QVERIFY(comparable(b->getProtocol()) == comparable(stored));
            QCOMPARE(b->getHoldSpinBox()->maximum(), vc ? 200.0 : 20.0);
            QVERIFY(second->isValid());
            QVERIFY(b->areAnalysesValid());
        }
    }

    // Analyses live hidden in the editor: loaded after the cursors, checked
    // for validity, written back in list order.
    void loadedAnalysesCountForValidityAndAreWrittenBack()
    {
        ProtocolEditorDevice device;
        auto widget = makeProtocol(&device, 1, 0);
        ProtocolEditor* editor = editorOf(*widget);
        // Starting from the editor's own record keeps the defaults for all the fields the test
        // doesn't care about.
        YAML::ProtocolFields record = editor->getProtocol();
        record.phases = {vconst(10.0, 20.0), vconst(-10.0, 20.0)};
        // Both phases last 20 ms, so the second begins at 20. The cursors stand at 5 and 25 ms,
        // the order in which their numbers 1 and 2 run.
        record.cursors = {cursorOn(0, 0.0, 5.0), cursorOn(1, 20.0, 5.0)};
        YAML::Analysis spectrum;
        spectrum.type = 2;
        spectrum.timePoints = {1, 2};
        YAML::Analysis noise;
        noise.type = 0;
        noise.timePoints = {2, 1}; // out of order
        record.analysis = {spectrum, noise};
        editor->setProtocol(record);
        QVERIFY(editor->getAnalysisDropList()->hasAnalysis(3));
        QVERIFY(editor->getAnalysisDropList()->isAnalysisValid(5));
        QVERIFY(!editor->getAnalysisDropList()->isAnalysisValid(3));
        // One invalid analysis is enough to fail the whole set, and the stored protocol reports
        // the same result as its editor. The invalid one is still written back unchanged.
        QVERIFY(!editor->areAnalysesValid());
        QVERIFY(!widget->isAnalysisValid());
        const std::vector<YAML::Analysis> back = editor->getProtocol().analysis;
        QCOMPARE(back.size(), std::size_t(2));
        QVERIFY(back[0] == spectrum);
        QVERIFY(back[1] == noise);
    }

    // The cursors manager of the editor's preview renumbers the analyses'
    // time points when a cursor is deleted and leaves them when the cursors
    // are only relocated.
    void deletingACursorRenumbersTheAnalysesAndARelocationKeepsThem()
    {
        ProtocolEditorDevice device;
        auto widget = makeProtocol(&device, 1, 0);
        ProtocolEditor* editor = editorOf(*widget);
        YAML::ProtocolFields record = editor->getProtocol();
        record.phases = {vconst(10.0, 20.0), vconst(-10.0, 20.0)};
        // The cursors stand at 5, 10 and 25 ms and are numbered 1, 2 and 3. The second analysis
        // uses the last one, so deleting that cursor affects it and leaves the first alone.
        record.cursors = {cursorOn(0, 0.0, 5.0), cursorOn(0, 0.0, 10.0), cursorOn(1, 20.0, 5.0)};
        YAML::Analysis noise;
        noise.type = 0;
        noise.timePoints = {1, 2};
        YAML::Analysis spectrum;
        spectrum.type = 2;
        spectrum.timePoints = {2, 3};
        record.analysis = {noise, spectrum};
        editor->setProtocol(record);
        ProtocolPlot* plot = editor->getPreview()->getPlot();
        QCOMPARE(plot->getCursors().size(), std::size_t(3));
        QVERIFY(editor->areAnalysesValid());
        // The spy is attached after loading, so it records only the maps sent by the steps below.
        QSignalSpy maps(plot, &ProtocolPlot::removeCursors);

        // A redraw relocates the cursors: every one keeps its number.
        editor->onUpdateProtocol();
        QVERIFY(!maps.isEmpty());
        // Each position in the map is a cursor's old zero-based index and each value its new one,
        // with -1 for a deleted cursor. The signal is sent on a redraw as well, when the map
        // changes nothing.
        QCOMPARE(maps.last().at(0).value<QVector<int>>(), QVector<int>({0, 1, 2}));
        QVERIFY(editor->areAnalysesValid());
        QVERIFY(editor->getProtocol().analysis[1] == spectrum);

        // The request takes a zero-based index, so 2 removes cursor number 3. Time points {2, 3}
        // become {2, 0}: 0 marks a point whose cursor is gone and makes the analysis invalid, but
        // the analysis itself is kept.
        plot->onCursorDeleteRequest(2);
        QCOMPARE(maps.last().at(0).value<QVector<int>>(), QVector<int>({0, 1, -1}));
        const std::vector<YAML::Analysis> back = editor->getProtocol().analysis;
        QVERIFY(back[0] == noise);
        QCOMPARE(back[1].timePoints, std::vector<int>({2, 0}));
        QVERIFY(!editor->getAnalysisDropList()->isAnalysisValid(5));
        QVERIFY(!widget->isAnalysisValid());

        // Deleting the first renumbers the second cursor to 1.
        plot->onCursorDeleteRequest(0);
        // Two cursors were left, so the map has two entries. The first analysis goes from {1, 2}
        // to {0, 1}: its first point is lost and its second follows the cursor to its new number.
        QCOMPARE(maps.last().at(0).value<QVector<int>>(), QVector<int>({-1, 0}));
        QCOMPARE(editor->getProtocol().analysis[0].timePoints, std::vector<int>({0, 1}));
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// Supplies main() with the application object that widgets need and runs the private slots in
// order. The moc include below is required because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_MAIN(ProtocolEditorTest)
#include "ProtocolEditorTest.moc"
