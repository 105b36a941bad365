// The protocol files that ship with the program reach a user's protocols
// folder at start: each file the user lacks is copied, a file the user has
// under that name is never touched (whatever it is), and a shipped file that
// is not a protocols file, is too large, or is a pipe is not copied and does
// not hold the start up.
#include "main/ShippedProtocols.h"
#include "main/AppSetup.h"

#include "protocol/ProtocolFile.h"
#include "support/GuiTestEnvironment.h"
#include "support/TestDataDir.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The repository's shipped folder, beside the test data.
QString repositoryTop()
{
    return QDir::cleanPath(QString::fromUtf8(TAVU_TEST_DATA_DIR) + "/../..");
}

QString shippedFolderOfTheRepository()
{
    return repositoryTop() + "/" + ShippedProtocols::shippedFolder();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

const QByteArray EmptyProtocols = "protocols:\n  voltageprotocols: []\n  currentprotocols: []\n";

// A shipped folder of three good files, each telling its name.
void writeShippedFolder(const QString& folder)
{
    QDir().mkpath(folder);
    for (const QString& base : ShippedProtocols::baseNames()) {
        QVERIFY(
            writeFile(folder + "/" + base + ".yaml", "# " + base.toUtf8() + "\n" + EmptyProtocols));
    }
}

} // namespace

class ShippedProtocolsTest : public QObject {
    Q_OBJECT

private slots:
    // The repository's own files: each is a protocols file the lists load,
    // and a fresh folder receives them byte for byte, once.
    void theShippedFilesReachAFreshFolderOnce()
    {
        tavu_test::TempFolder home;
        const QString target = QString::fromStdString(home.path()) + "/Protocols/";
        QDir().mkpath(target);
        for (const QString& base : ShippedProtocols::baseNames()) {
            YAML::Protocols protocols;
            QString error;
            QVERIFY2(ProtocolFile::load(
                         shippedFolderOfTheRepository() + base + ".yaml", protocols, &error),
                qPrintable(error));
        }

        const ShippedProtocols::Outcome first
            = ShippedProtocols::install(shippedFolderOfTheRepository(), target);
        QCOMPARE(first.problems, QStringList());
        QCOMPARE(first.copied, ShippedProtocols::baseNames());
        for (const QString& base : ShippedProtocols::baseNames()) {
            QCOMPARE(contents(target + base + ".yaml"),
                contents(shippedFolderOfTheRepository() + base + ".yaml"));
        }
        // The file of the previous run is the lists' own.
        QVERIFY(!QFileInfo::exists(target + "last.yaml"));

        const ShippedProtocols::Outcome second
            = ShippedProtocols::install(shippedFolderOfTheRepository(), target);
        QCOMPARE(second.problems, QStringList());
        QCOMPARE(second.copied, QStringList());
    }

    // Whatever the user has under a shipped name stays as it is; the other
    // names are filled.
    void whatTheUserHasIsNeverTouched()
    {
        struct Case {
            const char* what;
            // Makes the user's entry at path; false when it cannot.
            std::function<bool(const QString& path)> make;
            // The entry is still what make left.
            std::function<bool(const QString& path)> unchanged;
        };
        const QByteArray own = "# the user's own\n" + EmptyProtocols;
        const Case cases[] = {
            {"own protocols", [&](const QString& p) { return writeFile(p, own); },
                [&](const QString& p) { return contents(p) == own; }},
            {"a broken file", [](const QString& p) { return writeFile(p, "protocols: [\n"); },
                [](const QString& p) { return contents(p) == "protocols: [\n"; }},
            {"a folder", [](const QString& p) { return QDir().mkpath(p); },
                [](const QString& p) { return QFileInfo(p).isDir(); }},
            {"a dangling link", [](const QString& p) { return QFile::link(p + ".gone", p); },
                [](const QString& p) {
                    return QFileInfo(p).isSymLink() && !QFileInfo::exists(p + ".gone");
                }},
            {"a pipe",
                [](const QString& p) {
                    return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0;
                },
                [](const QString& p) {
                    struct stat s = {};
                    return ::lstat(QFile::encodeName(p).constData(), &s) == 0
                        && S_ISFIFO(s.st_mode);
                }},
        };
        for (const Case& c : cases) {
            tavu_test::TempFolder root;
            const QString shipped = QString::fromStdString(root.path()) + "/shipped";
            const QString target = QString::fromStdString(root.path()) + "/user/";
            writeShippedFolder(shipped);
            QDir().mkpath(target);
            QVERIFY2(c.make(target + "ihold0.yaml"), c.what);

            const ShippedProtocols::Outcome outcome = ShippedProtocols::install(shipped, target);
            QVERIFY2(outcome.problems.isEmpty(), c.what);
            QVERIFY2(outcome.copied == (QStringList{"vhold0", "default"}), c.what);
            QVERIFY2(c.unchanged(target + "ihold0.yaml"), c.what);
            QVERIFY2(contents(target + "vhold0.yaml") == "# vhold0\n" + EmptyProtocols, c.what);
        }
    }

