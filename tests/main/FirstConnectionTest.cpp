// A new user's first day: a home folder with nothing of the program in it,
// the start-up's folders and the protocol files that ship with the program,
// then the boards connected through the window, as a user does it. No modal
// box of any kind comes up, the lists hold the shipped default protocols,
// each of them valid on the board, and the next connection reads back the
// protocols the first one left.
#include "main/AppSetup.h"
#include "main/MainController.h"
#include "main/ShippedProtocols.h"

#include "devicelib/core/MessageDispatcher.h"
#include "protocol/ProtocolFile.h"
#include "support/GuiTestEnvironment.h"
#include "support/SimulatedConnection.h"
#include "support/TestDataDir.h"
#include "view/MainWindow.h"
#include "view/protocol/CurrentProtocolList.h"
#include "view/protocol/ProtocolDockWidget.h"
#include "view/protocol/ProtocolWidget.h"
#include "view/protocol/VoltageProtocolList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <iterator>
#include <memory>
#include <string>

using tavu_test::SimulatedConnection;

namespace {

struct Board {
    const char* serial;
    const char* firmware;
    // The board offers current clamp: the current list loads too.
    bool currentClamp;
};

// clang-format off
const Board Boards[] = {
    {"SIMOK_T005", "Harvel_V04.bit", true},  // 384 channels
    {"SIMOK_T015", "Korvil_V04.bit", false}, // four channels at 10 MHz
};
// clang-format on

QString repositoryShippedFolder()
{
    return QDir::cleanPath(QString::fromUtf8(TAVU_TEST_DATA_DIR) + "/../../Protocols");
}

// The installation's shipped folder in the working folder, as run.sh runs
// the program from the repository's top.
bool copyShippedFolderHere()
{
    if (!QDir().mkpath(ShippedProtocols::shippedFolder())) {
        return false;
    }
    for (const QString& base : ShippedProtocols::baseNames()) {
        const QString name = base + ".yaml";
        if (!QFile::copy(
                repositoryShippedFolder() + "/" + name, ShippedProtocols::shippedFolder() + name)) {
            return false;
        }
    }
    return true;
}

QStringList namesOf(const std::vector<YAML::VoltageProtocol>& records)
{
    QStringList names;
    for (const auto& record : records) {
        names << QString::fromStdString(record.name);
    }
    return names;
}

QStringList namesOf(const std::vector<YAML::CurrentProtocol>& records)
{
    QStringList names;
    for (const auto& record : records) {
        names << QString::fromStdString(record.name);
    }
    return names;
}

// The rows' names; each row that is not valid on the board is named with
// its status.
QStringList rowsOf(const ProtocolList& list)
{
    QStringList rows;
    for (const ProtocolWidget* protocol : list.getProtocolWidgets()) {
        rows << (protocol->isValid() ? protocol->getName()
                                     : QString("%1 (invalid, status %2)")
                                           .arg(protocol->getName())
                                           .arg(protocol->getStatus()));
    }
    return rows;
}

} // namespace

class FirstConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        app_setup::registerQueuedTypes();
        app_setup::installProtocolEditorParts();
    }

    void aFreshHomeConnectsWithoutABoxAndStartsWithTheDefaults_data()
    {
        QTest::addColumn<int>("board");
        for (int i = 0; i < static_cast<int>(std::size(Boards)); ++i) {
            QTest::newRow(Boards[i].serial) << i;
        }
    }

    void aFreshHomeConnectsWithoutABoxAndStartsWithTheDefaults()
    {
        QFETCH(int, board);
        const Board& b = Boards[board];
        // A home folder of its own, with nothing of the program in it.
        tavu_test::GuiTestEnvironment env;
        YAML::Protocols defaults;
        QString error;
        QVERIFY2(ProtocolFile::load(repositoryShippedFolder() + "/default.yaml", defaults, &error),
            qPrintable(error));

        SimulatedConnection connection(b.serial, b.firmware);
        QVERIFY(connection.attached());
        QVERIFY(copyShippedFolderHere());
        // What main does before the window exists.
        QVERIFY(app_setup::createDataFolders());
        app_setup::installShippedProtocols();

        const auto boxes = [&env] {
            QStringList shown;
            for (const auto& warning : env.warnings) {
                shown << warning.text;
            }
            for (const auto& information : env.informations) {
                shown << information.text;
            }
            return shown + env.dialogs;
        };
        const auto expectDefaults = [&](const char* when) {
            ProtocolDockWidget* dock = connection.window()->getProtocolDockWidget();
            QVERIFY2(dock != nullptr, when);
            QCOMPARE(rowsOf(*dock->getVoltageProtocolList()), namesOf(defaults.voltageProtocols));
            QVERIFY2(dock->getVoltageProtocolList()->getLiquidJunctionProtocol() != nullptr, when);
            if (b.currentClamp) {
                QCOMPARE(
                    rowsOf(*dock->getCurrentProtocolList()), namesOf(defaults.currentProtocols));
                QVERIFY2(
                    dock->getCurrentProtocolList()->getRestingPotentialProtocol() != nullptr, when);
            }
        };

        QVERIFY(connection.connect());
        QCOMPARE(boxes(), QStringList());
        expectDefaults("first connection");

        // The lists leave the file of this run; the next connection reads it
        // back, as quietly.
        connection.disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(
            connection.controller().getDevice() == nullptr, SimulatedConnection::WaitMs);
        QVERIFY(QFileInfo(app_setup::protocolsFolder() + "last.yaml").isFile());
        QVERIFY(connection.connect());
        QCOMPARE(boxes(), QStringList());
        expectDefaults("second connection");
    }
};

QTEST_MAIN(FirstConnectionTest)
#include "FirstConnectionTest.moc"
