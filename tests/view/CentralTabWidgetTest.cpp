// The central tab widget and the gap-free view: tabs by current-channel
// count, disabling the other tabs, the recording panel's settings, folder and
// signals, and the images it shows.
#include "support/GuiTestEnvironment.h"
#include "view/BigPlotWidget.h"
#include "view/GapFreeWidget.h"
#include "view/ImageResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QtTest>

#include <memory>

namespace {

// Bundles a view built over a plain QWidget as its plot, its controls looked up by object name,
// and a log of its signals. A test can then read the order of emissions as one list. findChild
// gives null for a name it does not find, so renaming an object in the view breaks these tests.
struct View {
    // Declared first, so that it outlives the view: a focused name field
    // finishes its editing when the view is destroyed.
    QStringList emitted;

    // Members are initialised in their declared order: plot is handed to the view, and the lookups
    // need the finished view. Signals sent while the view is being built are not logged, as the
    // connections come after. The lambdas hold this, so a View has to stay where it was made.
    View()
        : plot(new QWidget)
        , view(std::make_unique<GapFreeWidget>(plot))
        , fileName(view->findChild<QLineEdit*>("fileNameEdit"))
        , recordPath(view->findChild<QLineEdit*>("recordPathEdit"))
        , record(view->findChild<QPushButton*>("recordButton"))
        , stop(view->findChild<QPushButton*>("stopButton"))
        , change(view->findChild<QPushButton*>("changeDirectoryButton"))
        , goTo(view->findChild<QPushButton*>("goToFolderButton"))
    {
        // Every signal of the view, in the order it was emitted.
        QObject::connect(view.get(), &GapFreeWidget::sigFileNameChanged,
            [this](const QString& name) { emitted << "name " + name; });
        QObject::connect(view.get(), &GapFreeWidget::sigRecordPathChanged,
            [this](const QString& path) { emitted << "path " + path; });
        QObject::connect(
            view.get(), &GapFreeWidget::sigStartRecording, [this] { emitted << "start"; });
        QObject::connect(
            view.get(), &GapFreeWidget::sigStopRecording, [this] { emitted << "stop"; });
    }
    // Not deleted here: the view puts it in its splitter, which becomes its parent, so it goes
    // when the view goes.
    QWidget* plot;
    std::unique_ptr<GapFreeWidget> view;
    // This pointer and those below refer to children owned by the view and dangle once it is
    // destroyed.
    QLineEdit* fileName;
    QLineEdit* recordPath;
    QPushButton* record;
    QPushButton* stop;
    QPushButton* change;
    QPushButton* goTo;
};

// QIcon has no comparison of its own, so icons are compared by their pixels, drawn at one fixed
// size.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage();
}

QStringList tabTexts(const QTabWidget& tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs.count(); ++i) {
        texts << tabs.tabText(i);
    }
    return texts;
}

} // namespace

class CentralTabWidgetTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. The environment is then shared by the tests, which is why
    // init() has to clear what the previous one left.
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    // Runs before each test. Removing the TAVU folder lets the check that no folder is made hold
    // in any order, even after goToFolderOpensAnExistingFolderOrWarns() has made one.
    void init()
    {
        env->reset();
        QDir(env->homePath() + "/TAVU").removeRecursively();
    }

    void imagesResolveUnderBothResourceSpellings();
    void emptyStoreShowsTheDefaultsAndMakesNoFolder();
    void storedSettingsAreShownAndTheirFolderLeftAlone();
    void recordButtonSendsNameAndPathBeforeTheStart();
    void finishedNameEditIsStoredAndSent();
    void chooserStartsInTheFolderShownAtBuildTime();
    void goToFolderOpensAnExistingFolderOrWarns();
    void oneCurrentChannelShowsTheEventDetectionTab();
    void otherTabsAreDisabledAroundTheGivenOne();

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

