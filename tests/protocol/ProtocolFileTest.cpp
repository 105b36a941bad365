/*
 * Exercises saving, loading, formatting, parsing and moving aside of protocol files, mostly on
 * real files in a temporary folder that each fixture test gets for itself. The tests build
 * documents with one helper, so an expected value is made by calling it again with the same name.
 * Refusals follow one pattern: the target of a load starts with known content, or the bytes of a
 * file are kept, the call must return false with an error naming the cause, and the target or file
 * must then compare equal to what it was.
 */
#include "protocol/ProtocolFile.h"

#include "support/FileSizeLimit.h"
#include "support/HostileDocuments.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>

#include <limits>
#include <string>
#include <variant>

namespace {

// Builds one voltage and one current protocol. The name goes into both, so documents made with
// different names compare unequal, while a second call with the same name gives an equal document
// to compare with.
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

// A failed open is recorded with EXPECT and not ASSERT, since ASSERT returns without a value and
// cannot be used in a function that returns one. The result is then an empty array, and the test
// goes on with a failure noted.
QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The ASSERT macros leave just this helper: the calling test continues after a failed write, with
// the failure recorded. The data is complete on disk when the function returns, because the QFile
// closes as it goes out of scope.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// googletest builds a new fixture object for each test, so no test sees the files of another one.
class ProtocolFileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Deletes the folder with its contents on destruction. Creating it can fail, which is why
    // tests check isValid() before they use a path.
    QTemporaryDir dir;
};

TEST_F(ProtocolFileTest, SavedProtocolsLoadBackAndReplaceTheDestination)
{
    ASSERT_TRUE(dir.isValid());
    const QString file = path("last.yaml");
    QString error;
    ASSERT_TRUE(ProtocolFile::save(file, someProtocols("first"), &error)) << error.toStdString();
    // The second save meets an existing file, so this covers replacing as well as creating.
    ASSERT_TRUE(ProtocolFile::save(file, someProtocols("second"), &error)) << error.toStdString();

    // Starts with other content, so the comparison below fails if load adds to what the target
    // holds and does not replace it.
    YAML::Protocols loaded = someProtocols("stale");
    ASSERT_TRUE(ProtocolFile::load(file, loaded, &error)) << error.toStdString();
    EXPECT_TRUE(loaded == someProtocols("second"));
    // Only the file itself remains: the temporary file was renamed over it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("last.yaml")});
}

// A carriage return in a text field survives saving and loading: written
// plain, one at the end of a field was read back as part of the line break
// after it, and saving a file that held one changed what it held.
TEST(ProtocolFileText, TextWithCarriageReturnsReadsBackAsItWasWritten)
{
    // Each text is tested in two positions, since the helper also appends " current" to it: "p\r"
    // ends the voltage protocol's name but sits in the middle of "p\r current".
    for (const std::string name : {"p\r", "\r", "a\rb", "a\r\nb", "rate\r\r", "\rlead"}) {
        // PrintToString escapes the carriage returns, which would otherwise garble the failure
        // message on a terminal.
        SCOPED_TRACE(::testing::PrintToString(name));
        const YAML::Protocols written = someProtocols(name);
        const std::string text = ProtocolFile::format(written);
        YAML::Protocols read;
        std::string problem;
        ASSERT_TRUE(ProtocolFile::parse(text, read, &problem)) << problem;
        EXPECT_TRUE(read == written) << text;
        // Formatting what was read must give the same bytes again, so repeated loading and saving
        // cannot drift.
        EXPECT_EQ(ProtocolFile::format(read), text);
    }
    // Text without one is written as before: plain.
    EXPECT_NE(ProtocolFile::format(someProtocols("plain name")).find("name: plain name\n"),
        std::string::npos);
}

