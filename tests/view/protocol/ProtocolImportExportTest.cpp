// Import and export of protocols: the dialogs' layout and texts, clashes
// with their actions, which target names keep Ok disabled, what the export
// writes into a new or an existing file, what the import adds, and how
// unreadable and unwritable files are reported.
#include "support/GuiTestEnvironment.h"
#include "support/HostileDocuments.h"
#include "view/protocol/ExportProtocolDialog.h"
#include "view/protocol/FakeProtocolEditor.h"
#include "view/protocol/ImpExpProtocolsActionSelector.h"
#include "view/protocol/ImportProtocolDialog.h"
#include "view/protocol/ProtocolListFixture.h"
#include "view/protocol/ProtocolPropertyDialog.h"
#include "view/protocol/VoltageProtocolList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <functional>
#include <memory>

using namespace tavu_test;

namespace {

const RangedMeasurement_t TimeRange(0.5, 10000.0, 0.5, PrefixMilli, "s");

// A voltage list whose rows come from last.yaml.
struct VoltageList {
    // The order of the steps matters: the device is set up before its first voltage range is read,
    // and both protocol files are written before the list is built, because the list takes its
    // rows from last.yaml.
    explicit VoltageList(const std::vector<YAML::VoltageProtocol>& rows)
    {
        giveTwoOfEach(device);
        YAML::Protocols last;
        last.voltageProtocols = rows;
        writeProtocols("last", last);
        writeProtocols("vhold0", YAML::Protocols());
        panel = std::make_unique<ProtocolPropertyDialog>(
            &device, TimeRange, device.vcVoltageRanges.front(), &window);
        list = std::make_unique<VoltageProtocolList>(&device, panel.get(), &window);
    }
    // The list was given a raw pointer to the panel, so it goes first. Both were handed window as
    // well, and a QWidget deletes the children it still has, so objects owned by these smart
    // pointers have to be gone before window is destroyed.
    ~VoltageList()
    {
        list.reset();
        panel.reset();
    }
    // Declared first and so destroyed last: the panel and the list are both built with its
    // address.
    ProtocolEditorDevice device;
    QWidget window;
    RecordedPauses pauses;
    FakeEditorFactory editors;
    std::unique_ptr<ProtocolPropertyDialog> panel;
    std::unique_ptr<VoltageProtocolList> list;
};

// Rows count from 0. at() checks the bounds, so a row the dialog doesn't have throws
// std::out_of_range instead of returning a stray pointer; a negative row becomes a huge index and
// throws too.
ImpExpProtocolsActionSelector* selector(ImpExpProtocolDialog& dialog, int row)
{
    return dialog.getSelectors().at(static_cast<std::size_t>(row));
}

// The button's state is the dialog's own verdict on path, rows and names. Many handlers below turn
// it into Accepted or Rejected, so a disabled Ok ends the dialog as a cancel would.
bool okEnabled(const ImpExpProtocolDialog& dialog)
{
    return dialog.getButtonBox()->button(QDialogButtonBox::Ok)->isEnabled();
}

// Checks the row and picks its action (and new name) as a user would.
void choose(ImpExpProtocolDialog& dialog, int row, int action = 0, const QString& newName = {})
{
    ImpExpProtocolsActionSelector* s = selector(dialog, row);
    // A click toggles the box, so choosing the same row a second time without this check would
    // uncheck it.
    if (!s->isChecked()) {
        s->getSelectCheckBox()->click();
    }
    // Indexes used by the tests are 1 for skipping the row, 2 for overwriting and 3 for renaming.
    // 0 leaves the combo box as it stands, so it cannot take back an action picked earlier.
    if (action != 0) {
        s->getActionComboBox()->setCurrentIndex(action);
    }
    // An empty name leaves the edit untouched, which is how the "rename, empty" case gets a rename
    // with no name typed.
    if (!newName.isEmpty()) {
        s->getNewNameEdit()->setText(newName);
    }
}

// Only builds the path and creates nothing. The exchange folder itself is made anew by init().
QString filePath(const QString& name)
{
    return QDir::homePath() + "/exchange/" + name;
}

} // namespace