void CentralTabWidgetTest::imagesResolveUnderBothResourceSpellings()
{
    loadImageResources();
    for (const char* name :
        {"record protocol.png", "recording protocol.png", "stop protocol.png"}) {
        // Both spellings have to work: the icon comparisons in the tests below use the one with
        // two slashes. Three names under two prefixes give six paths.
        for (const QString& prefix : {QString(":/imgs/"), QString("://imgs/")}) {
            const QString path = prefix + name;
            QVERIFY2(QFile::exists(path), qPrintable(path));
            // An existing path only shows that the resource is registered; a non-null image shows
            // that its data can be decoded.
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
            QVERIFY2(!QIcon(path).isNull(), qPrintable(path));
        }
    }
}

void CentralTabWidgetTest::emptyStoreShowsTheDefaultsAndMakesNoFolder()
{
    const QString expected = QDir::homePath() + "/TAVU/Recordings/";
    // The expected path comes from QDir::homePath(), so this makes sure that the folder checks
    // look into the test's home and not into another one.
    QCOMPARE(QDir::homePath(), env->homePath());
    // The folder has to be missing beforehand, or the same check after the view is built would
    // prove nothing about the view.
    QVERIFY(!QDir(expected).exists());
    View v;
    QCOMPARE(v.view->objectName(), QString("gapFree"));
    QCOMPARE(v.view->windowTitle(), QString("GapFree"));
    QCOMPARE(v.recordPath->text(), expected);
    QVERIFY(v.recordPath->isReadOnly());
    QCOMPARE(v.fileName->text(), QString("file"));
    QVERIFY(!v.fileName->isReadOnly());
    // Nothing is written before the user acts, no folder made either (the
    // start-up makes this one; the recorder makes a missing one when a
    // recording starts).
    QVERIFY(!QDir(expected).exists());
    QVERIFY(!QSettings().contains("Protocol/Settings/recordPath"));

    QCOMPARE(v.record->text(), QString("START"));
    QCOMPARE(v.stop->text(), QString("STOP"));
    QCOMPARE(iconImage(v.record->icon()), iconImage(QIcon("://imgs/record protocol.png")));
    QCOMPARE(iconImage(v.stop->icon()), iconImage(QIcon("://imgs/stop protocol.png")));
    QCOMPARE(v.change->text(), QString("Change recordings directory"));
    QCOMPARE(v.goTo->text(), QString("Go to folder"));
    auto* group = v.view->findChild<QGroupBox*>();
    QVERIFY(group != nullptr);
    QCOMPARE(group->title(), QString("Recording"));
    QStringList labels;
    for (QLabel* label : group->findChildren<QLabel*>()) {
        labels << label->text();
    }
    QCOMPARE(labels, QStringList({"Recording path:", "File name:"}));

    // The plot is the left pane and takes the extra width.
    auto* splitter = v.view->findChild<QSplitter*>();
    QVERIFY(splitter != nullptr);
    QCOMPARE(splitter->handleWidth(), 20);
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QCOMPARE(splitter->count(), 2);
    QCOMPARE(splitter->widget(0), v.plot);
    QCOMPARE(splitter->widget(0)->sizePolicy().horizontalStretch(), 1);
    QCOMPARE(splitter->widget(1)->sizePolicy().horizontalStretch(), 0);
    // Asks for an ancestor, not a parent, so the group may sit at any depth inside the right pane.
    QVERIFY(splitter->widget(1)->isAncestorOf(group));
}

void CentralTabWidgetTest::storedSettingsAreShownAndTheirFolderLeftAlone()
{
    const QString folder = env->homePath() + "/data/deep/er/";
    // Both values are stored before the View is made, because it is expected to show them as soon
    // as it is built.
    QSettings().setValue("Protocol/Settings/recordPath", folder);
    QSettings().setValue("Protocol/Settings/recordName", "cell 7");
    View v;
    QCOMPARE(v.recordPath->text(), folder);
    QCOMPARE(v.fileName->text(), QString("cell 7"));
    // A stored folder may be on a disk that is not there now: building the
    // view, at every connection, must not make it on another one. The
    // recorder makes it when the user starts a recording.
    QVERIFY(!QFileInfo::exists(env->homePath() + "/data"));
}