TEST_F(ProtocolFileTest, LoadFailuresNameTheFileAndKeepWhatWasLoaded)
{
    ASSERT_TRUE(dir.isValid());
    writeFile(path("bad.yaml"),
        "protocols:\n  voltageprotocols: []\n  currentprotocols: [{currentprotocol: 3}]\n");
    writeFile(path("empty.yaml"), "");
    // A directory with a file's name: the path exists, so it must be told apart from the missing
    // file.
    QDir(dir.path()).mkdir(QStringLiteral("folder.yaml"));

    struct Case {
        const char* file;
        const char* problem;
    };
    // Positions count from one. In the third line of bad.yaml two spaces and "currentprotocols:"
    // fill columns 1 to 19, a space is column 20 and the bracket column 21, so the map with the
    // wrong value starts at column 22.
    const Case cases[] = {
        {"missing.yaml", "the file does not exist"},
        {"bad.yaml", "line 3, column 22: expected a map with the key \"currentprotocol\""},
        {"empty.yaml", "not a protocols document"},
        {"folder.yaml", "it is a folder"},
    };
    for (const Case& c : cases) {
        // Known content in the target, with a copy to compare: a load that fails halfway must not
        // leave part of a document behind.
        const YAML::Protocols before = someProtocols("kept");
        YAML::Protocols loaded = before;
        QString error;
        EXPECT_FALSE(ProtocolFile::load(path(c.file), loaded, &error)) << c.file;
        const std::string text = error.toStdString();
        // The message shows the path with the platform's own separators, so the expected text is
        // converted the same way before the search.
        EXPECT_NE(
            text.find(QDir::toNativeSeparators(path(c.file)).toStdString()), std::string::npos)
            << text;
        EXPECT_NE(text.find(c.problem), std::string::npos) << text;
        EXPECT_TRUE(loaded == before) << c.file;
    }
}

// Whatever stands in place of a protocols file is refused at once, naming
// the file and the reason, and nothing of it is loaded or changed: a FIFO
// is never waited on, a device or a huge file never read.
TEST_F(ProtocolFileTest, HostileStandInsAreRefusedAtOnceNamingTheFileAndTheReason)
{
    ASSERT_TRUE(dir.isValid());
    for (const tavu_test::HostileDocument& hostile : tavu_test::hostileDocuments()) {
        const QString file = path("standin.yaml");
        ASSERT_TRUE(hostile.make(file)) << hostile.what;
        const YAML::Protocols before = someProtocols("kept");
        YAML::Protocols loaded = before;
        QString error;
        // Both flags start with the value that would fail the test. The checks below therefore
        // prove that load wrote false to missing, and did not just leave it alone: something does
        // exist at this path, even if it cannot be loaded.
        bool missing = true;
        bool ok = true;
        tavu_test::ReadCost cost;
        {
            // The inner block ends the lifetime of this object right after the measured call,
            // before the results are checked.
            tavu_test::FifoRelease release(file);
            cost = tavu_test::measured(
                [&] { ok = ProtocolFile::load(file, loaded, &error, &missing); });
        }
        EXPECT_FALSE(ok) << hostile.what;
        EXPECT_FALSE(missing) << hostile.what;
        EXPECT_TRUE(cost.withinBounds())
            << hostile.what << ": " << cost.seconds << " s, " << cost.peakGrowthMiB << " MiB";
        const std::string text = error.toStdString();
        EXPECT_NE(text.find(QDir::toNativeSeparators(file).toStdString()), std::string::npos)
            << hostile.what << ": " << text;
        // A null reason means the wording is not fixed for this case; the path must still be in
        // the message.
        if (hostile.reason != nullptr) {
            EXPECT_NE(text.find(hostile.reason), std::string::npos) << hostile.what << ": " << text;
        }
        EXPECT_TRUE(loaded == before) << hostile.what;
        // The next round creates its document under the same name, so the path has to be free
        // again. QFile::remove does not delete a directory, hence the second attempt; if both fail
        // the test stops, as later rounds would meet the leftover.
        ASSERT_TRUE(QFile::remove(file) || QDir(file).removeRecursively()) << hostile.what;
    }
}