// No test waits for a user: the handler in env->onDialog stands in for the person at the dialog,
// env->fileToOpen and env->fileToSave answer the file choosers, and env records choosers and
// warnings for the checks. The handler's return value becomes the dialog's result.
class ProtocolImportExportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<GuiTestEnvironment>(); }
    // QtTest calls this before each test function. Tests that loop over cases also call it
    // themselves at the start of each case, since otherwise files and warnings of one case would
    // reach the next.
    void init()
    {
        env->reset();
        clearProtocolsFolder();
        // Removing the folder first drops files left by an earlier case; mkpath then makes an
        // empty one, so saving into it does not fail for want of a folder.
        QDir(QDir::homePath() + "/exchange").removeRecursively();
        QDir().mkpath(QDir::homePath() + "/exchange");
    }

    void theDialogsLayoutTextsAndFolderSetting()
    {
        QWidget parent;
        // The second argument selects the modality: 0 gives the voltage title here, 2 the current
        // title in the import dialog below.
        ExportProtocolDialog exportDialog({"A", "B"}, 0, &parent);
        QCOMPARE(exportDialog.windowTitle(), QString("Export voltage protocols"));
        QCOMPARE(exportDialog.size(), QSize(450, 300));
        QVERIFY(!(exportDialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(exportDialog.getTopLabel()->text(), QString("Select protocols to be exported"));
        QCOMPARE(exportDialog.getPathLabel()->text(), QString("Save to:"));
        QCOMPARE(exportDialog.getBrowseButton()->text(), QString("Browse ..."));
        // No destination is chosen yet, and that alone keeps Ok off; unchecked rows don't, as the
        // export with no row checked shows.
        QVERIFY(!okEnabled(exportDialog));
        QGridLayout* grid = exportDialog.getGrid();
        QCOMPARE(grid->itemAtPosition(0, 0)->widget(), exportDialog.getSelectAllBox());
        QCOMPARE(exportDialog.getSelectAllBox()->text(), QString("Select all"));
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(grid->columnStretch(column), (QList<int>{2, 3, 1, 3}).at(column));
        }
        // Grid row 0 holds "Select all", so selector i sits in grid row i + 1: B has index 1 and
        // is looked up in grid row 2.
        ImpExpProtocolsActionSelector* b = selector(exportDialog, 1);
        QCOMPARE(grid->itemAtPosition(2, 0)->widget(), b->getSelectCheckBox());
        QCOMPARE(grid->itemAtPosition(2, 3)->widget(), b->getNewNameEdit());
        QCOMPARE(b->getClashLabel()->text(), QString("Already in destination file"));
        QCOMPARE(b->getActionComboBox()->itemText(1), QString("Don't save"));
        QCOMPARE(b->getNewNameEdit()->placeholderText(), QString("type new protocol name"));
        // isHidden() reads the widget's own flag. isVisible() would be false for every child here
        // because the dialog is never shown, and so would prove nothing.
        QVERIFY(b->getClashLabel()->isHidden() && b->getActionComboBox()->isHidden());

        // The names passed in are those already in the list and serve to find clashes. The rows
        // come from the chosen file, so there are none before the first browse.
        ImportProtocolDialog importDialog({"A"}, 2, &parent);
        QCOMPARE(importDialog.windowTitle(), QString("Import current protocols"));
        QCOMPARE(importDialog.getTopLabel()->text(), QString("Select protocols to be imported"));
        QCOMPARE(importDialog.getPathLabel()->text(), QString("Import from:"));
        QVERIFY(importDialog.getSelectors().empty());

        // Browse starts in the protocols folder, then in the folder of the
        // last chosen file.
        env->fileToSave = filePath("out.yaml");
        exportDialog.onBrowse();
        QCOMPARE(env->saveFileDialogs.back().caption, QString("Select export file"));
        QCOMPARE(env->saveFileDialogs.back().folder, protocolsFolder());
        QCOMPARE(env->saveFileDialogs.back().filter, QString("*.yaml"));
        // Both dialogs use this one key: the export's choice of exchange/out.yaml stores the
        // exchange folder, and the import dialog then starts there.
        QCOMPARE(QSettings().value("Protocol/folder").toString(), QDir::homePath() + "/exchange");
        importDialog.onBrowse();
        QCOMPARE(env->fileDialogs.back().caption, QString("Select import file"));
        QCOMPARE(env->fileDialogs.back().folder, QDir::homePath() + "/exchange");
    }

    void selectAllChecksEveryRowAndAnUncheckedRowClearsIt()
    {
        ExportProtocolDialog dialog({"A", "B", "C"}, 0, nullptr);
        dialog.getSelectAllBox()->click();
        for (ImpExpProtocolsActionSelector* s : dialog.getSelectors()) {
            QVERIFY(s->isChecked());
        }
        // The "Select all" box follows the rows in both directions: one unchecked row out of three
        // clears it, and checking that row again sets it without a click on the box itself.
        selector(dialog, 1)->getSelectCheckBox()->click();
        QVERIFY(!dialog.getSelectAllBox()->isChecked());
        selector(dialog, 1)->getSelectCheckBox()->click();
        QVERIFY(dialog.getSelectAllBox()->isChecked());
    }

    void exportingToANewFileWritesTheChosenRowsWithTheirDigits()
    {
        // The second argument is the digit, shown by describe() in brackets. A has digit 1 and
        // appears as "A(1)"; B has none and appears as "B".
        VoltageList v({voltageRecord("A", 1), voltageRecord("B"), voltageRecord("C")});
        env->fileToSave = filePath("new.yaml");
        // The handler runs while onExportProtocols() has its dialog open. The static_cast is
        // unchecked, so it relies on that dialog being an ImpExpProtocolDialog.
        env->onDialog = [](QDialog& d) {
            auto& dialog = static_cast<ImpExpProtocolDialog&>(d);
            dialog.onBrowse();
            choose(dialog, 0);
            choose(dialog, 1);
            return okEnabled(dialog) ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        v.list->onExportProtocols();
        const YAML::Protocols written = readProtocols(filePath("new.yaml"));
        // C was never checked, so it must be missing, and the two others keep the list's order.
        QCOMPARE(describe(written.voltageProtocols), (QStringList{"A(1)", "B"}));
        QVERIFY(written.currentProtocols.empty());
        QVERIFY(env->warnings.empty());
    }

    void exportClashesAndTheirActions()
    {
        struct Case {
            const char* what;
            int action;
            QString newName;
            // When false, Ok stays disabled, the handler rejects the dialog and the voltage field
            // is ignored: the file must then still hold its original sequence.
            bool ok;
            QStringList voltage; // the file's voltage sequence afterwards
        };
        // clang-format off
        const Case cases[] = {
            {"no action",     0, "",   false, {}},
            {"rename, empty", 3, "",   false, {}},
            {"rename to B",   3, "B",  false, {}}, // the file holds B
            {"overwrite",     2, "",   true,  {"A/5", "B/7", "A/5"}},
            {"rename to A2",  3, "A2", true,  {"A/7", "B/7", "A/7", "A2/5"}},
            {"don't save",    1, "",   true,  {"A/7", "B/7", "A/7"}},
        };
        // clang-format on
        for (const Case& c : cases) {
            init();
            // The third number tells where a record came from: 5 marks the list's A, 7 the records
            // already in the file. "A/5" after an export therefore means the list's record
            // replaced the file's.
            VoltageList v({voltageRecord("A", -1, 5), voltageRecord("C")});
            YAML::Protocols existing;
            // A stands in the file twice, so overwriting has to replace both in place and give
            // A/5, B/7, A/5, while a rename keeps all three and appends A2/5.
            existing.voltageProtocols
                = {voltageRecord("A", -1, 7), voltageRecord("B", -1, 7), voltageRecord("A", -1, 7)};
            existing.currentProtocols = {currentRecord("Z", 2, 4)};
            QVERIFY(ProtocolFile::save(filePath("f.yaml"), existing));
            env->fileToSave = filePath("f.yaml");
            bool ok = false;
            bool clashShown = false;
            env->onDialog = [&](QDialog& d) {
                auto& dialog = static_cast<ImpExpProtocolDialog&>(d);
                // Browsing comes before choosing because clashes are found against the
                // destination: only then does row A show its label and actions. Row C is not in
                // the file and stays free of a clash.
                dialog.onBrowse();
                ImpExpProtocolsActionSelector* a = selector(dialog, 0);
                clashShown = a->isInClash() && !a->getClashLabel()->isHidden()
                    && !a->getActionComboBox()->isHidden() && !selector(dialog, 1)->isInClash();
                choose(dialog, 0, c.action, c.newName);
                ok = okEnabled(dialog);
                return ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
            };
            v.list->onExportProtocols();
            QVERIFY2(clashShown, c.what);
            QVERIFY2(ok == c.ok, c.what);
            const YAML::Protocols written = readProtocols(filePath("f.yaml"));
            const QStringList expected = c.ok ? c.voltage : QStringList{"A/7", "B/7", "A/7"};
            QVERIFY2(describe(written.voltageProtocols, true) == expected,
                qPrintable(
                    QString(c.what) + ": " + describe(written.voltageProtocols, true).join(",")));
            // The other modality's sequence is written back as read.
            QVERIFY2(describe(written.currentProtocols, true) == QStringList{"Z(2)/4"}, c.what);
        }
    }

    void twoChosenRowsEndingWithOneNameKeepOkDisabled()
    {
        YAML::Protocols existing;
        existing.voltageProtocols = {voltageRecord("A")};
        QVERIFY(ProtocolFile::save(filePath("f.yaml"), existing));
        ExportProtocolDialog dialog({"A", "B"}, 0, nullptr);
        env->fileToSave = filePath("f.yaml");
        dialog.onBrowse();
        // Only B is checked and the file holds only A, so Ok is enabled even though the unchecked
        // row A clashes.
        choose(dialog, 1);
        QVERIFY(okEnabled(dialog));
        choose(dialog, 0, 3, "B"); // A renamed to B, which B takes too
        QVERIFY(!okEnabled(dialog));
        // The targets are now A3 and B, distinct from each other and from the file's A, so Ok
        // comes back without any change to row B.
        selector(dialog, 0)->getNewNameEdit()->setText("A3");
        QVERIFY(okEnabled(dialog));

        // A destination that does not exist clears the clash, and the
        // action chosen before no longer counts.
        env->fileToSave = filePath("none.yaml");
        dialog.onBrowse();
        QVERIFY(!selector(dialog, 0)->isInClash());
        QVERIFY(selector(dialog, 0)->getActionComboBox()->isHidden());
        QString path;
        std::vector<bool> selected;
        std::vector<bool> overwrite;
        std::vector<QString> targets;
        // The vectors run parallel to the rows, so index 0 is A and index 1 is B. A's target is
        // its own name again, although A3 was typed before the destination changed.
        dialog.getSelection(path, selected, overwrite, targets);
        QCOMPARE(path, filePath("none.yaml"));
        QCOMPARE(targets, (std::vector<QString>{"A", "B"}));
        QCOMPARE(selected, (std::vector<bool>{true, true}));
        QVERIFY(okEnabled(dialog));
    }

    void exportWithNoRowCheckedStillWritesTheDestination()
    {
        VoltageList v({voltageRecord("A")});
        env->fileToSave = filePath("empty.yaml");
        env->onDialog = [](QDialog& d) {
            auto& dialog = static_cast<ImpExpProtocolDialog&>(d);
            dialog.onBrowse();
            // No row was checked, so Ok is enabled here by the destination alone; were it not, the
            // dialog would be rejected and no file would appear.
            return okEnabled(dialog) ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        v.list->onExportProtocols();
        // Existence is checked on its own, so that the empty sequences below cannot be the result
        // of a file that was never written.
        QVERIFY(QFileInfo::exists(filePath("empty.yaml")));
        const YAML::Protocols written = readProtocols(filePath("empty.yaml"));
        QVERIFY(written.voltageProtocols.empty() && written.currentProtocols.empty());
    }

    void exportFailuresAreReportedAndLeaveTheDestinationAlone()
    {
        struct Case {
            const char* what;
            QString path;
            QByteArray content; // written first when not empty
        };
        // The two cases fail at different points: the first destination exists but its content
        // cannot be decoded, the second lies in a folder that does not exist.
        const Case cases[] = {
            {"does not decode", filePath("bad.yaml"), "protocols: [unclosed\n"},
            {"cannot be written", QDir::homePath() + "/missing/folder/out.yaml", {}},
        };
        for (const Case& c : cases) {
            init();
            VoltageList v({voltageRecord("A")});
            if (!c.content.isEmpty()) {
                writeText(c.path, c.content);
            }
            env->fileToSave = c.path;
            env->onDialog = [](QDialog& d) {
                auto& dialog = static_cast<ImpExpProtocolDialog&>(d);
                dialog.onBrowse();
                choose(dialog, 0);
                return okEnabled(dialog) ? int(QDialog::Accepted) : int(QDialog::Rejected);
            };
            // Clears anything recorded while the list was being built, so the count below covers
            // the export alone.
            env->warnings.clear();
            v.list->onExportProtocols();
            QVERIFY2(env->warnings.size() == 1, c.what);
            QVERIFY2(
                env->warnings[0].text.startsWith("The protocols were not exported:\n"), c.what);
            QVERIFY2(env->warnings[0].text.contains(QDir::toNativeSeparators(c.path)), c.what);
            // The undecodable file must keep its bytes. For the second case content is empty, so
            // nothing may be readable at a path that was never created.
            QVERIFY2(readText(c.path) == c.content, c.what);
        }
    }

    void importAddsTheChosenRecordsAtTheEnd()
    {
        // A record made without a third argument shows 1 after the slash, hence "B/1" in the
        // result.
        VoltageList v({voltageRecord("A", 1), voltageRecord("B")});
        YAML::Protocols file;
        file.voltageProtocols
            = {voltageRecord("A", 2, 5), voltageRecord("C", 1, 6, 1), voltageRecord("D", 3, 7)};
        file.currentProtocols = {currentRecord("Z")};
        QVERIFY(ProtocolFile::save(filePath("in.yaml"), file));
        env->fileToOpen = filePath("in.yaml");
        QStringList clashes;
        QString skipText;
        env->onDialog = [&](QDialog& d) {
            auto& dialog = static_cast<ImpExpProtocolDialog&>(d);
            dialog.onBrowse();
            for (ImpExpProtocolsActionSelector* s : dialog.getSelectors()) {
                if (s->isInClash()) {
                    clashes << s->getName() + " " + s->getClashLabel()->text();
                }
            }
            skipText = selector(dialog, 0)->getActionComboBox()->itemText(1);
            choose(dialog, 0, 2); // overwrite A
            // C is taken without an action because its name is not in the list. D is left
            // unchecked and must not turn up in the result.
            choose(dialog, 1);
            return okEnabled(dialog) ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        v.list->onImportProtocols();
        QCOMPARE(clashes, QStringList{"A Already in GUI"});
        QCOMPARE(skipText, QString("Don't import"));
        // The old A goes (freeing digit 1) and the imported A comes last
        // with its digit 2; C takes the freed digit 1.
        QCOMPARE(describe(*v.list, true), (QStringList{"B/1", "A(2)/5", "C(1)/6"}));
        // The last widget is C, and its 1 comes from the fourth argument of C's record in the
        // file.
        QCOMPARE(v.list->getProtocolWidgets().back()->isEpisodic(), 1);
    }

    void importTakesTheRecordsReadWhenTheFileWasChosen()
    {
        VoltageList v({voltageRecord("A")});
        YAML::Protocols file;
        file.voltageProtocols = {voltageRecord("X", -1, 5), voltageRecord("Y", -1, 6)};
        QVERIFY(ProtocolFile::save(filePath("in.yaml"), file));
        env->fileToOpen = filePath("in.yaml");
        env->onDialog = [&](QDialog& d) {
            auto& dialog = static_cast<ImpExpProtocolDialog&>(d);
            dialog.onBrowse();
            // Row 1 is Y with value 6. Reading the file again on accepting would find a single
            // record, so index 1 would miss it, or a search by name would give Y/9 instead of the
            // expected Y/6.
            choose(dialog, 1);
            // The file changes after it was chosen: one record less, order
            // swapped.
            YAML::Protocols changed;
            changed.voltageProtocols = {voltageRecord("Y", -1, 9)};
            // On failure QVERIFY executes a plain return, which does not compile in a lambda
            // returning int. The inner lambda returns void and takes that return; a failure is
            // still recorded, but the handler goes on.
            [&] { QVERIFY(ProtocolFile::save(filePath("in.yaml"), changed)); }();
            return int(QDialog::Accepted);
        };
        v.list->onImportProtocols();
        QCOMPARE(describe(*v.list, true), (QStringList{"A/1", "Y/6"}));
    }

    void importFilesThatCannotBeReadAreReportedAndChangeNothing()
    {
        struct Case {
            const char* what;
            QString path;
            QByteArray content;
        };
        // The first case differs from a good name only in the case of its suffix, so the suffix is
        // compared case-sensitively. The missing file has empty content and is therefore never
        // created.
        const Case cases[] = {
            {"not .yaml", filePath("in.YAML"), "protocols:\n"},
            {"missing", filePath("nothing.yaml"), {}},
            {"does not decode", filePath("bad.yaml"), "protocols: {voltageprotocols: 3}\n"},
        };
        for (const Case& c : cases) {
            init();
            VoltageList v({voltageRecord("A")});
            YAML::Protocols good;
            good.voltageProtocols = {voltageRecord("G")};
            QVERIFY(ProtocolFile::save(filePath("good.yaml"), good));
            if (!c.content.isEmpty()) {
                writeText(c.path, c.content);
            }
            env->warnings.clear();
            QString pathShown;
            std::size_t rows = 0;
            env->onDialog = [&](QDialog& d) {
                auto& dialog = static_cast<ImpExpProtocolDialog&>(d);
                env->fileToOpen = filePath("good.yaml");
                // A good file is read first so that there is a path and a row to lose; the second
                // browse then meets the bad file.
                dialog.onBrowse();
                env->fileToOpen = c.path;
                dialog.onBrowse();
                pathShown = dialog.getPathField()->text();
                rows = dialog.getSelectors().size();
                // Accepts whatever Ok says. No row is checked, so the import adds nothing and the
                // one warning expected below is the one about the bad file.
                return int(QDialog::Accepted);
            };
            v.list->onImportProtocols();
            QVERIFY2(env->warnings.size() == 1, c.what);
            QVERIFY2(
                env->warnings[0].text.startsWith("The protocols file was not read:\n"), c.what);
            // The rows and the path of the good file stay.
            QVERIFY2(pathShown == filePath("good.yaml") && rows == 1, c.what);
            QVERIFY2(describe(*v.list) == QStringList{"A"}, c.what);
        }
    }

    // Whatever stands in place of a file chosen for import, or of an
    // export's destination, is refused at once with the file's name and the
    // reason, and left as it was. A stored folder naming such a thing is only
    // where the file dialog starts: nothing opens it.
    void hostileImportAndExportFilesAreRefusedAtOnce()
    {
        for (const HostileDocument& hostile : hostileDocuments()) {
            const QString file = filePath("standin.yaml");
            for (const bool importing : {true, false}) {
                init();
                const QString what = QStringLiteral("%1 %2")
                                         .arg(importing ? "importing" : "exporting to")
                                         .arg(hostile.what);
                VoltageList v({voltageRecord("A")});
                YAML::Protocols good;
                // A clashes in both directions, with the list on import and with this file on
                // export. That makes it visible whether the second browse keeps the clash or drops
                // it.
                good.voltageProtocols = {voltageRecord("A"), voltageRecord("G")};
                QVERIFY(ProtocolFile::save(filePath("good.yaml"), good));
                QVERIFY2(hostile.make(file), qPrintable(what));
                const std::string kind = standInKind(file);
                QSettings().setValue("Protocol/folder", file);
                QString pathShown;
                QStringList clashes;
                env->onDialog = [&](QDialog& d) {
                    auto& dialog = static_cast<ImpExpProtocolDialog&>(d);
                    // Both answers are set together, so one handler serves the open chooser of the
                    // import and the save chooser of the export.
                    env->fileToOpen = env->fileToSave = filePath("good.yaml");
                    dialog.onBrowse();
                    env->fileToOpen = env->fileToSave = file;
                    dialog.onBrowse();
                    pathShown = dialog.getPathField()->text();
                    for (ImpExpProtocolsActionSelector* s : dialog.getSelectors()) {
                        if (s->isInClash()) {
                            clashes << s->getName();
                        }
                    }
                    return int(QDialog::Accepted);
                };
                // Declared outside the inner block so that the figures outlive release, whose
                // scope covers just the measured call.
                ReadCost cost;
                {
                    FifoRelease release(file);
                    cost = measured([&] {
                        if (importing) {
                            v.list->onImportProtocols();
                        } else {
                            v.list->onExportProtocols();
                        }
                    });
                }
                QVERIFY2(cost.withinBounds(),
                    qPrintable(what
                        + QStringLiteral(": %1 s, %2 MiB")
                              .arg(cost.seconds)
                              .arg(cost.peakGrowthMiB)));
                // Two browses make two choosers in all, and a run uses only one kind. The sum
                // therefore also shows that the stored folder did not stop the first chooser from
                // opening.
                QVERIFY2(
                    env->fileDialogs.size() + env->saveFileDialogs.size() == 2, qPrintable(what));
                // The first chooser is the one that started from the stored setting; the browse to
                // good.yaml came after it.
                const QString startFolder = importing ? env->fileDialogs.front().folder
                                                      : env->saveFileDialogs.front().folder;
                QCOMPARE(startFolder, file);
                QVERIFY2(env->warnings.size() == 1, qPrintable(what));
                const QString& text = env->warnings[0].text;
                QVERIFY2(text.startsWith(importing ? "The protocols file was not read:\n"
                                                   : "The protocols were not exported:\n"),
                    qPrintable(what + ": " + text));
                QVERIFY2(text.contains(QDir::toNativeSeparators(file)), qPrintable(text));
                QVERIFY2(
                    hostile.reason == nullptr || text.contains(hostile.reason), qPrintable(text));
                // An import keeps the good file's rows and path; an export
                // finds no clash in what it cannot read.
                QVERIFY2(importing ? pathShown == filePath("good.yaml") : pathShown == file,
                    qPrintable(what));
                QVERIFY2(importing ? clashes == QStringList{"A"} : clashes.isEmpty(),
                    qPrintable(what + ": " + clashes.join(",")));
                QCOMPARE(describe(*v.list), QStringList{"A"});
                QCOMPARE(standInKind(file), kind);
                QDir(file).removeRecursively();
                QFile::remove(file);
            }
        }
    }

private:
    // Built once in initTestCase() and shared by all tests; init() resets it rather than making a
    // new one.
    std::unique_ptr<GuiTestEnvironment> env;
};

// Creates the application object before the test object, as widgets need one. The .moc include
// after it is required because the Q_OBJECT class is defined in a .cpp file; without it the
// class's meta-object code would be missing at link time.
QTEST_MAIN(ProtocolImportExportTest)
#include "ProtocolImportExportTest.moc"