// Covers a whole recording: a click on record, the switch to the recording look, a second click,
// and stop. Clicks run the connected slots before they return, so the log can be compared right
// after each.
void CentralTabWidgetTest::recordButtonSendsNameAndPathBeforeTheStart()
{
    View v;
    // A name typed but never confirmed still goes out first.
    v.fileName->setText("trial");
    v.record->click();
    const QString path = v.recordPath->text();
    QCOMPARE(v.emitted, QStringList({"name trial", "path " + path, "start"}));
    QCOMPARE(QSettings().value("Protocol/Settings/recordName").toString(), QString("trial"));
    QCOMPARE(QSettings().value("Protocol/Settings/recordPath").toString(), path);

    v.emitted.clear();
    v.view->setRecording(true);
    QCOMPARE(iconImage(v.record->icon()), iconImage(QIcon("://imgs/recording protocol.png")));
    // The button stays usable during a recording, and a second click sends the same three signals
    // again; the view does not hold them back.
    QVERIFY(v.record->isEnabled());
    v.record->click();
    QCOMPARE(v.emitted, QStringList({"name trial", "path " + path, "start"}));

    v.emitted.clear();
    v.stop->click();
    QCOMPARE(v.emitted, QStringList({"stop"}));
    v.view->setRecording(false);
    QCOMPARE(iconImage(v.record->icon()), iconImage(QIcon("://imgs/record protocol.png")));
}

void CentralTabWidgetTest::finishedNameEditIsStoredAndSent()
{
    View v;
    v.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(v.view.get()));
    v.fileName->setFocus();
    // Typing replaces the selected default name; without the selection the letters would be added
    // to "file".
    v.fileName->selectAll();
    QTest::keyClicks(v.fileName, "patch");
    // Single keystrokes send nothing; the name goes out once, when Return finishes the edit.
    QVERIFY(v.emitted.isEmpty());
    QTest::keyClick(v.fileName, Qt::Key_Return);
    QCOMPARE(v.emitted, QStringList({"name patch"}));
    QCOMPARE(QSettings().value("Protocol/Settings/recordName").toString(), QString("patch"));
}

void CentralTabWidgetTest::chooserStartsInTheFolderShownAtBuildTime()
{
    View v;
    // absolutePath() drops the trailing slash of the shown path: ".../Recordings/" becomes
    // ".../Recordings", the form the dialog is given.
    const QString start = QDir(v.recordPath->text()).absolutePath();
    const QString first = env->homePath() + "/first";
    const QString second = env->homePath() + "/second";
    // Only the first folder is made. The second is never created, yet the view takes it below, so
    // a chosen folder need not exist.
    QDir().mkpath(first);

    // Cancelled: nothing changes.
    v.change->click();
    // No folder has been set to choose since the reset, which makes the dialog count as cancelled.
    QCOMPARE(env->folderDialogs.size(), size_t(1));
    QCOMPARE(env->folderDialogs[0].caption, QString("Select Directory"));
    QCOMPARE(env->folderDialogs[0].folder, start);
    QCOMPARE(env->folderDialogs[0].parent, v.view.get());
    QVERIFY(v.emitted.isEmpty());
    QVERIFY(!QSettings().contains("Protocol/Settings/recordPath"));

    env->folderToChoose = first;
    v.change->click();
    QCOMPARE(v.recordPath->text(), first + "/");
    QCOMPARE(v.emitted, QStringList({"path " + first + "/"}));
    QCOMPARE(QSettings().value("Protocol/Settings/recordPath").toString(), first + "/");

    env->folderToChoose = second;
    v.change->click();
    QCOMPARE(env->folderDialogs.size(), size_t(3));
    // The third dialog still opens in the folder shown at build time, although the path field
    // holds the first chosen folder by then.
    QCOMPARE(env->folderDialogs[2].folder, start);
    QCOMPARE(v.recordPath->text(), second + "/");
}