// The densest document the size limit lets through is refused within
// bounds: a flow sequence of one-digit numbers where a key could stand,
// which the parser holds whole before it hands out its first node, and whose
// nodes would each cost some 450 bytes once built.
TEST_F(ProtocolFileTest, TheDensestDocumentUnderTheSizeLimitIsRefusedWithinBounds)
{
    ASSERT_TRUE(dir.isValid());
    // Grows by two bytes a step and leaves room for the closing two, so the result never passes
    // the limit. With a limit of 10 the loop runs while the size is below 7, going 2, 4, 6, 8, and
    // the end brings it to exactly 10. With 11 it stops at 8 as well and ends at 10.
    std::string text = "[0";
    while (text.size() < static_cast<std::size_t>(ProtocolFile::maxFileSize) - 3) {
        text += ",0";
    }
    text += "]\n";
    writeFile(path("dense.yaml"), QByteArray::fromStdString(text));
    YAML::Protocols loaded;
    QString error;
    bool ok = true;
    const tavu_test::ReadCost cost
        = tavu_test::measured([&] { ok = ProtocolFile::load(path("dense.yaml"), loaded, &error); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(cost.withinBounds()) << cost.seconds << " s, " << cost.peakGrowthMiB << " MiB";
    // The wording proves that the node count stopped the load. A refusal over the file size would
    // mean the text was built too long and the case was not reached.
    EXPECT_TRUE(error.contains(QStringLiteral("the document holds more than 150000 nodes")))
        << error.toStdString();
}

// The limits leave room for the largest file in the program's own layout:
// protocols of twenty items each save and load up to the size limit, and
// the save that would pass it is refused, leaving the file as it was (it
// would not load again).
TEST_F(ProtocolFileTest, ProtocolsUpToTheSizeLimitSaveAndLoadAndOneMoreIsNotWritten)
{
    ASSERT_TRUE(dir.isValid());
    YAML::VoltageProtocol protocol = someProtocols("p").voltageProtocols.front();
    // Twenty identical phases with every control reference filled in, to make each protocol long.
    protocol.phases.assign(20,
        YAML::VStepTStep{-30.0, "<No controls>", 5.0, "<No controls>", 100.0, "<No controls>", 0.5,
            "<No controls>", true});
    // n protocols named "protocol 100000" and up, each the same length.
    const auto withProtocols = [&protocol](std::size_t n) {
        YAML::Protocols protocols;
        // Renames the captured protocol in place before copying it, so the names differ. Their
        // length stays equal as long as 100000 + i has six digits, that is for i up to 899999; the
        // size arithmetic below relies on it.
        for (std::size_t i = 0; i < n; ++i) {
            protocol.name = "protocol " + std::to_string(100000 + i);
            protocols.voltageProtocols.push_back(protocol);
        }
        return protocols;
    };
    const auto sizeOf
        = [&](std::size_t n) { return ProtocolFile::format(withProtocols(n)).size(); };
    const std::size_t limit = static_cast<std::size_t>(ProtocolFile::maxFileSize);
    // The text around the protocols is in both sizes and cancels out, which leaves the bytes one
    // protocol adds. Comparing with an empty document could mislead, as an empty list need not be
    // laid out like a filled one.
    const std::size_t one = sizeOf(2) - sizeOf(1);
    // A first estimate, rounded down: with a limit of 1000, an empty document of 60 and 90 bytes a
    // protocol, 940 / 90 gives 10. The loops below correct it to the largest n whose text fits.
    // Starting close matters because every sizeOf call formats a whole document.
    std::size_t n = (limit - sizeOf(0)) / one;
    while (sizeOf(n + 1) <= limit) {
        ++n;
    }
    while (sizeOf(n) > limit) {
        --n;
    }
    const YAML::Protocols fitting = withProtocols(n);
    const YAML::Protocols protocols = withProtocols(n + 1);
    // Guards the test itself: if few protocols filled the limit, the limit would leave less room
    // than this test is meant to show.
    ASSERT_GT(n, 150u);

    const QString file = path("last.yaml");
    QString error;
    ASSERT_TRUE(ProtocolFile::save(file, fitting, &error)) << error.toStdString();
    YAML::Protocols loaded;
    ASSERT_TRUE(ProtocolFile::load(file, loaded, &error)) << error.toStdString();
    EXPECT_TRUE(loaded == fitting);

    // The largest document that fits is now on disk. The refused save of one protocol more must
    // leave exactly these bytes.
    const QByteArray before = contents(file);
    EXPECT_FALSE(ProtocolFile::save(file, protocols, &error));
    EXPECT_TRUE(
        error.contains(QStringLiteral("would not read back (the text is larger than %1 bytes)")
                           .arg(ProtocolFile::maxFileSize)))
        << error.toStdString();
    EXPECT_EQ(contents(file), before);
}

// A name the file system cannot hold is refused for that reason, not as a
// file that does not exist: it would otherwise stand for another name.
TEST_F(ProtocolFileTest, NamesTheFileSystemCannotHoldAreRefusedForThatReason)
{
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        // A QString and not a C string, because one of the names contains a null character, at
        // which a C string would end.
        QString name;
        const char* reason;
    };
    const Case cases[] = {
        {"a lone surrogate", path("a") + QChar(0xD800) + QStringLiteral(".yaml"),
            "cannot be written in the file system's encoding"},
        {"a null character", path("a") + QChar(0) + QStringLiteral("b.yaml"),
            "holds a null character"},
    };
    // What the names would become on the way to the file system: the
    // refusal must not be a look-up of these.
    ASSERT_TRUE(ProtocolFile::save(path("a?.yaml"), someProtocols("other")));
    // A null character ends a C string, so the second name would shrink to this one if it were
    // passed on unchecked.
    ASSERT_TRUE(ProtocolFile::save(path("a"), someProtocols("other")));
    for (const Case& c : cases) {
        YAML::Protocols loaded;
        QString error;
        // Starts true so that load has to clear it. Reporting such a name as missing would let a
        // caller treat it as a file yet to be created.
        bool missing = true;
        EXPECT_FALSE(ProtocolFile::load(c.name, loaded, &error, &missing)) << c.what;
        EXPECT_FALSE(missing) << c.what;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
        EXPECT_TRUE(loaded.voltageProtocols.empty()) << c.what;
        // Saving must refuse the name as well, or it would write to a file with another name.
        EXPECT_FALSE(ProtocolFile::save(c.name, someProtocols("x"), &error)) << c.what;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
    }
    // The refused saves carried "x"; finding "other" here shows that the first look-alike file was
    // not overwritten.
    YAML::Protocols other;
    ASSERT_TRUE(ProtocolFile::load(path("a?.yaml"), other));
    EXPECT_TRUE(other == someProtocols("other"));
}

// A protocols file with one text field replaced: the control's name, the
// protocol's name or a phase's control reference.
QByteArray withText(const char* field, const QByteArray& text)
{
    // Fields that are not replaced keep these values. Any field other than "name" or "control"
    // selects the phase's reference.
    QByteArray name = "p";
    QByteArray control = "num ctrl0";
    QByteArray reference = "";
    if (qstrcmp(field, "name") == 0) {
        name = text;
    } else if (qstrcmp(field, "control") == 0) {
        control = text;
    } else {
        reference = text;
    }
    // The bytes go between double quotes as they are, without escaping or conversion, which is
    // what lets invalid UTF-8 reach the loader. A quote or backslash in the text would be taken as
    // YAML syntax.
    return "protocols:\n  voltageprotocols:\n    - voltageprotocol:\n        name: \"" + name
        + "\"\n        shortcutindex: -1\n        operationmode: Episodic\n"
          "        vhold: -70\n        vholdref: false\n        sweeps: 1\n"
          "        currentrange: None\n        voltagerange: None\n        samplingrate: None\n"
          "        phases:\n          - vhold: {t0: 10, t0ctrl: \""
        + reference + "\", visible: true}\n        controls:\n          - naturalnumctrl: {name: \""
        + control
        + "\", value: 2}\n        cursors: []\n        analysis: []\n"
          "  currentprotocols: []\n";
}

TEST_F(ProtocolFileTest, TextFieldsThatAreNotUtf8AreRefusedNamingTheFileAndField)
{
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* label;
        const char* field;
        QByteArray bytes;
        const char* key;
    };
    // Some literals are split because a hex escape takes every hex digit that follows: "\xB5A"
    // would be read as one escape too large for a char. "\x80steps" needs no split, as s is not a
    // hex digit.
    const Case cases[] = {
        {"a Latin-1 byte in the control's name", "control",
            "ctrl\xB5"
            "A",
            "\"name\""},
        {"a stray continuation byte in the name", "name", "\x80steps", "\"name\""},
        {"a truncated sequence in a phase's reference", "reference", "t\xE2\x82", "\"t0ctrl\""},
        {"an overlong slash", "name",
            "a\xC0\xAF"
            "b",
            "\"name\""},
        {"an encoded surrogate", "control", "\xED\xA0\x80", "\"name\""},
        {"a code point beyond U+10FFFF", "control", "\xF4\x90\x80\x80", "\"name\""},
    };
    for (const Case& c : cases) {
        const QString file = path("latin1.yaml");
        writeFile(file, withText(c.field, c.bytes));
        const YAML::Protocols before = someProtocols("kept");
        YAML::Protocols loaded = before;
        QString error;
        EXPECT_FALSE(ProtocolFile::load(file, loaded, &error)) << c.label;
        const std::string text = error.toStdString();
        EXPECT_NE(text.find(QDir::toNativeSeparators(file).toStdString()), std::string::npos)
            << text;
        // The message gives the YAML key, so a bad control name and a bad protocol name are both
        // reported as "name".
        EXPECT_NE(text.find(std::string(c.key) + " must be UTF-8 text"), std::string::npos)
            << c.label << ": " << text;
        EXPECT_TRUE(loaded == before) << c.label;
    }

    // UTF-8 text of every length loads, and saving writes it back unchanged.
    const QByteArray utf8 = "\xC2\xB5"
                            "A \xE2\x84\xA6 \xF0\x9F\x94\xAC";
    const QString file = path("utf8.yaml");
    writeFile(file, withText("control", utf8));
    YAML::Protocols loaded;
    QString error;
    ASSERT_TRUE(ProtocolFile::load(file, loaded, &error)) << error.toStdString();
    const auto& controls = loaded.voltageProtocols.at(0).controls;
    // Must hold before the first element is accessed below. There, std::get throws if the control
    // was loaded as another kind, which also fails the test.
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(std::get<YAML::NaturalNumCtrl>(controls[0]).name, utf8.toStdString());
    ASSERT_TRUE(ProtocolFile::save(path("saved.yaml"), loaded, &error)) << error.toStdString();
    YAML::Protocols again;
    ASSERT_TRUE(ProtocolFile::load(path("saved.yaml"), again, &error)) << error.toStdString();
    EXPECT_TRUE(again == loaded);
    // Looks for the raw bytes in the saved file: escapes would load back equal too, but would
    // change the text the user sees in it.
    EXPECT_TRUE(contents(path("saved.yaml")).contains(utf8));
}

