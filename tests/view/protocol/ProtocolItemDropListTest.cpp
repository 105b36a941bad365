// The editor's drop lists: what each takes, what a drop makes, removal, and
// the conversion of their items to protocol records and back.
#include "view/protocol/ProtocolItemDropList.h"
#include "protocol/ProtocolItemCtrlManager.h"
#include "protocol/ProtocolPaletteCodes.h"
#include "support/GuiTestEnvironment.h"
#include "support/ProtocolEditorDevice.h"
#include "view/protocol/ProtocolCursor.h"
#include "view/protocol/ProtocolDropAnalysisItemParam.h"
#include "view/protocol/ProtocolDropControlItem.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolDropStimulusItem.h"
#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

using tavu_test::ProtocolEditorDevice;

namespace {

// One editor's lists: items, controls, analyses, sharing the hold box and
// the control binder, as the editor wires them.
struct Lists {
    // Builds the three lists in the order their wiring needs: the manager is constructed from the
    // control list, so it comes after it, and is then handed to both the item list and the control
    // list.
    Lists(const ProtocolDeviceInfo* device, int modality, bool gapFree = false)
    {
        // The range must come before the value: a spin box starts at 0 to 99.99 and would clamp
        // -70 to 0.
        hold.setRange(-1000.0, 1000.0);
        hold.setValue(-70.0);
        if (gapFree) {
            items = std::make_unique<GapfreeProtocolItemDropList>(device, &hold, modality);
        } else {
            items = std::make_unique<EpisodicProtocolItemDropList>(device, &hold, modality);
        }
        ctrls = std::make_unique<CtrlProtocolItemDropList>(device, &hold, modality);
        analyses = std::make_unique<AnalysisProtocolItemDropList>(device, &hold, modality);
        manager = std::make_unique<ProtocolItemCtrlManager>(ctrls.get());
        items->setCtrlManager(manager.get());
        ctrls->setCtrlManager(manager.get());
        // Without a context object the lambda runs directly inside the emit, so an item has its
        // cursor list by the time the signal returns. It receives the address of the member, not a
        // copy.
        QObject::connect(analyses.get(), &ProtocolItemDropList::requestCursors,
            [this](ProtocolDropAnalysisItem* item) { item->setCursors(&cursors); });
    }

    // Builds the payload the palette would supply for the code and passes it straight to
    // handleDrop, with no mouse events. The payload is freed on return; the result says whether
    // the list took it.
    bool drop(ProtocolItemDropList& list, int code)
    {
        const std::unique_ptr<QMimeData> data = createPaletteMimeData(code);
        return list.handleDrop(data.get());
    }

    // Declared first and so destroyed last: every list holds this box's address. The manager,
    // declared after the lists, is destroyed before them.
    QDoubleSpinBox hold;
    std::unique_ptr<ProtocolItemDropList> items;
    std::unique_ptr<ProtocolItemDropList> ctrls;
    std::unique_ptr<ProtocolItemDropList> analyses;
    std::unique_ptr<ProtocolItemCtrlManager> manager;
    ProtocolDropAnalysisItem::CursorList cursors;
};

// Gives null when the last row is of another type than T, so a test that dereferences the result
// relies on the drop or load just before it having made that type.
template <typename T> T* last(ProtocolItemDropList& list)
{
    return dynamic_cast<T*>(list.item(list.count() - 1));
}

// Binds a parameter to selector entry idx, as a user choosing it and
// pressing OK does.
void bind(ProtocolDropItem* item, ProtocolDropItemParam* param, int idx)
{
    // The selector is refilled first so that entry idx exists. Entry 0 means unbound; after it
    // each control takes two entries, plain then negated, so 1 is the first control, 2 its
    // negation and 3 the second control.
    param->updateCtrlList();
    param->getCtrlComboBox()->setCurrentIndex(idx);
    // Setting the index from code doesn't emit the combo box's activated signal, which only a
    // user's choice does, so the handler is called by hand.
    param->onCtrlWidgetActivated(idx);
    item->onAcceptPropertyDialog();
}

} // namespace

