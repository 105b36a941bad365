// The protocol lists: what they load from the protocols folder at
// construction (resting file held aside, last run, then the defaults), the
// rows' names and digits, the start road's requests in their order, the
// merge into the file of the last protocols, the editing operations and the
// shortcuts dialog.
#include "support/GuiTestEnvironment.h"
#include "support/HostileDocuments.h"
#include "view/protocol/CurrentProtocolList.h"
#include "view/protocol/FakeProtocolEditor.h"
#include "view/protocol/ProtocolListFixture.h"
#include "view/protocol/ProtocolPropertyDialog.h"
#include "view/protocol/VoltageProtocolList.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <functional>
#include <memory>

using namespace tavu_test;

namespace {

const RangedMeasurement_t TimeRange(0.5, 10000.0, 0.5, PrefixMilli, "s");

// Both lists over one device and one property panel, built voltage list
// first and destroyed in the same order, as the dock does.
struct Lists {
    // Only the device is filled here; the widgets wait for build(). A test can therefore still
    // change the device or write files into the protocols folder, which the lists read while they
    // are being constructed.
    explicit Lists(bool withCurrentClamp = true)
    {
        giveTwoOfEach(device);
        // With voltage clamp as the only modality, the current list stays empty and reports
        // nothing, so a test that passes false sees the loads and saves of the voltage list alone.
        if (!withCurrentClamp) {
            device.clampingModalities = {VoltageClamp};
        }
    }
    // The files a test wants loaded must be on disk before this call. The panel comes first
    // because both lists receive its raw pointer. The voltage list loads before the current list,
    // so its messages come first in env->warnings, and tests that index that vector rely on this.
    void build()
    {
        panel = std::make_unique<ProtocolPropertyDialog>(
            &device, TimeRange, device.vcVoltageRanges.front(), &window);
        voltage = std::make_unique<VoltageProtocolList>(&device, panel.get(), &window);
        current = std::make_unique<CurrentProtocolList>(&device, panel.get(), &window);
    }
    // Destroying the lists is what writes the file of the last protocols, so tests call this, or
    // close the scope of Lists, before they read that file. A second call does nothing, since
    // reset() on an empty unique_ptr has no effect. The panel goes last because the lists were
    // given its pointer.
    void destroy()
    {
        voltage.reset();
        current.reset();
        panel.reset();
    }
    // Left to themselves, the members would go in reverse order of declaration, the current list
    // before the voltage list. The explicit call keeps the voltage list first.
    ~Lists() { destroy(); }

    ProtocolEditorDevice device;
    QWidget window;
    // Declared ahead of the lists because they pause while they are being constructed; each list
    // adds one entry of 100.
    RecordedPauses pauses;
    FakeEditorFactory editors;
    std::unique_ptr<ProtocolPropertyDialog> panel;
    std::unique_ptr<VoltageProtocolList> voltage;
    std::unique_ptr<CurrentProtocolList> current;
};

// The list's own protocol vector is read, not the rows of the widget. at() throws on an index past
// the end, and a negative index turns into a huge one and throws as well. Look the row up again
// after an operation that moves or replaces protocols.
ProtocolWidget* row(const ProtocolList& list, int index)
{
    return list.getProtocolWidgets().at(static_cast<std::size_t>(index));
}

// Finds the fake editor behind a protocol, through which tests reach its record and its combo
// boxes. The result is null when no living editor belongs to the protocol.
FakeProtocolEditor* editorOf(const Lists& lists, const ProtocolWidget* protocol)
{
    for (FakeProtocolEditor* editor : lists.editors.made) {
        // alive() has to be asked first: made can still hold pointers to editors that have been
        // deleted, and reading widget through one of those would be undefined.
        if (lists.editors.alive(editor) && editor->widget == protocol) {
            return editor;
        }
    }
    return nullptr;
}

// Ok or Cancel of the shortcuts dialog.
void press(ProtocolList& list, QDialogButtonBox::StandardButton which)
{
    // Works only while the dialog is open, after onSetProtocolsShortCuts(); the pointers along
    // this chain are not checked.
    list.getShortcutsDialog()->findChild<QDialogButtonBox*>()->button(which)->click();
}

} // namespace

class ProtocolListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        env = std::make_unique<GuiTestEnvironment>();
        // QSignalSpy stores signal arguments as QVariant, so the pointer type must be known to the
        // meta-object system before startProtocolRequest can be recorded and its argument read
        // back.
        qRegisterMetaType<ProtocolWidget*>();
    }
    // Qt Test runs this before each test function. Tests that loop over a table of cases also call
    // it by hand, so that each case starts without the files and warnings of the one before.
    void init()
    {
        env->reset();
        clearProtocolsFolder();
        // The counter is static and shared by both lists, so without this the offered names would
        // depend on which tests ran earlier.
        ProtocolList::setNewProtocolCounter(0);
    }

    // Loading.

    void aDeviceWithoutCurrentClampLeavesTheCurrentListAndItsSequenceAlone()
    {
        // The third value of a record is its sweep count, and describe() writes a row as name,
        // digit in brackets, then a slash and the sweeps when asked for them. currentRecord("X",
        // 4, 3) thus reads X(4)/3.
        YAML::Protocols last;
        last.voltageProtocols = {voltageRecord("A")};
        last.currentProtocols = {currentRecord("X", 4, 3)};
        writeProtocols("last", last);
        // An empty but valid resting file keeps the voltage list quiet. No ihold0 is written, so
        // the absence of warnings below also shows that the current list did not try to load its
        // own.
        writeProtocols("vhold0", YAML::Protocols());
        Lists lists(false);
        lists.build();
        QVERIFY(lists.current->getProtocolWidgets().empty());
        QVERIFY(env->warnings.empty());
        QCOMPARE(describe(*lists.voltage), QStringList{"A"});
        // The merge happens on destruction. The current list held no rows, yet X must still be in
        // the file afterwards: a list that is not offered must not overwrite its sequence with
        // nothing.
        lists.destroy();
        const YAML::Protocols saved = readProtocols(protocolPath("last"));
        QCOMPARE(describe(saved.currentProtocols, true), QStringList{"X(4)/3"});
        QCOMPARE(describe(saved.voltageProtocols), QStringList{"A"});
    }

    // No file of the previous run is a user's first run: each list loads
    // the defaults without a box. (Telling a new user on every first
    // connection that there is no previous run is noise; a file of the
    // previous run that is there and does not load is still reported, see
    // hostileLastFilesAreRefusedWithFileAndLineAndTheDefaultsLoad.)
    void withoutLastFileEachOfferedListLoadsTheDefaultsQuietly()
    {
        YAML::Protocols defaults;
        defaults.voltageProtocols = {voltageRecord("D")};
        defaults.currentProtocols = {currentRecord("C")};
        writeProtocols("default", defaults);
        Lists lists;
        lists.build();
        QStringList shown;
        // Only the part before the first colon is compared, as the rest of each message depends on
        // the path and the reason.
        for (const auto& warning : env->warnings) {
            shown << warning.text.section(QLatin1Char(':'), 0, 0);
        }
        QCOMPARE(shown,
            (QStringList{"Failed to load protocol for liquid junction compensation",
                "Failed to load protocol for resting potential"}));
        QCOMPARE(describe(*lists.voltage), QStringList{"D"});
        QCOMPARE(describe(*lists.current), QStringList{"C"});
        // The pause after the loads, once per list, through the seam.
        QCOMPARE(lists.pauses.pauses, (std::vector<int>{100, 100}));
    }

    void withNeitherLastNorDefaultTheListsStayEmptyAndUsable()
    {
        Lists lists;
        lists.build();
        // Per list: its resting file, then the defaults.
        QVERIFY(env->warnings.size() == 4);
        // Index 1 is the voltage list's second message, after the one for its resting file. The
        // expected text borrows everything after the first line break from the actual one, so only
        // the first line is really checked.
        QCOMPARE(env->warnings[1].text,
            QString("Failed to load the file of deafult protocols:\n")
                + env->warnings[1].text.section('\n', 1));
        QVERIFY(lists.voltage->getProtocolWidgets().empty());
        // Makes the voltage list the active one, so that the missing selection is what stops the
        // start.
        lists.voltage->setActiveClampingModality(VoltageClamp);
        QSignalSpy started(lists.voltage.get(), &ProtocolList::startProtocolRequest);
        lists.voltage->onStartProtocol();
        QCOMPARE(started.count(), 0);
        QCOMPARE(env->warnings.back().text, QString("No protocol selected."));
    }

    void namesAndDigitsOfTheLoadedRows()
    {
        YAML::Protocols last;
        // clang-format off
        last.voltageProtocols = {
            voltageRecord("A", 3, 1),
            voltageRecord("B", 3, 1),   // digit taken: none
            voltageRecord("C", 12, 1),  // outside 0..9: none
            voltageRecord("D", -5, 1),
            voltageRecord("A", 7, 2),   // replaces the first A, at the end
            voltageRecord("E", 9, 1, 1),
        };
        // clang-format on
        writeProtocols("last", last);
        Lists lists;
        lists.build();
        // The second A goes to the end of the rows loaded so far and E follows it, which puts A at
        // index 3 and E at index 4 for the checks below.
        QCOMPARE(
            describe(*lists.voltage, true), (QStringList{"B/1", "C/1", "D/1", "A(7)/2", "E(9)/1"}));
        QCOMPARE(lists.voltage->getProtocolNames(), (QStringList{"B", "C", "D", "A", "E"}));
        // The replaced A freed digit 3; B was refused it while A held it.
        QVERIFY(lists.voltage->getShortcutProtocol(3) == nullptr);
        QCOMPARE(lists.voltage->getShortcutProtocol(7), row(*lists.voltage, 3));
        // The visible label puts a space before the digit, unlike the text of describe().
        QCOMPARE(row(*lists.voltage, 3)->text(), QString("A (7)"));
        // Operation mode 1 makes an episodic protocol.
        QCOMPARE(row(*lists.voltage, 4)->isEpisodic(), 1);
        QCOMPARE(row(*lists.voltage, 0)->isEpisodic(), 0);
    }

    void aRestingFileOfSeveralProtocolsHoldsTheLastAsideWithoutARow()
    {
        YAML::Protocols resting;
        // Both records share a name and the row loaded from last uses it too, with digit 1.
        // Nothing may clash: the resting protocol is held outside the rows.
        resting.voltageProtocols = {voltageRecord("R", 1, 1), voltageRecord("R", 2, 2)};
        writeProtocols("vhold0", resting);
        YAML::Protocols last;
        last.voltageProtocols = {voltageRecord("R", 1, 5)};
        writeProtocols("last", last);
        Lists lists;
        lists.build();
        QCOMPARE(describe(*lists.voltage, true), QStringList{"R(1)/5"});
        const ProtocolWidget* held = lists.voltage->getLiquidJunctionProtocol();
        QVERIFY(held != nullptr);
        // The sweep count tells the two records apart: 2 means the second one is held.
        QCOMPARE(editorOf(lists, held)->record.sweeps, 2);
        // The held protocol gives up both name and digit, which is why R(1) from the last file
        // keeps its own.
        QCOMPARE(held->getName(), QString());
        QCOMPARE(held->getShortcutIndex(), -1);
    }

    void hostileLastFilesAreRefusedWithFileAndLineAndTheDefaultsLoad()
    {
        struct Case {
            const char* what;
            QByteArray text;
        };
        // The brackets balance, so the text is well formed and its nesting depth of 5000 is the
        // only thing to refuse.
        QByteArray deep = "protocols: " + QByteArray(5000, '[') + QByteArray(5000, ']') + "\n";
        // Each of the ten lines from b to k refers five times to the line before, for example b:
        // &b [*a, *a, *a, *a, *a]. Expanded in full, k would hold 10 * 5^10 = 97,656,250 entries,
        // out of a text of only a few hundred bytes.
        QByteArray aliases = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
        for (char c = 'b'; c <= 'k'; ++c) {
            aliases += QByteArray(1, c) + ": &" + QByteArray(1, c) + " [*" + QByteArray(1, c - 1)
                + ", *" + QByteArray(1, c - 1) + ", *" + QByteArray(1, c - 1) + ", *"
                + QByteArray(1, c - 1) + ", *" + QByteArray(1, c - 1) + "]\n";
        }
        YAML::Protocols good;
        good.voltageProtocols = {voltageRecord("A")};
        // Starting from what the formatter itself writes means that the two variants below differ
        // from a loadable file in one field only.
        const QByteArray valid = QByteArray::fromStdString(ProtocolFile::format(good));
        QByteArray wrongType = valid;
        wrongType.replace("sweeps: 1", "sweeps: [1, 2]");
        QByteArray notFinite = valid;
        notFinite.replace("vhold: 0", "vhold: .nan");
        const Case cases[] = {
            {"syntax", "protocols: [unclosed\n"},
            {"deep", deep},
            {"aliases", aliases},
            {"wrong type", wrongType},
            {"not finite", notFinite},
        };
        YAML::Protocols defaults;
        defaults.voltageProtocols = {voltageRecord("D")};
        for (const Case& c : cases) {
            init();
            // QByteArray::replace() changes nothing when the searched text is absent. If the
            // formatter's output ever changed, the case would silently test a valid file; this
            // check catches that.
            QVERIFY2(c.text != valid, c.what);
            writeProtocols("default", defaults);
            writeText(protocolPath("last"), c.text);
            Lists lists(false);
            lists.build();
            QVERIFY2(describe(*lists.voltage) == QStringList{"D"}, c.what);
            // The resting file is missing too and has its own warning, so the wanted one is
            // searched for instead of taken by index. It must hold both the path, in the
            // platform's separators, and a line position.
            bool named = false;
            for (const auto& warning : env->warnings) {
                named = named
                    || (warning.text.contains(QDir::toNativeSeparators(protocolPath("last")))
                        && warning.text.contains("line "));
            }
            QVERIFY2(named, c.what);
        }
    }

    // Whatever stands in place of one of the four protocols files is refused
    // at once with the file's name and the reason, through the list's own
    // messages; the lists carry on, and the stand-in is left as it was (the
    // last protocols' one kept aside under a backup name before the merge).
    void hostileStandInsOfEveryProtocolsFileAreRefusedAtOnce()
    {
        struct Case {
            const char* baseName;
            const char* message;
        };
        const Case cases[] = {
            {"vhold0", "Failed to load protocol for liquid junction compensation:\n"},
            {"ihold0", "Failed to load protocol for resting potential:\n"},
            {"last", "Failed to load last executed protocol:\n"},
            {"default", "Failed to load the file of deafult protocols:\n"},
        };
        YAML::Protocols defaults;
        defaults.voltageProtocols = {voltageRecord("D")};
        defaults.currentProtocols = {currentRecord("C")};
        for (const Case& c : cases) {
            for (const HostileDocument& hostile : hostileDocuments()) {
                init();
                const QString what = QStringLiteral("%1 as %2").arg(c.baseName, hostile.what);
                const QString file = protocolPath(c.baseName);
                if (qstrcmp(c.baseName, "default") != 0) {
                    writeProtocols("default", defaults);
                }
                QVERIFY2(hostile.make(file), qPrintable(what));
                const std::string kind = standInKind(file);
                ReadCost cost;
                {
                    FifoRelease release(file);
                    cost = measured([] {
                        Lists lists;
                        lists.build();
                        lists.destroy();
                    });
                }
                QVERIFY2(cost.withinBounds(),
                    qPrintable(what
                        + QStringLiteral(": %1 s, %2 MiB")
                              .arg(cost.seconds)
                              .arg(cost.peakGrowthMiB)));
                // A case without a reason accepts any wording after the file name; otherwise the
                // reason must appear in the same message as the name.
                bool shown = false;
                for (const auto& warning : env->warnings) {
                    shown = shown
                        || (warning.text.startsWith(QString::fromLatin1(c.message))
                            && warning.text.contains(QDir::toNativeSeparators(file))
                            && (hostile.reason == nullptr
                                || warning.text.contains(QString::fromLatin1(hostile.reason))));
                }
                QVERIFY2(shown, qPrintable(what));
                if (qstrcmp(c.baseName, "last") == 0) {
                    QCOMPARE(standInKind(file + ".bak"), kind);
                    QCOMPARE(describe(readProtocols(file).voltageProtocols), QStringList{"D"});
                } else {
                    QCOMPARE(standInKind(file), kind);
                }
            }
        }
    }

    // Start and stop.

    void aStartEmitsTheRequestsInOrderAndOnlyForAStartableProtocol()
    {
        struct Case {
            const char* what;
            bool stimulusTable;
            // In the current and rate combos entry 0 is "None", so a request carries the combo
            // index minus one: entry 2 gives "current 1". The stimulus combo has no such entry and
            // its index is passed on unchanged: entry 1 gives "voltage 1".
            int currentCombo; // 0 "None"
            int voltageCombo; // the stimulus combo
            int rateCombo; // 0 "None"
            // With 0 the range and rate requests go out before the start. With 6 or 9 only the
            // start request is emitted, so the receiver still hears of the attempt but no setting
            // of the device is requested.
            int status;
            QStringList expected;
        };
        // clang-format off
        const Case cases[] = {
            {"all None",    false, 0, -1, 0, 0, {"applied", "start"}},
            {"stimulus",    true,  0,  0, 0, 0, {"voltage 0", "applied", "start"}},
            {"all chosen",  true,  2,  1, 2, 0, {"current 1", "voltage 1", "applied", "rate 1", "start"}},
            {"refused",     true,  2,  1, 2, 6, {"start"}},
            {"unpreviewed", true,  2,  1, 2, 9, {"start"}},
        };
        // clang-format on
        for (const Case& c : cases) {
            init();
            YAML::Protocols last;
            last.voltageProtocols = {voltageRecord("P")};
            writeProtocols("last", last);
            Lists lists;
            if (!c.stimulusTable) {
                lists.device.clearVoltageRanges();
            }
            lists.build();
            // Both lists are told the same modality; each decides from it whether it is the active
            // one.
            lists.voltage->setActiveClampingModality(VoltageClamp);
            lists.current->setActiveClampingModality(VoltageClamp);
            ProtocolWidget* p = row(*lists.voltage, 0);
            FakeProtocolEditor* editor = editorOf(lists, p);
            editor->currentRangeComboBox->setCurrentIndex(c.currentCombo);
            // An editor can come without the stimulus combo. There is nothing to choose then, and
            // the expected sequence has no voltage request.
            if (editor->voltageRangeComboBox != nullptr) {
                editor->voltageRangeComboBox->setCurrentIndex(c.voltageCombo);
            }
            editor->samplingRateComboBox->setCurrentIndex(c.rateCombo);
            p->setStatus(c.status);
            lists.voltage->setCurrentItem(p);

            // All signals write into this one list. Separate spies would count them but could not
            // show their order across signals, which is what this test is about.
            QStringList emitted;
            ProtocolList* list = lists.voltage.get();
            connect(list, &ProtocolList::requestCurrentRange,
                [&](int i) { emitted << QString("current %1").arg(i); });
            connect(list, &ProtocolList::requestVoltageRange,
                [&](int i) { emitted << QString("voltage %1").arg(i); });
            connect(list, &ProtocolList::protocolAppliedRange,
                [&](RangedMeasurement_t) { emitted << "applied"; });
            connect(list, &ProtocolList::requestSamplingRate,
                [&](int i) { emitted << QString("rate %1").arg(i); });
            connect(list, &ProtocolList::startProtocolRequest, [&](ProtocolWidget* started) {
                emitted << "start";
                // On failure QCOMPARE returns from the lambda only, so the test function runs on;
                // the failure is still recorded.
                QCOMPARE(started, p);
            });
            QSignalSpy otherList(lists.current.get(), &ProtocolList::startProtocolRequest);
            lists.voltage->onStartProtocol(true);
            // The same start reaches both lists, and the inactive one must stay silent, or a
            // single start would be requested twice.
            lists.current->onStartProtocol(true);
            QVERIFY2(emitted == c.expected, qPrintable(QString(c.what) + ": " + emitted.join(",")));
            QCOMPARE(otherList.count(), 0);
        }
    }

    void onlyTheActiveListStopsAndNothingStopsAtConstruction()
    {
        Lists lists;
        lists.build();
        QSignalSpy voltageStops(lists.voltage.get(), &ProtocolList::stopProtocolRequest);
        QSignalSpy currentStops(lists.current.get(), &ProtocolList::stopProtocolRequest);
        lists.voltage->setActiveClampingModality(CurrentClamp);
        lists.current->setActiveClampingModality(CurrentClamp);
        // isHidden() tells an explicitly hidden widget from one whose parent is not shown. The
        // window is not shown here, so isVisible() would be false for both lists and prove
        // nothing.
        QVERIFY(lists.voltage->isHidden());
        QVERIFY(!lists.current->isHidden());
        lists.voltage->onStopProtocol();
        lists.current->onStopProtocol();
        QCOMPARE(voltageStops.count(), 0);
        QCOMPARE(currentStops.count(), 1);
        // A refused start shows its status box; 0 shows nothing.
        env->warnings.clear();
        lists.current->onProtocolRequestOutcome(ProtocolStarted);
        QVERIFY(env->warnings.empty());
        lists.current->onProtocolRequestOutcome(ProtocolInhibited);
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QVERIFY(env->warnings[0].text.startsWith("The selected protocol is inhibited"));
    }

    // The file of the last protocols.

    void bothListsMergeIntoLastInRowOrderWithTheirDigits()
    {
        YAML::Protocols last;
        // The names contain characters that mean something in YAML: a colon, brackets, a hash and,
        // below, a leading dash. They must come back unchanged, so the writer has to quote them.
        // Digit 0 below is a real digit, while -1 stands for none.
        last.voltageProtocols = {voltageRecord("A", 1), voltageRecord("b: [c] # d", -1, 2)};
        last.currentProtocols = {currentRecord("X"), currentRecord("- Y", 0)};
        writeProtocols("last", last);
        {
            Lists lists;
            lists.build();
            QCOMPARE(describe(*lists.voltage), (QStringList{"A(1)", "b: [c] # d"}));
            lists.voltage->setCurrentItem(row(*lists.voltage, 0));
            // The copy becomes the third row and must reach the file without digit 1, which stays
            // with A.
            lists.voltage->onCopyProtocol();
        }
        const YAML::Protocols saved = readProtocols(protocolPath("last"));
        QCOMPARE(describe(saved.voltageProtocols, true),
            (QStringList{"A(1)/1", "b: [c] # d/2", "Copy of A/1"}));
        QCOMPARE(describe(saved.currentProtocols), (QStringList{"X", "- Y(0)"}));
    }

    void aMalformedLastFileIsKeptUnderANewBackupNameBeforeTheMerge()
    {
        const QByteArray malformed = "protocols: [unclosed\n";
        writeText(protocolPath("last"), malformed);
        // Occupies the first backup name, so the malformed file has to go to .bak1.
        writeText(protocolPath("last") + ".bak", "an earlier backup\n");
        YAML::Protocols defaults;
        defaults.voltageProtocols = {voltageRecord("D")};
        writeProtocols("default", defaults);
        {
            Lists lists;
            lists.build();
            QVERIFY(env->warnings[1].text.startsWith("Failed to load last executed protocol:\n"));
            QVERIFY2(env->warnings[1].text.contains("line "), qPrintable(env->warnings[1].text));
            // Drops the messages of the loading, so that what is counted after the scope comes
            // from the merge alone.
            env->warnings.clear();
        }
        QCOMPARE(readText(protocolPath("last") + ".bak"), QByteArray("an earlier backup\n"));
        QCOMPARE(readText(protocolPath("last") + ".bak1"), malformed);
        // Two lists merge but only one backup is reported: the first merge moves the malformed
        // text away and leaves a readable file for the second.
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QVERIFY(env->warnings[0].text.contains(
            QDir::toNativeSeparators(protocolPath("last") + ".bak1")));
        QCOMPARE(describe(readProtocols(protocolPath("last")).voltageProtocols), QStringList{"D"});
    }

    void anUnwritableProtocolsFolderIsReportedAndNothingBreaks()
    {
        // A plain file takes the place of the folder, so no file below that path can be read or
        // created.
        QDir(protocolsFolder()).removeRecursively();
        writeText(QDir::homePath() + "/TAVU/Protocols", "not a folder\n");
        {
            Lists lists(false);
            lists.build();
            // Plays the user for each dialog that comes up: a name is typed where there is a line
            // edit, and every dialog is accepted, the editor as well as the name dialog.
            env->onDialog = [](QDialog& dialog) {
                if (auto* edit = dialog.findChild<QLineEdit*>()) {
                    edit->setText("N");
                }
                return int(QDialog::Accepted);
            };
            lists.voltage->onAddProtocol();
            QCOMPARE(lists.voltage->getProtocolNames(), QStringList{"N"});
            env->warnings.clear();
        }
        // The current list is not offered on this device, so the one message comes from the
        // voltage list. The protocol added in the meantime is lost, but the file in the way must
        // stay as it was.
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QVERIFY(env->warnings[0].text.startsWith("The protocols of this run were not saved:\n"));
        QCOMPARE(readText(QDir::homePath() + "/TAVU/Protocols"), QByteArray("not a folder\n"));
    }

    // Editing.

    void newProtocolOffersTheRunWideCounterName()
    {
        Lists lists;
        lists.build();
        QStringList offered;
        QString typed;
        int editorResult = QDialog::Accepted;
        // Adding a protocol first asks for a name and then opens the editor. The title separates
        // the two, so the name can be accepted while the editor is cancelled.
        env->onDialog = [&](QDialog& dialog) {
            if (dialog.windowTitle() != "New Protocol") {
                return editorResult;
            }
            auto* edit = dialog.findChild<QLineEdit*>();
            offered << edit->text();
            if (!typed.isEmpty()) {
                edit->setText(typed);
            }
            return int(QDialog::Accepted);
        };
        lists.voltage->onAddProtocol(); // Protocol 0
        typed = "Mine";
        lists.current->onAddProtocol(); // the counter is shared
        typed.clear();
        editorResult = QDialog::Rejected;
        lists.voltage->onAddProtocol(); // Protocol 1, editor cancelled
        editorResult = QDialog::Accepted;
        typed = "Protocol 0";
        lists.voltage->onAddProtocol(); // refused: the name exists
        typed.clear();
        lists.voltage->onAddProtocol();
        // The counter moves on when the offered name is kept, even if the editor is then
        // cancelled: the third call uses up "Protocol 1" without making a row. It stays when
        // another name is typed, so "Mine" leaves 1 on offer and the refused fourth call leaves 2.
        QCOMPARE(offered,
            (QStringList{"Protocol 0", "Protocol 1", "Protocol 1", "Protocol 2", "Protocol 2"}));
        QCOMPARE(lists.voltage->getProtocolNames(), (QStringList{"Protocol 0", "Protocol 2"}));
        QCOMPARE(lists.current->getProtocolNames(), QStringList{"Mine"});
        QCOMPARE(env->warnings.back().text,
            QString("Couldn't create protocol:\nA protocol with the same name already "
                    "exists.\nPlease select unique names for new protocols."));
        QCOMPARE(row(*lists.voltage, 0)->isEpisodic(), 0);
    }

    void copiesAreNamedCopyOfWithACounterAndCarryNoDigit()
    {
        YAML::Protocols last;
        last.voltageProtocols = {voltageRecord("P", 4, 3, 1)};
        writeProtocols("last", last);
        Lists lists;
        lists.build();
        for (int i = 0; i < 3; ++i) {
            // Row 0 is made current again before each copy, so that all three are copies of P and
            // not of one another.
            lists.voltage->setCurrentItem(row(*lists.voltage, 0));
            lists.voltage->onCopyProtocol();
        }
        lists.voltage->setCurrentItem(row(*lists.voltage, 1));
        lists.voltage->onCopyProtocol();
        // The first copy takes the plain name and later ones get a number from 1, joined without a
        // space. A copy of a copy starts a name of its own, "Copy of Copy of P", which is free and
        // needs no number. Sweeps are copied, and so is the episodic mode checked below.
        QCOMPARE(describe(*lists.voltage, true),
            (QStringList{
                "P(4)/3", "Copy of P/3", "Copy of P1/3", "Copy of P2/3", "Copy of Copy of P/3"}));
        QCOMPARE(row(*lists.voltage, 4)->isEpisodic(), 1);
    }

    void withoutACurrentRowCopyEditAndRemoveReportNoProtocolSelected()
    {
        Lists lists;
        lists.build();
        // Loading without files has already left warnings; they must go before the three of the
        // operations can be counted.
        env->warnings.clear();
        const std::function<void(ProtocolList&)> operations[] = {
            [](ProtocolList& l) { l.onCopyProtocol(); },
            [](ProtocolList& l) { l.onEditProtocol(); },
            [](ProtocolList& l) { l.onRemoveProtocol(); },
        };
        for (const auto& operation : operations) {
            operation(*lists.voltage);
        }
        QCOMPARE(env->warnings.size(), std::size_t(3));
        for (const auto& warning : env->warnings) {
            QCOMPARE(warning.text, QString("No protocol selected."));
        }
    }

    void aCancelledEditRestoresTheProtocolAsTheLastRowWithItsDigit()
    {
        YAML::Protocols last;
        last.voltageProtocols = {voltageRecord("A", 2, 3), voltageRecord("B"), voltageRecord("C")};
        writeProtocols("last", last);
        Lists lists;
        lists.build();
        ProtocolWidget* a = row(*lists.voltage, 0);
        FakeProtocolEditor* editor = editorOf(lists, a);
        // The change is made while the editor is open, as a user would make it. After the cancel
        // the record must be back at 3 sweeps, not 99.
        env->onDialog = [&](QDialog&) {
            editor->record.sweeps = 99; // changed in the editor, then cancelled
            return int(QDialog::Rejected);
        };
        lists.voltage->setCurrentItem(a);
        lists.voltage->onEditProtocol();
        QCOMPARE(describe(*lists.voltage, true), (QStringList{"B/1", "C/1", "A(2)/3"}));
        // The row is looked up again rather than compared with the pointer taken before the edit,
        // since the restored protocol need not be the same object. The digit must point to
        // whatever now stands in the last row.
        QCOMPARE(lists.voltage->getShortcutProtocol(2), row(*lists.voltage, 2));

        // Accepted: the row stays where it is.
        env->onDialog = [](QDialog&) { return int(QDialog::Accepted); };
        lists.voltage->setCurrentItem(row(*lists.voltage, 0));
        lists.voltage->onEditProtocol();
        QCOMPARE(describe(*lists.voltage), (QStringList{"B", "C", "A(2)"}));
    }

    void editingWithTheProtocolsPanelOpenIsRefused()
    {
        YAML::Protocols last;
        last.voltageProtocols = {voltageRecord("A")};
        writeProtocols("last", last);
        Lists lists;
        lists.build();
        ProtocolWidget* a = row(*lists.voltage, 0);
        // A double click opens the property panel on the protocol, which is the state that blocks
        // editing.
        lists.voltage->onItemDoubleClicked(a);
        QCOMPARE(lists.panel->getShownProtocol(), a);
        QString text;
        env->onDialog = [&](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                text = box->text();
            }
            return int(QDialog::Accepted);
        };
        lists.voltage->setCurrentItem(a);
        lists.voltage->onEditProtocol();
        QCOMPARE(text, QString("Before editing a protocol you\nneed to close its property panel"));
        // The refusal is the only dialog, so the editor was not opened.
        QCOMPARE(env->dialogs.size(), 1);
    }

    void removingFreesTheDigitWithoutAQuestionAndTheDeleteKeyRemoves()
    {
        YAML::Protocols last;
        last.voltageProtocols = {voltageRecord("A", 5), voltageRecord("B"), voltageRecord("C")};
        writeProtocols("last", last);
        Lists lists;
        lists.build();
        lists.voltage->setCurrentItem(row(*lists.voltage, 0));
        lists.voltage->onRemoveProtocol();
        QVERIFY(env->dialogs.isEmpty());
        QCOMPARE(lists.voltage->getProtocolNames(), (QStringList{"B", "C"}));
        QVERIFY(lists.voltage->getShortcutProtocol(5) == nullptr);
        lists.voltage->onSetProtocolsShortCuts();
        for (QComboBox* combo : lists.voltage->getShortcutComboBoxes()) {
            auto* model = qobject_cast<QStandardItemModel*>(combo->model());
            // Entry 0 of a shortcut combo is "None", so digit d sits at entry d + 1 and the freed
            // digit 5 is entry 6. It must be selectable again in the row of each remaining
            // protocol.
            QVERIFY(model->item(6)->isEnabled());
        }
        press(*lists.voltage, QDialogButtonBox::Cancel);

        lists.voltage->setCurrentItem(row(*lists.voltage, 1));
        QTest::keyClick(lists.voltage.get(), Qt::Key_Delete);
        QCOMPARE(lists.voltage->getProtocolNames(), QStringList{"B"});
        // count() asks the widget while the names come from the list's own records. Removal by key
        // has to shorten both.
        QCOMPARE(lists.voltage->count(), 1);
    }

    void theContextMenuOffersItsFiveActions()
    {
        Lists lists;
        lists.build();
        QStringList texts;
        // The list has no rows here, so the actions are enabled regardless of a selection.
        for (QAction* action : lists.voltage->getContextMenuActions()) {
            texts << action->text();
            QVERIFY(action->isEnabled());
            QVERIFY(!action->icon().isNull());
        }
        QCOMPARE(texts,
            (QStringList{"Start protocol", "Copy protocol", "Edit protocol", "Edit parameters",
                "Remove protocol"}));
    }

    void aDraggedRowTakesItsEntriesAndDigitAlong()
    {
        YAML::Protocols last;
        last.voltageProtocols = {
            voltageRecord("R0", 3), voltageRecord("R1"), voltageRecord("R2"), voltageRecord("R3")};
        writeProtocols("last", last);
        Lists lists;
        lists.build();
        ProtocolWidget* r0 = row(*lists.voltage, 0);
        // The target row of moveRows() is counted before the move: "before row 3" puts R0 at index
        // 2 once its old place has closed up.
        QVERIFY(lists.voltage->model()->moveRows(QModelIndex(), 0, 1, QModelIndex(), 3));
        QCOMPARE(lists.voltage->getProtocolNames(), (QStringList{"R1", "R2", "R0", "R3"}));
        // A drag moves the widget's item through the model, while the protocols and names are kept
        // beside it. Both must end up in the same order, otherwise a row would act on another
        // row's protocol.
        QCOMPARE(lists.voltage->item(2), static_cast<QListWidgetItem*>(r0));
        QCOMPARE(row(*lists.voltage, 2), r0);
        QCOMPARE(lists.voltage->getShortcutProtocol(3), r0);
        lists.voltage->setActiveClampingModality(VoltageClamp);
        QSignalSpy started(lists.voltage.get(), &ProtocolList::startProtocolRequest);
        lists.voltage->startShortcutProtocol(3);
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).value<ProtocolWidget*>(), r0);
    }

    void theShortcutsDialogGreysTakenDigitsAndAppliesOnlyToItsRows()
    {
        YAML::Protocols last;
        last.voltageProtocols = {voltageRecord("A", 1), voltageRecord("B"), voltageRecord("C")};
        writeProtocols("last", last);
        Lists lists;
        lists.build();
        ProtocolList& list = *lists.voltage;
        // The call returns while the dialog is still open, which lets the test work its combo
        // boxes before pressing a button.
        list.onSetProtocolsShortCuts();
        QVERIFY(list.getShortcutsDialog()->isVisible());
        QCOMPARE(list.getShortcutsDialog()->windowModality(), Qt::ApplicationModal);
        QCOMPARE(list.getShortcutsDialog()->windowTitle(), QString("Protocols shortcuts"));
        const auto enabled = [&](int rowIndex, int entry) {
            auto* model = qobject_cast<QStandardItemModel*>(
                list.getShortcutComboBoxes()[rowIndex]->model());
            return model->item(entry)->isEnabled();
        };
        // Digit 1 is entry 2. A holds it, so it is greyed in the row of B.
        QCOMPARE(list.getShortcutComboBoxes()[0]->currentIndex(), 2);
        QVERIFY(!enabled(1, 2));
        list.getShortcutComboBoxes()[1]->setCurrentIndex(4); // digit 3
        QVERIFY(!enabled(0, 4));
        QVERIFY(!enabled(2, 4));
        list.getShortcutComboBoxes()[1]->setCurrentIndex(0); // None frees it
        QVERIFY(enabled(0, 4));
        QVERIFY(enabled(2, 4));
        list.getShortcutComboBoxes()[2]->setCurrentIndex(6); // digit 5
        // A gives up digit 1 and C asks for 5. The choices live only in the combo boxes until Ok,
        // which then applies them together.
        list.getShortcutComboBoxes()[0]->setCurrentIndex(0);
        press(list, QDialogButtonBox::Ok);
        QVERIFY(!list.getShortcutsDialog()->isVisible());
        QCOMPARE(describe(list), (QStringList{"A", "B", "C(5)"}));
        QVERIFY(list.getShortcutProtocol(1) == nullptr);
        QCOMPARE(list.getShortcutProtocol(5), row(list, 2));

        // A row whose protocol went while the dialog was open binds nothing,
        // and no other protocol takes its choice.
        list.onSetProtocolsShortCuts();
        list.getShortcutComboBoxes()[0]->setCurrentIndex(8); // A: digit 7
        // The list's row 0 is now B, while the dialog's row 0 still belongs to A. Applying the
        // choices by index would give B the digit 7.
        list.removeProtocol(row(list, 0), "A");
        press(list, QDialogButtonBox::Ok);
        QCOMPARE(describe(list), (QStringList{"B", "C(5)"}));
        QVERIFY(list.getShortcutProtocol(7) == nullptr);

        // Cancel changes nothing.
        list.onSetProtocolsShortCuts();
        list.getShortcutComboBoxes()[0]->setCurrentIndex(1);
        press(list, QDialogButtonBox::Cancel);
        QCOMPARE(describe(list), (QStringList{"B", "C(5)"}));
        // Closing the dialog also empties the list of its combo boxes, so pointers to them must
        // not be kept across a press().
        QVERIFY(list.getShortcutComboBoxes().empty());
    }

    void aRenameInThePanelRenamesTheEntry()
    {
        YAML::Protocols last;
        last.voltageProtocols = {voltageRecord("A"), voltageRecord("B")};
        writeProtocols("last", last);
        Lists lists;
        lists.build();
        emit row(*lists.voltage, 1)->nameChanged("B", "Z");
        QCOMPARE(lists.voltage->getProtocolNames(), (QStringList{"A", "Z"}));
        // The entry is found by the old name, not by the row that sends the signal. An unknown old
        // name changes nothing, even though the sender is a valid row.
        emit row(*lists.voltage, 1)->nameChanged("nope", "Y");
        QCOMPARE(lists.voltage->getProtocolNames(), (QStringList{"A", "Z"}));
    }

private:
    // Made in initTestCase() and shared by all tests; init() resets it between them.
    std::unique_ptr<GuiTestEnvironment> env;
};

QTEST_MAIN(ProtocolListTest)
#include "ProtocolListTest.moc"