TEST_F(ProtocolFileTest, OversizedFilesAreRefusedUnread)
{
    ASSERT_TRUE(dir.isValid());
    QFile big(path("big.yaml"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte past the limit, the smallest size that must be refused.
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
    // Puts a good file in place first, so there is something the refused save could damage.
    ASSERT_TRUE(ProtocolFile::save(file, someProtocols("good")));
    const QByteArray before = contents(file);

    YAML::Protocols broken = someProtocols("broken");
    // Not a number can be held in memory but is not accepted when read, so save has to notice it
    // before the destination is touched. The expected message names the key under which a current
    // protocol's holding value is stored.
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
    // Save must not create the missing folder on its own.
    EXPECT_FALSE(QFile::exists(path("nowhere")));
}

TEST_F(ProtocolFileTest, ASaveThatRunsOutOfRoomLeavesThePreviousFileIntact)
{
    ASSERT_TRUE(dir.isValid());
    const QString file = path("last.yaml");
    ASSERT_TRUE(ProtocolFile::save(file, someProtocols("previous")));
    const QByteArray before = contents(file);
    QString error;
    {
        // As on a full disk: the text is cut after 64 bytes.
        tavu_test::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok);
        EXPECT_FALSE(ProtocolFile::save(file, someProtocols("next"), &error));
    }
    // This is the system's text for a write past the file size limit, so the reason from the
    // operating system has to reach the caller.
    EXPECT_TRUE(error.contains(QStringLiteral("File too large"))) << error.toStdString();
    EXPECT_EQ(contents(file), before);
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
    // Without write permission no entry can be created in the folder. Read and execute stay, since
    // the test still has to open the file in it to compare the bytes.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Tries whether the permissions have any effect: a privileged user such as root can create
    // files regardless, and the save would then succeed.
    const bool enforced = !QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
    if (enforced) {
        EXPECT_FALSE(ProtocolFile::save(file, someProtocols("next"), &error));
        EXPECT_EQ(contents(file), before);
    }
    // Exists just when the permissions were not enforced; otherwise remove returns false, which
    // does no harm here.
    QFile::remove(folder + QStringLiteral("/probe"));
    // Has to be restored before the test ends, or the temporary folder could not be deleted with
    // its contents.
    QFile::setPermissions(
        folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!enforced) {
        // GTEST_SKIP returns from the test, so it comes after the clean-up above.
        GTEST_SKIP() << "folder permissions are not enforced for this user";
    }
}

} // namespace

