#include "protocol/ProtocolFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>

#include <limits>
#include <string>

namespace {

YAML::Protocols someProtocols(const std::string& name)
{
    YAML::VoltageProtocol v;
    v.name = name;
    v.holding = -70.0;
    v.sweeps = 3;
    v.phases = {YAML::VConst{-30.0, "", 100.0, "", true}};
    YAML::CurrentProtocol c;
    c.name = name + " current";
    c.controls = {YAML::NaturalNumCtrl{{"num ctrl0", 2}}};
    YAML::Protocols p;
    p.voltageProtocols = {v};
    p.currentProtocols = {c};
    return p;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

class ProtocolFileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

TEST_F(ProtocolFileTest, SavedProtocolsLoadBackAndReplaceTheDestination)
{
    ASSERT_TRUE(dir.isValid());
    const QString file = path("last.yaml");
    QString error;
    ASSERT_TRUE(ProtocolFile::save(file, someProtocols("first"), &error)) << error.toStdString();
    ASSERT_TRUE(ProtocolFile::save(file, someProtocols("second"), &error)) << error.toStdString();

    YAML::Protocols loaded = someProtocols("stale");
    ASSERT_TRUE(ProtocolFile::load(file, loaded, &error)) << error.toStdString();
    EXPECT_TRUE(loaded == someProtocols("second"));
    // Only the file itself remains: the temporary file was renamed over it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("last.yaml")});
}

TEST_F(ProtocolFileTest, LoadFailuresNameTheFileAndKeepWhatWasLoaded)
{
    ASSERT_TRUE(dir.isValid());
    writeFile(path("bad.yaml"),
        "protocols:\n  voltageprotocols: []\n  currentprotocols: [{currentprotocol: 3}]\n");
    writeFile(path("empty.yaml"), "");
    QDir(dir.path()).mkdir(QStringLiteral("folder.yaml"));

    struct Case {
        const char* file;
        const char* problem;
    };
    const Case cases[] = {
        {"missing.yaml", "the file does not exist"},
        {"bad.yaml", "line 3, column 22: expected a map with the key \"currentprotocol\""},
        {"empty.yaml", "not a protocols document"},
        {"folder.yaml", "it is a folder"},
    };
    for (const Case& c : cases) {
        const YAML::Protocols before = someProtocols("kept");
        YAML::Protocols loaded = before;
        QString error;
        EXPECT_FALSE(ProtocolFile::load(path(c.file), loaded, &error)) << c.file;
        const std::string text = error.toStdString();
        EXPECT_NE(
            text.find(QDir::toNativeSeparators(path(c.file)).toStdString()), std::string::npos)
            << text;
        EXPECT_NE(text.find(c.problem), std::string::npos) << text;
        EXPECT_TRUE(loaded == before) << c.file;
    }
}

TEST_F(ProtocolFileTest, OversizedFilesAreRefusedUnread)
{
    ASSERT_TRUE(dir.isValid());
    QFile big(path("big.yaml"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(ProtocolFile::maxFileSize + 1)); // sparse: costs no disk space
    big.close();
    YAML::Protocols loaded;
    QString error;
    EXPECT_FALSE(ProtocolFile::load(path("big.yaml"), loaded, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("larger than"))) << error.toStdString();
}

TEST_F(ProtocolFileTest, ProtocolsThatWouldNotReadBackAreNotWritten)
{
    ASSERT_TRUE(dir.isValid());
    const QString file = path("last.yaml");
    ASSERT_TRUE(ProtocolFile::save(file, someProtocols("good")));
    const QByteArray before = contents(file);

    YAML::Protocols broken = someProtocols("broken");
    broken.currentProtocols[0].holding = std::numeric_limits<double>::quiet_NaN();
    QString error;
    EXPECT_FALSE(ProtocolFile::save(file, broken, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"ihold\" must be a finite number")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(file))) << error.toStdString();
    EXPECT_EQ(contents(file), before);
}

TEST_F(ProtocolFileTest, SavingIntoAMissingFolderFails)
{
    ASSERT_TRUE(dir.isValid());
    QString error;
    EXPECT_FALSE(ProtocolFile::save(path("nowhere/last.yaml"), someProtocols("x"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nowhere"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path("nowhere")));
}

TEST_F(ProtocolFileTest, AFailedSaveLeavesThePreviousFileIntact)
{
    ASSERT_TRUE(dir.isValid());
    QString error;
    // The temporary file cannot be created beside the destination.
    const QString folder = path("locked");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    const QString file = folder + QStringLiteral("/last.yaml");
    ASSERT_TRUE(ProtocolFile::save(file, someProtocols("previous")));
    const QByteArray before = contents(file);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool enforced = !QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
    if (enforced) {
        EXPECT_FALSE(ProtocolFile::save(file, someProtocols("next"), &error));
        EXPECT_EQ(contents(file), before);
    }
    QFile::remove(folder + QStringLiteral("/probe"));
    QFile::setPermissions(
        folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!enforced) {
        GTEST_SKIP() << "folder permissions are not enforced for this user";
    }
}

} // namespace
