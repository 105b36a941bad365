// The settings store at start-up: a settings file that is not a regular
// file (a FIFO, a folder, a device) or is huge, in the user's folder or a
// system folder, is reported and left as it is, and the program goes on
// with default settings kept elsewhere; sound files are read as usual.
#include "main/AppSetup.h"
#include "support/GuiTestEnvironment.h"
#include "support/HostileDocuments.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tavu_test;

namespace {

// A user's and a system's settings folder of their own, where Qt's store
// looks for the program's files while the value lives.
struct SettingsFolders {
    SettingsFolders()
    {
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, user.path());
            QSettings::setPath(format, QSettings::SystemScope, system.path());
        }
    }
    ~SettingsFolders()
    {
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, QDir::homePath() + "/settings");
            QSettings::setPath(format, QSettings::SystemScope, QDir::homePath() + "/system");
        }
    }
    SettingsFolders(const SettingsFolders&) = delete;
    SettingsFolders& operator=(const SettingsFolders&) = delete;

    std::unique_ptr<QTemporaryDir> protect() const
    {
        return app_setup::protectSettingsStore(user.path(), {system.path()});
    }

    QTemporaryDir user;
    QTemporaryDir system;
};

} // namespace

class AppSetupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<GuiTestEnvironment>(); }
    void init() { env->reset(); }

    void theStoreReadsTheApplicationsAndTheOrganisationsFilesOfEachFolder()
    {
        QCOMPARE(app_setup::settingsFiles("/u", {"/s1", "/s2"}),
            (QStringList{"/u/Quelvarn/TAVU.conf", "/u/Quelvarn/TAVU.conf.lock", "/u/Quelvarn.conf",
                "/u/Quelvarn.conf.lock", "/s1/Quelvarn/TAVU.conf", "/s1/Quelvarn.conf",
                "/s2/Quelvarn/TAVU.conf", "/s2/Quelvarn.conf"}));
    }

    // Each stand-in, in place of each file the store opens: one message
    // names the file and the reason; the store then reads and keeps
    // defaults without opening it, and it stays as it was. Without the
    // check, the store would wait for ever on the FIFO and read the huge
    // files whole.
    void hostileSettingsFilesAreLeftAloneAndTheProgramStartsWithDefaults()
    {
        struct Place {
            const char* file;
            bool system;
        };
        const Place places[] = {
            {"/Quelvarn/TAVU.conf", false},
            {"/Quelvarn/TAVU.conf.lock", false},
            {"/Quelvarn.conf", false},
            {"/Quelvarn/TAVU.conf", true},
        };
        for (const Place& place : places) {
            for (const HostileDocument& hostile : hostileDocuments("a=1\n")) {
                if (hostile.yamlContent) {
                    continue;
                }
                init();
                SettingsFolders folders;
                const QString file
                    = (place.system ? folders.system : folders.user).path() + place.file;
                const QString what = file + QStringLiteral(" as ") + hostile.what;
                QDir().mkpath(QFileInfo(file).absolutePath());
                QVERIFY2(hostile.make(file), qPrintable(what));
                const std::string kind = standInKind(file);

                std::unique_ptr<QTemporaryDir> refuge;
                QVariant read;
                ReadCost cost;
                {
                    FifoRelease release(file);
                    cost = measured([&] {
                        refuge = folders.protect();
                        QSettings settings;
                        read = settings.value("Protocol/folder", "default");
                        settings.setValue("Protocol/folder", "changed");
                        settings.sync();
                    });
                }
                QVERIFY2(cost.withinBounds(),
                    qPrintable(what
                        + QStringLiteral(": %1 s, %2 MiB")
                              .arg(cost.seconds)
                              .arg(cost.peakGrowthMiB)));
                QVERIFY2(refuge != nullptr, qPrintable(what));
                QCOMPARE(read.toString(), QString("default"));
                QVERIFY2(env->warnings.size() == 1, qPrintable(what));
                QCOMPARE(env->warnings[0].title, QString("TAVU"));
                const QString& text = env->warnings[0].text;
                QVERIFY2(text.startsWith("The settings of TAVU were not read:\n"
                             + QDir::toNativeSeparators(file) + ": "),
                    qPrintable(text));
                QVERIFY2(text.contains(hostile.reason), qPrintable(text));
                QVERIFY2(text.endsWith("The program starts with default settings and keeps none "
                                       "of this run's changes; the files named were left as "
                                       "they are."),
                    qPrintable(text));
                QCOMPARE(standInKind(file), kind);
                // The changes of the run went to the store's own folder.
                QCOMPARE(QSettings().value("Protocol/folder").toString(), QString("changed"));
            }
        }
    }

    // Missing files, and files up to the limit, are the store's as usual.
    void soundSettingsFilesAreReadAsUsual()
    {
        {
            SettingsFolders folders;
            QVERIFY(folders.protect() == nullptr);
            QVERIFY(env->warnings.empty());
        }
        SettingsFolders folders;
        const QString file = folders.user.path() + "/Quelvarn/TAVU.conf";
        QDir().mkpath(folders.user.path() + "/Quelvarn");
        QByteArray text = "[Protocol]\nfolder=/kept\n";
        text += "[Padding]\nvalue=" + QByteArray(app_setup::MaxSettingsFileBytes, 'x');
        text.truncate(app_setup::MaxSettingsFileBytes);
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(text), qint64(text.size()));
        }
        QVERIFY(folders.protect() == nullptr);
        QVERIFY(env->warnings.empty());
        QCOMPARE(QSettings().value("Protocol/folder").toString(), QString("/kept"));

        // One byte more is refused.
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::Append));
            QCOMPARE(out.write("x"), qint64(1));
        }
        QVERIFY(folders.protect() != nullptr);
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QVERIFY2(env->warnings[0].text.contains(
                     QStringLiteral("larger than %1 bytes").arg(app_setup::MaxSettingsFileBytes)),
            qPrintable(env->warnings[0].text));
    }

private:
    std::unique_ptr<GuiTestEnvironment> env;
};

QTEST_MAIN(AppSetupTest)
#include "AppSetupTest.moc"