// Each test slot builds its own device and lists, so no items pass from one test to the next; only
// the GUI environment is shared.
class ProtocolItemDropListTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. QTEST_MAIN has created the application by
    // then, and the environment lives until the test object is destroyed.
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    void eachListTakesTheKindsOfItsTable()
    {
        ProtocolEditorDevice device;
        Lists vc(&device, 0);
        Lists gf(&device, 0, true);
        // Walks the whole palette and checks every code against all four lists, refusals included.
        // For example 1019 belongs to the episodic list alone, 1023 to the gap-free list alone,
        // 1021 to both, and 1018 and 1033 fall in none of the ranges.
        for (int code = FirstPaletteCode; code <= LastPaletteCode; code++) {
            const std::unique_ptr<QMimeData> data = createPaletteMimeData(code);
            const bool stimulus = code >= 1002 && code <= 1017;
            const bool episodic = stimulus || (code >= 1019 && code <= 1022);
            const bool gapFree = stimulus || (code >= 1021 && code <= 1026);
            const bool ctrl = code >= 1027 && code <= 1032;
            const bool analysis = code >= 1034 && code <= 1042;
            // The code is the failure message, since the same four checks run on every pass and
            // the line number alone wouldn't tell which kind failed.
            const QByteArray what = QByteArray::number(code);
            QVERIFY2(vc.items->isMimeAccepted(data.get()) == episodic, what);
            QVERIFY2(gf.items->isMimeAccepted(data.get()) == gapFree, what);
            QVERIFY2(vc.ctrls->isMimeAccepted(data.get()) == ctrl, what);
            QVERIFY2(vc.analyses->isMimeAccepted(data.get()) == analysis, what);
        }
        // An analysis payload dressed up with an accepted format stays out of
        // the item list.
        std::unique_ptr<QMimeData> crafted = createPaletteMimeData(PaletteCodeNoiseReport);
        // The payload now carries two formats, one of which the item list knows, but the code
        // inside it is 1034, an analysis. The list therefore has to judge the code as well as the
        // format.
        crafted->setData("class/prot-drag-list-vhold-item", encodePaletteCode(1034));
        QVERIFY(!vc.items->isMimeAccepted(crafted.get()));
        // handleDrop is tried on its own because it must refuse such a payload itself, not rely on
        // a caller having asked isMimeAccepted first.
        QVERIFY(!vc.items->handleDrop(crafted.get()));
        QCOMPARE(vc.items->count(), 0);
    }

    void aDropAppendsItsKindWiredToTheList()
    {
        ProtocolEditorDevice device;
        Lists gf(&device, 0, true);
        QSignalSpy updates(gf.items.get(), &ProtocolItemDropList::updateProtocol);
        QVERIFY(gf.drop(*gf.items, PaletteCodeVConst));
        QVERIFY(gf.drop(*gf.items, PaletteCodeVHold));
        // Exactly one updateProtocol for each accepted drop; the spy was attached before the first
        // one.
        QCOMPARE(updates.count(), 2);
        auto* hold = last<ProtocolDropStimulusItem>(*gf.items);
        QVERIFY(hold != nullptr);
        QCOMPARE(hold->type(), 1110);
        QCOMPARE(gf.items->row(hold), 1);
        // A hold item takes its level from the hold box, which the fixture set to -70, without a
        // value being given in the drop.
        QCOMPARE(hold->getX0(), -70.0);
        // The test emits the list's signal itself, in place of the editor reporting a new holding
        // value; the item must already be connected to it by the drop.
        emit gf.items->updateHold(-40.0);
        QCOMPARE(hold->getX0(), -40.0);
        // The item's own changes reach the list.
        hold->onAcceptPropertyDialog();
        // Both the holding change and the accepted panel lie between the count of 2 and this 3, so
        // together they may announce just one protocol update.
        QCOMPARE(updates.count(), 3);

        QVERIFY(gf.drop(*gf.ctrls, PaletteCodeFrequencyControl));
        QCOMPARE(gf.ctrls->item(0)->type(), 1131);
        // Nothing is made of the generic codes and the separator.
        Lists ep(&device, 0);
        QVERIFY(!ep.drop(*ep.items, PaletteCodeVInfRepSeq));
        QVERIFY(!ep.drop(*ep.ctrls, PaletteCodeControl));
        // A refused drop must leave no row behind, so the combined count of both lists stays 0.
        QCOMPARE(ep.items->count() + ep.ctrls->count(), 0);
    }

    // Follows one analysis slot through its whole cycle: taken by a drop, refused while occupied,
    // freed by deletion, then taken again.
    void anAnalysisKindIsTakenOnceUntilItsItemIsDeleted()
    {
        ProtocolEditorDevice device;
        Lists vc(&device, 0);
        QSignalSpy requests(vc.analyses.get(), &ProtocolItemDropList::requestCursors);
        QSignalSpy changes(vc.analyses.get(), &ProtocolItemDropList::analysisChanged);
        QVERIFY(vc.drop(*vc.analyses, PaletteCodeSpectrum));
        QCOMPARE(requests.count(), 1);
        // Only a minimum is required here, as a drop may announce more than one change; the
        // deletion further down is held to exactly one, counted from a snapshot.
        QVERIFY(changes.count() >= 1);
        // The argument is the analysis type number used in the records, 5 for the spectrum, not
        // its palette code.
        QVERIFY(vc.analyses->hasAnalysis(5));
        const std::unique_ptr<QMimeData> again = createPaletteMimeData(PaletteCodeSpectrum);
        QVERIFY(!vc.analyses->isMimeAccepted(again.get()));
        QVERIFY(!vc.analyses->handleDrop(again.get()));
        QCOMPARE(vc.analyses->count(), 1);

        // The Delete key on the current row removes it and frees its slot.
        vc.analyses->setCurrentRow(0);
        // Snapshot of the signals sent so far, so that the check after the deletion counts only
        // what the deletion sent.
        const int before = changes.count();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(vc.analyses.get(), &key);
        // Items are destroyed through deferred deletion, which waits for the event loop. No loop
        // runs between these statements, so the pending deletions are delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(vc.analyses->count(), 0);
        QVERIFY(!vc.analyses->hasAnalysis(5));
        QCOMPARE(changes.count(), before + 1);
        // The payload refused before is now accepted unchanged: the refusal came from the occupied
        // slot, not from the payload.
        QVERIFY(vc.analyses->isMimeAccepted(again.get()));
        QVERIFY(vc.drop(*vc.analyses, PaletteCodeSpectrum));

        // With no current row the commands do nothing.
        Lists empty(&device, 0);
        // The actions are triggered directly on a list without items, so both handlers have to
        // cope with the lack of a current row.
        empty.analyses->getEditAction()->trigger();
        empty.analyses->getDeleteAction()->trigger();
        QCOMPARE(empty.analyses->count(), 0);
    }

    void deletingAControlUnbindsWhatFollowedIt()
    {
        ProtocolEditorDevice device;
        Lists vc(&device, 0);
        QVERIFY(vc.drop(*vc.ctrls, PaletteCodeVoltageControl));
        QVERIFY(vc.drop(*vc.items, PaletteCodeVConst));
        auto* ctrl = last<ProtocolDropControlItem>(*vc.ctrls);
        auto* item = last<ProtocolDropStimulusItem>(*vc.items);
        // The parameter first gets a value of its own, which the binding must then replace with
        // the control's.
        item->x0()->setValue(-20.0);
        bind(item, item->x0(), 1);
        QCOMPARE(item->getX0(), ctrl->getValue());
        // After this call and the flush below, ctrl points to a destroyed object and must not be
        // used again; the checks go through the list and the parameter instead.
        vc.ctrls->onDropItemDelete(ctrl);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The binding is checked on the item's side next: a pointer left to the deleted control
        // would dangle, so the parameter has to report null and its selector has to return to
        // entry 0.
        QCOMPARE(vc.ctrls->count(), 0);
        // The panel offers the control no more and shows the value unbound.
        item->x0()->updateCtrlList();
        QVERIFY(item->x0()->getBoundCtrl() == nullptr);
        QCOMPARE(item->x0()->getCtrlComboBox()->currentIndex(), 0);
    }

    void stepOnlyItemsAreNotStored()
    {
        ProtocolEditorDevice device;
        Lists vc(&device, 0);
        // The storable item sits between two step-only ones, so leaving them out must work both
        // before and after a kept item.
        for (int code : {PaletteCodeVStep, PaletteCodeVConst, PaletteCodeVTStep}) {
            QVERIFY(vc.drop(*vc.items, code));
        }
        const std::vector<YAML::Phase> phases = vc.items->toPhaseRecords();
        QCOMPARE(phases.size(), std::size_t(1));
        // The index is the position of the constant's record type in the YAML::Phase variant, so
        // reordering its alternatives changes this number.
        QCOMPARE(phases[0].index(), std::size_t(1));
    }

    // Fills a gap-free list with varied values, stores it, loads the records into a second set of
    // lists and stores again. Comparing records with records checks both conversions at once, for
    // voltage (modality 0) and current (2).
    void everyKindComesBackEqualAfterStoringAndLoading()
    {
        ProtocolEditorDevice device;
        for (const int modality : {0, 2}) {
            Lists a(&device, modality, true);
            // A control of the other quantity would take the list's stimulus
            // range on loading, as the editor's range broadcast gives it.
            for (int code : {modality == 0 ? PaletteCodeVoltageControl : PaletteCodeCurrentControl,
                     PaletteCodeTimeControl, PaletteCodeFrequencyControl,
                     PaletteCodeNaturalNumControl}) {
                QVERIFY(a.drop(*a.ctrls, code));
            }
            // The stimulus and loop kinds the palette of the modality offers
            // (its quantity alone): a loaded item takes the list's stimulus range,
            // as a dropped one of the list's quantity has it from the start.
            const std::vector<int> phaseCodes = modality == 0
                ? std::vector<int>{1002, 1008, 1010, 1012, 1014, 1016, 1021, 1023, 1025}
                : std::vector<int>{1003, 1009, 1011, 1013, 1015, 1017, 1022, 1024, 1026};
            for (int code : phaseCodes) {
                QVERIFY(a.drop(*a.items, code));
            }
            // The gap-free list takes no P/N loop: one is added by hand.
            ProtocolDropXRepSeqScaledItem* scaled = modality == 0
                ? static_cast<ProtocolDropXRepSeqScaledItem*>(
                    new ProtocolDropVRepSeqScaledItem(&device, a.manager.get(), -70.0, 1119))
                : new ProtocolDropIRepSeqScaledItem(&device, a.manager.get(), -70.0, 1120);
            // addItem bypasses the drop's acceptance check, which would refuse this kind here. The
            // loop goes in last, so its record is the last one too.
            a.items->addItem(scaled);

            // Distinct values a panel can hold (inside each field's span, at
            // its decimals), bindings (plain and negated) and flags.
            int n = 0;
            // n counts parameters across all items and k counts items; neither is reset, so values
            // and bindings vary from item to item.
            int k = 0;
            for (ProtocolDropItem* item : a.items->getItems()) {
                ++k;
                for (const auto& param : item->getParams()) {
                    ++n;
                    if (auto* d = dynamic_cast<ProtocolDropItemDoubleParam*>(param.get())) {
                        QDoubleSpinBox* box = d->getSpinBox();
                        // The share of the span runs from 0.5/10.5 to 9.5/10.5, about 0.05 to
                        // 0.90, so it never touches a limit. Since 7 and 10 have no common factor,
                        // ten successive parameters get ten different shares; n = 1 gives
                        // 7.5/10.5, about 0.71.
                        const double share = ((n * 7) % 10 + 0.5) / 10.5;
                        box->setValue(box->minimum() + (box->maximum() - box->minimum()) * share);
                        // The value is read back from the box, which has rounded it to its
                        // decimals. Storing the unrounded number could make the comparison fail by
                        // a rounding difference.
                        d->setValue(box->value());
                    } else if (auto* i = dynamic_cast<ProtocolDropItemIntParam*>(param.get())) {
                        // Yields whole numbers from 2 to 6; n = 4 gives 6 and n = 5 gives 2.
                        i->setValue(2 + n % 5);
                    }
                }
                if (auto* stimulus = dynamic_cast<ProtocolDropStimulusItem*>(item)) {
                    // The first item has k = 1 and so takes entry 2, the negated time control;
                    // items with an even k take entry 1, the plain one.
                    bind(item, stimulus->t0(), k % 2 == 0 ? 1 : 2);
                    stimulus->getReceiveDataCheckBox()->setChecked(n % 3 == 0);
                    // bind has already accepted the panel once, but before the check box was
                    // changed, so the flag needs a second accept.
                    item->onAcceptPropertyDialog();
                }
            }
            scaled->getReversedCheckBox()->setChecked(true);
            scaled->getAlternatingCheckBox()->setChecked(true);
            scaled->onAcceptPropertyDialog();
            bind(scaled, scaled->getRepetitionsParam(), 1);

            const std::vector<YAML::Control> controls = a.ctrls->toControlRecords();
            const std::vector<YAML::Phase> phases = a.items->toPhaseRecords();
            QCOMPARE(controls.size(), std::size_t(4));
            QCOMPARE(phases.size(), phaseCodes.size() + 1);
            // Both plain and negated bindings are among the records.
            int plain = 0;
            int negated = 0;
            for (const YAML::Phase& phase : phases) {
                // Each record type lists its own fields through a static visit function, so one
                // generic lambda covers every alternative of the variant.
                std::visit(
                    [&](const auto& record) {
                        auto count = [&](const char*, const auto& field) {
                            if constexpr (std::is_same_v<std::decay_t<decltype(field)>,
                                              std::string>) {
                                // Searching backwards from position 0 can only match at the start,
                                // which makes this a prefix test: a negated binding is stored as
                                // "- " and the control's name. Text that is neither empty nor the
                                // unbound entry counts as plain.
                                if (field.rfind("- ", 0) == 0) {
                                    ++negated;
                                } else if (!field.empty() && field != "<No controls>") {
                                    ++plain;
                                }
                            }
                        };
                        std::decay_t<decltype(record)>::visit(count, record);
                    },
                    phase);
            }
            // Without these two checks the round trip could pass with records that hold no
            // bindings at all.
            QVERIFY(plain > 0);
            QVERIFY(negated > 0);

            Lists b(&device, modality, true);
            // Controls go in before phases, because a phase names its control as text and can only
            // be bound to one that already exists.
            b.ctrls->fromControlRecords(controls, 0, 0);
            b.items->fromPhaseRecords(phases, 0, 0);
            QCOMPARE(b.ctrls->toControlRecords(), controls);
            const std::vector<YAML::Phase> reloaded = b.items->toPhaseRecords();
            QCOMPARE(reloaded.size(), phases.size());
            for (std::size_t k = 0; k < phases.size(); k++) {
                // Compared one at a time so that a failure reports the index of the phase that
                // changed.
                QVERIFY2(reloaded[k] == phases[k], qPrintable(QString::number(k)));
            }
            // Loop records take the list's quantity.
            QCOMPARE(b.items->item(static_cast<int>(phases.size()) - 1)->type(),
                modality == 0 ? 1119 : 1120);
        }
    }

    // A file may name two controls alike, or give a name that would read as
    // a negated binding: the control keeps the name it was made with, and
    // the value of its record, which bound parameters play and the next save
    // writes back.
    void aControlWhoseNameIsRefusedKeepsItsRecordsValue()
    {
        ProtocolEditorDevice device;
        Lists vc(&device, 0);
        // Takes the record by value, so each call fills a fresh one of whichever control type is
        // passed, and wraps it in the variant.
        auto named = [](auto record, const char* name, double value) {
            record.name = name;
            record.value = value;
            return YAML::Control(record);
        };
        YAML::NaturalNumCtrl count;
        count.name = "<No controls>";
        count.value = 7;
        // Four of the five names must be refused: a repeated "pulse", one starting with the
        // negation prefix, one equal to the unbound entry, and "pulse" again on a frequency
        // control, which shows that names are unique across kinds.
        const std::vector<YAML::Control> records{named(YAML::VoltageCtrl(), "pulse", 30.0),
            named(YAML::VoltageCtrl(), "pulse", -40.0), named(YAML::TimeCtrl(), "- gap", 25.0),
            YAML::Control(count), named(YAML::FrequencyCtrl(), "pulse", 12.0)};
        vc.ctrls->fromControlRecords(records, 0, 0);
        QCOMPARE(vc.ctrls->count(), 5);

        const std::vector<double> expected{30.0, -40.0, 25.0, 7.0, 12.0};
        QStringList names;
        for (int k = 0; k < 5; k++) {
            auto* control = dynamic_cast<ProtocolDropControlItem*>(vc.ctrls->item(k));
            // The fourth control counts in whole numbers and is read through its integer getter;
            // the others use the floating-point one.
            const double kept
                = k == 3 ? double(control->getCtrlIntValue()) : control->getCtrlValue();
            QCOMPARE(kept, expected[std::size_t(k)]);
            // isHidden tells whether the label itself was hidden. isVisible would be false anyway,
            // because the panel is never shown.
            QVERIFY(control->getNameErrorLabel()->isHidden());
            names << control->getCtrlName();
            QCOMPARE(control->text(), names.last() + ": " + QString::number(kept));
        }
        QCOMPARE(names[0], QString("pulse"));
        // A set drops duplicates, so a size of 5 means all the names differ, including the
        // replacement ones.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 5);
        for (const QString& name : names.mid(1)) {
            QVERIFY2(name != "pulse" && !name.startsWith("- ") && name != "<No controls>",
                qPrintable(name));
        }

        // Parameters play the kept values: by the name in the file, and by
        // a binding to the renamed control.
        YAML::VConst step;
        // The record's own 1.0 differs from the control's 30.0, so the result shows which of the
        // two is played.
        step.v0 = 1.0;
        step.v0ctrl = "pulse";
        vc.items->fromPhaseRecords({step, YAML::VConst()}, 0, 0);
        QCOMPARE(static_cast<ProtocolDropStimulusItem*>(vc.items->item(0))->getX0(), 30.0);
        auto* other = static_cast<ProtocolDropStimulusItem*>(vc.items->item(1));
        // Entries 1 and 2 are the first voltage control, plain and negated, so 3 is the second
        // one, plain. It still plays -40 under its replacement name.
        bind(other, other->x0(), 3);
        QCOMPARE(other->getX0(), -40.0);

        // Cancelling a control's panel shows its kept value again, which the
        // next save writes.
        for (int k = 0; k < 5; k++) {
            // Rejecting writes the kept values back into the panels. Had loading left a stale
            // value behind, the records taken next would show it.
            dynamic_cast<ProtocolDropItem*>(vc.ctrls->item(k))->onRejectPropertyDialog();
        }
        std::vector<double> stored;
        for (const YAML::Control& control : vc.ctrls->toControlRecords()) {
            // The cast brings the count's whole number to the same type as the other values, so
            // one vector holds all five.
            std::visit([&stored](const auto& c) { stored.push_back(double(c.value)); }, control);
        }
        QCOMPARE(stored, expected);
    }

    void theLoadersFilterByFeatureAndModality()
    {
        ProtocolEditorDevice device;
        device.setFeatures(true, false, true);
        Lists vc(&device, 0);
        std::vector<YAML::Phase> phases{
            YAML::VConst(), YAML::VRamp(), YAML::IRamp(), YAML::VSin(), YAML::RepSeq()};
        vc.items->fromPhaseRecords(phases, 0, 0);
        QStringList types;
        for (ProtocolDropItem* item : vc.items->getItems()) {
            types << QString::number(item->type());
        }
        // Three of the five phases remain, in their original order; the loop record, which has no
        // quantity of its own, becomes type 1121.
        QCOMPARE(types, (QStringList{"1108", "1116", "1121"}));

        Lists cc(&device, 2);
        cc.items->fromPhaseRecords({YAML::RepSeq(), YAML::VConst()}, 0, 0);
        // The same loop record becomes 1122 in a list of modality 2, while the voltage constant
        // beside it keeps its type 1108.
        QCOMPARE(cc.items->item(0)->type(), 1122);
        QCOMPARE(cc.items->item(1)->type(), 1108);

        auto analysis = [](int type) {
            YAML::Analysis a;
            a.type = type;
            a.timePoints = {0, 0};
            return a;
        };
        std::vector<YAML::Analysis> records;
        for (int type = 0; type <= 8; type++) {
            records.push_back(analysis(type));
        }
        // Type 2 is given a second time and must be skipped, as each analysis kind has a single
        // slot.
        records.push_back(analysis(2));
        vc.analyses->fromAnalysisRecords(records);
        cc.analyses->fromAnalysisRecords(records);
        auto typesOf = [](ProtocolItemDropList& list) {
            QStringList out;
            for (ProtocolDropItem* item : list.getItems()) {
                out << QString::number(item->type());
            }
            return out;
        };
        // Ten records go in and six items come out of each list, but not the same six: 1135 and
        // 1138 appear only for modality 0, 1141 and 1142 only for modality 2. The order is that of
        // the records, which puts 1137 after 1139.
        QCOMPARE(
            typesOf(*vc.analyses), (QStringList{"1134", "1135", "1136", "1138", "1139", "1137"}));
        QCOMPARE(
            typesOf(*cc.analyses), (QStringList{"1134", "1136", "1139", "1137", "1141", "1142"}));
        QVERIFY(vc.analyses->hasAnalysis(4));
        QCOMPARE(vc.analyses->toAnalysisRecords().size(), std::size_t(6));
    }

    void storedTimePointsAreLimitedToTheSelectorsEntries()
    {
        ProtocolEditorDevice device;
        Lists vc(&device, 0);
        std::vector<std::unique_ptr<ProtocolCursor>> owned;
        // The cursors are in place before the records are loaded, because the limit for a time
        // point depends on how many there are: three give the entries 0 to 3, with 0 for not set.
        for (int k = 1; k <= 3; k++) {
            owned.push_back(std::make_unique<ProtocolCursor>(nullptr, 0.0, k));
            vc.cursors.push_back(owned.back().get());
        }
        YAML::Analysis noise;
        noise.type = 0;
        // One value above the last entry and one below the first: 9 is stored as 3 and -4 as 0.
        noise.timePoints = {9, -4};
        YAML::Analysis iv;
        iv.type = 4;
        // Time points go in pairs, so the seventh value has no partner and is dropped on loading.
        iv.timePoints = {1, 2, 2, 3, 3, 1, 2};
        vc.analyses->fromAnalysisRecords({noise, iv});
        const std::vector<YAML::Analysis> stored = vc.analyses->toAnalysisRecords();
        QCOMPARE(stored.size(), std::size_t(2));
        QCOMPARE(stored[0].timePoints, (std::vector<int>{3, 0}));
        // Seven time points make three whole intervals.
        QCOMPARE(stored[1].timePoints, (std::vector<int>{1, 2, 2, 3, 3, 1}));
        QCOMPARE(vc.analyses->item(0)->text(), QString("Cursors not set"));

        YAML::Analysis huge;
        huge.type = 4;
        // Forty time points would be twenty intervals; sixteen are kept, which is eight. These
        // lists have no cursors, so just the number of points is checked, not their values.
        huge.timePoints.assign(40, 1);
        Lists other(&device, 0);
        other.analyses->fromAnalysisRecords({huge});
        QCOMPARE(other.analyses->toAnalysisRecords()[0].timePoints.size(), std::size_t(16));
    }

    void aLoadedHoldFollowsTheHolding()
    {
        ProtocolEditorDevice device;
        Lists vc(&device, 0);
        vc.items->fromPhaseRecords({YAML::VHold()}, 0, 0);
        auto* hold = last<ProtocolDropStimulusItem>(*vc.items);
        // The loaded item must be connected to the holding signal just as a dropped one is.
        emit vc.items->updateHold(-55.0);
        QCOMPARE(hold->getX0(), -55.0);
        // An unknown binding text leaves the parameter unbound.
        YAML::VConst record;
        record.v0 = 12.0;
        // The unmatched name must not cost the record its number: the parameter keeps 12.0 and is
        // simply unbound.
        record.v0ctrl = "no such control";
        vc.items->fromPhaseRecords({record}, 0, 0);
        auto* constant = last<ProtocolDropStimulusItem>(*vc.items);
        QCOMPARE(constant->getX0(), 12.0);
        QVERIFY(constant->x0()->getBoundCtrl() == nullptr);
        // No items: a new range changes nothing.
        Lists empty(&device, 0);
        empty.items->setStimulusRange(RangedMeasurement_t(-1.0, 1.0, 0.1, PrefixMilli, "V"));
        QCOMPARE(empty.items->count(), 0);
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// Creates the application before the test object, which widgets need, and runs the private slots
// in the order they are declared.
QTEST_MAIN(ProtocolItemDropListTest)
#include "ProtocolItemDropListTest.moc"