    // A shipped file that is not a protocols file the lists can load is not
    // copied (a pipe is not waited on); the problem names it, the others are
    // copied all the same.
    void aShippedFileThatIsNoProtocolsFileIsNotCopied()
    {
        struct Case {
            const char* what;
            std::function<bool(const QString& path)> make;
            const char* reason;
        };
        const Case cases[] = {
            {"missing", [](const QString& p) { return QFile::remove(p); }, "No such file"},
            {"a pipe",
                [](const QString& p) {
                    return QFile::remove(p)
                        && ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0;
                },
                "not a regular file"},
            {"a folder", [](const QString& p) { return QFile::remove(p) && QDir().mkpath(p); },
                "not a regular file"},
            {"too large",
                [](const QString& p) {
                    return writeFile(
                        p, EmptyProtocols + "#" + QByteArray(ShippedProtocols::MaxFileSize, 'x'));
                },
                "larger than"},
            {"not a protocols document",
                [](const QString& p) { return writeFile(p, "states: []\n"); },
                "not a protocols document"},
            {"a YAML syntax error", [](const QString& p) { return writeFile(p, "protocols: [\n"); },
                "line"},
        };
        for (const Case& c : cases) {
            tavu_test::TempFolder root;
            const QString shipped = QString::fromStdString(root.path()) + "/shipped";
            const QString target = QString::fromStdString(root.path()) + "/user/";
            writeShippedFolder(shipped);
            QDir().mkpath(target);
            QVERIFY2(c.make(shipped + "/default.yaml"), c.what);

            const ShippedProtocols::Outcome outcome = ShippedProtocols::install(shipped, target);
            QVERIFY2(outcome.copied == (QStringList{"vhold0", "ihold0"}), c.what);
            QVERIFY2(outcome.problems.size() == 1, c.what);
            QVERIFY2(outcome.problems[0].startsWith("default.yaml not copied from "),
                qPrintable(outcome.problems[0]));
            QVERIFY2(outcome.problems[0].contains(c.reason), qPrintable(outcome.problems[0]));
            QVERIFY2(!QFileInfo::exists(target + "default.yaml")
                    && !QFileInfo(target + "default.yaml").isSymLink(),
                c.what);
        }
    }

    // A protocols "folder" that cannot take files leaves nothing behind and
    // says so for each file.
    void aTargetThatTakesNoFilesIsReported()
    {
        tavu_test::TempFolder root;
        const QString shipped = QString::fromStdString(root.path()) + "/shipped";
        writeShippedFolder(shipped);
        const QString target = QString::fromStdString(root.path()) + "/not-a-folder";
        QVERIFY(writeFile(target, "x"));
        const ShippedProtocols::Outcome outcome = ShippedProtocols::install(shipped, target);
        QCOMPARE(outcome.copied, QStringList());
        QCOMPARE(outcome.problems.size(), 3);
        QVERIFY2(outcome.problems[0].contains("Not a directory"), qPrintable(outcome.problems[0]));
        QCOMPARE(contents(target), QByteArray("x"));
    }

    // The program runs with the installation's top as its working folder
    // (run.sh), as it finds its firmware: from there the start-up fills the
    // protocols folder of the user's home.
    void theStartUpFindsTheShippedFolderInTheWorkingFolder()
    {
        tavu_test::GuiTestEnvironment env;
        tavu_test::ScopedWorkingFolder top(repositoryTop().toStdString());
        QVERIFY(app_setup::createDataFolders());
        app_setup::installShippedProtocols();
        for (const QString& base : ShippedProtocols::baseNames()) {
            QCOMPARE(contents(app_setup::protocolsFolder() + base + ".yaml"),
                contents(shippedFolderOfTheRepository() + base + ".yaml"));
        }
        QVERIFY(env.warnings.empty());
    }
};

QTEST_MAIN(ShippedProtocolsTest)
#include "ShippedProtocolsTest.moc"