void CentralTabWidgetTest::goToFolderOpensAnExistingFolderOrWarns()
{
    // The recordings folder, as the start-up makes it.
    QVERIFY(QDir().mkpath(QDir::homePath() + "/TAVU/Recordings/"));
    View v;
    v.goTo->click();
    QCOMPARE(env->openedFolders, QStringList({v.recordPath->text()}));
    QVERIFY(env->informations.empty());

    // This folder is never made, so the view accepts it as its path but cannot open it.
    env->folderToChoose = env->homePath() + "/gone";
    v.change->click();
    const QString before = v.recordPath->text();
    v.goTo->click();
    // Still the one entry of the first click: the failed click adds a message and no opened
    // folder.
    QCOMPARE(env->openedFolders.size(), 1);
    QCOMPARE(env->informations.size(), size_t(1));
    QCOMPARE(env->informations[0].title, QString("Warning"));
    QCOMPARE(env->informations[0].text, QString("This Path seems to be incorrect."));
    QCOMPARE(v.recordPath->text(), before);
}

void CentralTabWidgetTest::oneCurrentChannelShowsTheEventDetectionTab()
{
    BigPlotWidget one(1);
    QCOMPARE(tabTexts(one), QStringList({"GapFree", "IV Graph", "Event Detection", "Spectrum"}));
    QCOMPARE(one.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(one.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    // Only a count of exactly one brings the extra tab; zero is treated like several. The casts
    // give the braced list the single type the loop needs.
    for (uint16_t channels : {uint16_t(0), uint16_t(2), uint16_t(384)}) {
        BigPlotWidget many(channels);
        QCOMPARE(tabTexts(many), QStringList({"GapFree", "IV Graph", "Spectrum"}));
    }

    // Each view lands on its page; the event-detection view of a device
    // with several channels is placed but never shown.
    BigPlotWidget tabs(4);
    // The labels have no parent until they are placed; the ancestor checks show that tabs has
    // taken them in, so it deletes them.
    auto* gapFree = new QLabel("gap-free");
    auto* iv = new QLabel("iv");
    auto* events = new QLabel("events");
    auto* spectrum = new QLabel("spectrum");
    tabs.setGapFreeWidget(gapFree);
    tabs.setIvGraphWidget(iv);
    tabs.setEventDetectionWidget(events);
    tabs.setSpectrumWidget(spectrum);
    QVERIFY(tabs.widget(0)->isAncestorOf(gapFree));
    QVERIFY(tabs.widget(1)->isAncestorOf(iv));
    // With four channels there is no event-detection tab, so the spectrum moves from index 3 to
    // index 2.
    QVERIFY(tabs.widget(2)->isAncestorOf(spectrum));
    QVERIFY(tabs.isAncestorOf(events));
    // Children of a hidden window are never visible, so the check below needs the window shown.
    // Each page is made current in turn because only the current page shows its children.
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    for (int i = 0; i < tabs.count(); ++i) {
        tabs.setCurrentIndex(i);
        QVERIFY(!events->isVisible());
    }
}

void CentralTabWidgetTest::otherTabsAreDisabledAroundTheGivenOne()
{
    // The variables are named after the number of tabs, not of channels: two channels give three
    // tabs, one gives four.
    BigPlotWidget three(2);
    three.setOtherTabsEnabled(false, 2);
    QVERIFY(!three.isTabEnabled(0));
    QVERIFY(!three.isTabEnabled(1));
    QCOMPARE(three.tabText(2), QString("Spectrum"));
    QVERIFY(three.isTabEnabled(2));
    three.setOtherTabsEnabled(true, 2);
    QVERIFY(three.isTabEnabled(0) && three.isTabEnabled(1) && three.isTabEnabled(2));

    // The given tab keeps its state, whatever it is.
    BigPlotWidget four(1);
    // Index 2 is the event-detection tab here. It is disabled first, so that enabling the others
    // would reveal a call that also touched the given tab.
    four.setTabEnabled(2, false);
    four.setOtherTabsEnabled(true, 2);
    QVERIFY(!four.isTabEnabled(2));
    four.setOtherTabsEnabled(false, 2);
    QVERIFY(!four.isTabEnabled(0) && !four.isTabEnabled(1) && !four.isTabEnabled(3));
}

QTEST_MAIN(CentralTabWidgetTest)
#include "CentralTabWidgetTest.moc"
