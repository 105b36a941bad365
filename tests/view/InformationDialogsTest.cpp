// The information dialogs, their centring, the copy to the clipboard and the
// logo.
#include "support/GuiTestEnvironment.h"
#include "ui/SupportContact.h"
#include "view/AboutDialog.h"
#include "view/DeviceInfoDialog.h"
#include "view/QuelvarnLogoWidget.h"
#include "view/SupportDialog.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

// Version, subversion and firmware version as the device library gives them.
using DeviceNumbers = std::array<int32_t, 3>;
// Lets QVariant hold the array, which addColumn<DeviceNumbers> and QFETCH need. The alias is
// required: the macro takes one argument, and the comma in std::array<int32_t, 3> would split it
// in two. It stands outside the anonymous namespace because it specialises a Qt template.
Q_DECLARE_METATYPE(DeviceNumbers)

namespace {

// Qt 5.15 returns the pixmap by value; older versions return a pointer that is null for a label
// without one. Both branches give a null QPixmap in that case, so callers need only isNull().
QPixmap shownPixmap(const QLabel* label)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    return label->pixmap(Qt::ReturnByValue);
#else
    return label->pixmap() != nullptr ? *label->pixmap() : QPixmap();
#endif
}

// Leaves out labels that show a picture, so that a logo adds no empty entry. The texts come in the
// order of findChildren, which the exact comparison of the support lines relies on.
QStringList labelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (shownPixmap(label).isNull()) {
            texts << label->text();
        }
    }
    return texts;
}

// The threads of Qt's global thread pool that this process runs, found by
// their name. Qt keeps an idle pool thread for 30 s.
int pooledThreads()
{
    // Linux has one directory per thread here. Where /proc is missing the listing is empty and the
    // count stays 0.
    int count = 0;
    const QDir tasks("/proc/self/task");
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        // A thread can end between the listing and the open, so a failed open is skipped. The
        // kernel keeps 15 characters of a name, exactly the length of "Thread (pooled)", and comm
        // adds a newline, hence startsWith.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)")) {
            ++count;
        }
    }
    return count;
}

} // namespace

class InformationDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    // QtTest calls this before each test function and before each data row, so no row sees what an
    // earlier one left in the environment.
    void init() { env->reset(); }

    void centerOnParentUsesTheParentsGeometry()
    {
        QWidget parent;
        parent.setGeometry(100, 50, 801, 600);
        MessageDialog dialog("Title", false);
        dialog.addText("Some text");
        const QSize hint = dialog.sizeHint();
        centerOnParent(&dialog, &parent);
        // The halves are integer divisions: with a hint 200 wide, (801 - 200) / 2 is 300 and the
        // dialog starts at x = 400. The dialog also takes the size of its hint.
        QCOMPARE(dialog.geometry(),
            QRect(100 + (801 - hint.width()) / 2, 50 + (600 - hint.height()) / 2, hint.width(),
                hint.height()));

        const QRect before = dialog.geometry();
        centerOnParent(&dialog, nullptr);
        QCOMPARE(dialog.geometry(), before);
    }

    void aboutAndSupportTexts()
    {
        AboutDialog about;
        QCOMPARE(about.windowTitle(), QString("About TAVU"));
        QVERIFY(labelTexts(about).contains("Version 0.17.1"));
        QVERIFY(!(about.windowFlags() & Qt::WindowContextHelpButtonHint));

        SupportDialog support;
        QCOMPARE(support.windowTitle(), QString("Support"));
        const QStringList lines = labelTexts(support);
        const QStringList expected
            = {"For support or bug reporting please contact the email address",
                SupportContact::defaultAddress(),
                "In bug report emails please briefly describe the bug, include",
                "the information available in Device Info dialog and attach"};
        // The whole list is compared, so an added, missing or reordered text label fails here.
        QCOMPARE(lines, expected);
    }

    void deviceInfo_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("id");
        // The error code travels as uint and deviceInfo() casts it back, so the enum needs no
        // metatype of its own.
        QTest::addColumn<uint>("result");
        QTest::addColumn<DeviceNumbers>("numbers");
        QTest::addColumn<QStringList>("visibleLines");
        QTest::addColumn<QString>("copied");
        // The failure rows carry these numbers too, which shows that the dialog leaves them out
        // when the result is not Success.
        const DeviceNumbers plain{3, 255, 12};
        QTest::newRow("known, connected")
            << true << "SER-7" << uint(Success) << plain
            << QStringList{"Device ID: SER-7 (connected)", "Device version: 3",
                   "Device subversion: 255", "Firmware version: 12"}
            << "Device ID: SER-7 (connected)\nDevice version: 3\nDevice subversion: 255\nFirmware "
               "version: 12";
        // The numbers are unsigned: the library's 32-bit words are shown as
        // such, never with a sign.
        QTest::newRow("numbers of 32 bits")
            << true << "SER-8" << uint(Success)
            << DeviceNumbers{-1, std::numeric_limits<int32_t>::min(), 0}
            << QStringList{"Device ID: SER-8 (connected)", "Device version: 4294967295",
                   "Device subversion: 2147483648", "Firmware version: 0"}
            << "Device ID: SER-8 (connected)\nDevice version: 4294967295\nDevice subversion: "
               "2147483648\nFirmware version: 0";
        // The copied text joins four label texts with three newlines, also when labels are hidden:
        // here the last two are empty, which leaves two newlines at the end.
        QTest::newRow("not recognised")
            << false << "XX-1" << uint(ErrorDeviceTypeNotRecognized) << plain
            << QStringList{"Device ID: XX-1 (not connected)", "Device not recognized"}
            << "Device ID: XX-1 (not connected)\nDevice not recognized\n\n";
        QTest::newRow("family without data")
            << false << "OK-3" << uint(ErrorFeatureNotImplemented) << plain
            << QStringList{"Device ID: OK-3 (not connected)"}
            << "Device ID: OK-3 (not connected)\n\n\n";
        QTest::newRow("no device listed")
            << false << QString() << uint(ErrorDeviceTypeNotRecognized) << plain
            << QStringList{"Device ID:  (not connected)", "Device not recognized"}
            << "Device ID:  (not connected)\nDevice not recognized\n\n";
        // Unlike the family without data, the three empty labels stay visible. The copied text has
        // the same form in both cases, so only visibleLines tells them apart.
        QTest::newRow("other failure")
            << false << "SER-7" << uint(ErrorDeviceNotFound) << plain
            << QStringList{"Device ID: SER-7 (not connected)", "", "", ""}
            << "Device ID: SER-7 (not connected)\n\n\n";
    }

    void deviceInfo()
    {
        QFETCH(bool, connected);
        QFETCH(QString, id);
        QFETCH(uint, result);
        QFETCH(DeviceNumbers, numbers);
        QFETCH(QStringList, visibleLines);
        QFETCH(QString, copied);

        DeviceInfo info;
        info.result = static_cast<ErrorCodes_t>(result);
        info.version = numbers[0];
        info.subversion = numbers[1];
        info.fwVersion = numbers[2];
        DeviceInfoDialog dialog(connected, id, info);
        // isVisible() is false for the children of a window that is not shown, so the dialog must
        // be shown before the labels are collected.
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QString("Device Info"));
        QStringList shown;
        for (const char* name :
            {"deviceIdLabel", "versionLabel", "subversionLabel", "fwVersionLabel"}) {
            auto* label = dialog.findChild<QLabel*>(name);
            QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
            if (label->isVisible()) {
                shown << label->text();
            }
        }
        QCOMPARE(shown, visibleLines);
        auto* copy = dialog.findChild<QPushButton*>("copyButton");
        QVERIFY(copy->isVisible());
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    void logoScalesWithTheWidget()
    {
        QuelvarnLogoWidget logo;
        // The picture is 12 pixels narrower than the widget: 612 gives 600, and 312 gives 300
        // below. The height of 400 does not limit either size.
        logo.resize(612, 400);
        logo.show();
        auto* label = logo.findChild<QLabel*>("logoLabel");
        QTRY_VERIFY(!shownPixmap(label).isNull());
        QCOMPARE(shownPixmap(label).width(), 600);
        logo.resize(312, 400);
        // The check polls while events run, since the label may still hold the 600 pixel picture
        // right after the resize.
        QTRY_COMPARE(shownPixmap(label).width(), 300);
        // Converted and scaled in this thread: Qt's image conversion and
        // smooth scaling would spread the large logo over Qt's thread pool,
        // whose locks the thread checker cannot see.
        QCOMPARE(pooledThreads(), 0);
    }

private:
    // Made in initTestCase() and destroyed with the test object, which QTEST_MAIN creates after
    // the application and so destroys before it.
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(InformationDialogsTest)
#include "InformationDialogsTest.moc"