TEST_F(ProtocolFileTest, MovingAsideTakesTheFirstFreeBackupNameAndOverwritesNone)
{
    struct Case {
        const char* what;
        std::vector<const char*> existing;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {"no backup yet",       {},                              "p.yaml.bak"},
        {"one backup",          {"p.yaml.bak"},                  "p.yaml.bak1"},
        {"a gap in the series", {"p.yaml.bak", "p.yaml.bak2"},   "p.yaml.bak1"},
        {"two backups",         {"p.yaml.bak", "p.yaml.bak1"},   "p.yaml.bak2"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A folder for each case, so the backups of one case do not take names in the next.
        QTemporaryDir folder;
        const auto at
            = [&](const char* name) { return folder.filePath(QString::fromLatin1(name)); };
        writeFile(at("p.yaml"), "current\n");
        for (const char* name : c.existing) {
            // Each old backup contains its own name, so the check at the end notices one that was
            // overwritten as well as two that were swapped.
            writeFile(at(name), QByteArray("kept ") + name);
        }
        QString backup;
        QString error;
        ASSERT_TRUE(ProtocolFile::moveAside(at("p.yaml"), backup, &error)) << c.what;
        EXPECT_EQ(backup, at(c.expected)) << c.what;
        EXPECT_EQ(contents(backup), QByteArray("current\n")) << c.what;
        // The file is moved and not copied: its old name must be free afterwards.
        EXPECT_FALSE(QFile::exists(at("p.yaml"))) << c.what;
        for (const char* name : c.existing) {
            EXPECT_EQ(contents(at(name)), QByteArray("kept ") + name) << c.what;
        }
    }
}

TEST_F(ProtocolFileTest, MovingAsideAMissingFileFailsWithItsName)
{
    QString backup;
    QString error;
    EXPECT_FALSE(ProtocolFile::moveAside(path("none.yaml"), backup, &error));
    // On failure the output path stays empty, so a caller cannot report a backup that was not
    // made.
    EXPECT_TRUE(backup.isEmpty());
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path("none.yaml")))) << error.toStdString();
}
