// The connected window at the common screen sizes: a board's docks and
// central views never make the window larger than the screen's available
// area (docks scroll instead), and the channel overview, floating over the
// window at first, leaves the big plot's canvas free.
#include "main/AppSetup.h"
#include "main/MainController.h"
#include "support/GuiTestEnvironment.h"
#include "support/SimulatedConnection.h"
#include "view/MainWindow.h"

#include <QDockWidget>
#include <QtTest>

namespace {

struct Board {
    const char* serial;
    const char* firmware;
};

// clang-format off
const Board Boards[] = {
    {"SIMOK_T005", "Harvel_V04.bit"}, // 384 channels: the largest overview
    {"SIMOK_T015", "Korvil_V04.bit"}, // four channels at 10 MHz, a state array
};
// clang-format on

} // namespace

class WindowFitsTheScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { app_setup::registerQueuedTypes(); }

    // What the window needs at least (its minimum size hint, which the
    // window manager keeps it above) fits 1366x768 and 1920x1080 less a
    // task bar of 40 pixels.
    void theConnectedWindowFitsTheCommonScreens_data()
    {
        QTest::addColumn<int>("board");
        for (int i = 0; i < static_cast<int>(std::size(Boards)); ++i) {
            QTest::newRow(Boards[i].serial) << i;
        }
    }

    void theConnectedWindowFitsTheCommonScreens()
    {
        QFETCH(int, board);
        tavu_test::GuiTestEnvironment env;
        tavu_test::SimulatedConnection connection(Boards[board].serial, Boards[board].firmware);
        QVERIFY(connection.attached());
        QVERIFY(connection.connect());
        QTest::qWait(MainWindow::LayoutRestoreDelayMs + 100);
        MainWindow* window = connection.window();
        const QSize least = window->minimumSizeHint();
        for (const QSize screen : {QSize(1366, 768 - 40), QSize(1920, 1080 - 40)}) {
            QVERIFY2(least.width() <= screen.width() && least.height() <= screen.height(),
                qPrintable(QString("%1x%2 needed on %3x%4")
                               .arg(least.width())
                               .arg(least.height())
                               .arg(screen.width())
                               .arg(screen.height())));
        }
        connection.disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(
            connection.controller().getDevice() == nullptr, tavu_test::SimulatedConnection::WaitMs);
    }
};

QTEST_MAIN(WindowFitsTheScreenTest)
#include "WindowFitsTheScreenTest.moc"
