// State-array records, their YAML form and the state-array files: round
// trips, the written text, strict reading with readable failures, hostile
// documents, relative paths, missing files and failed saves.
#include "protocol/StateArrayFile.h"

#include "support/DecimalCommaLocale.h"
#include "support/FileSizeLimit.h"
#include "support/HostileDocuments.h"
#include "support/TestDataDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using YAML::State;
using YAML::StateArray;

// The value is copied into an integer with memcpy because reading a double through a cast pointer
// would be undefined behaviour. Comparing the integers also tells -0.0 from 0.0, which == on
// doubles treats as equal.
std::uint64_t bits(double value)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// Field by field, doubles bit for bit (so that not-a-number equals itself).
void expectSameArray(const StateArray& actual, const StateArray& expected)
{
    EXPECT_EQ(actual.initialState, expected.initialState);
    EXPECT_EQ(bits(actual.reactionTimeUs), bits(expected.reactionTimeUs));
    // A fatal check, because the loop below indexes both vectors by the size of the first; with
    // unequal sizes it could read past the end of the second. A fatal failure leaves this helper
    // only, so the calling test carries on after it.
    ASSERT_EQ(actual.states.size(), expected.states.size());
    for (std::size_t i = 0; i < actual.states.size(); ++i) {
        // The trace adds the index to any failure reported in this pass, as the checks below name
        // the field but not the state it belongs to.
        SCOPED_TRACE("state " + std::to_string(i));
        const State& a = actual.states[i];
        const State& e = expected.states[i];
        EXPECT_EQ(a.activeTimeout, e.activeTimeout);
        EXPECT_EQ(bits(a.timeout), bits(e.timeout));
        EXPECT_EQ(a.timeoutState, e.timeoutState);
        EXPECT_EQ(a.activeTrigger, e.activeTrigger);
        EXPECT_EQ(a.delta, e.delta);
        EXPECT_EQ(bits(a.minTrigLevel), bits(e.minTrigLevel));
        EXPECT_EQ(bits(a.maxTrigLevel), bits(e.maxTrigLevel));
        EXPECT_EQ(a.triggerState, e.triggerState);
        EXPECT_EQ(a.triggerType, e.triggerType);
        EXPECT_EQ(bits(a.voltage), bits(e.voltage));
    }
}

// Every field set, with doubles that a shortened text would change.
StateArray awkwardArray()
{
    using limits = std::numeric_limits<double>;
    // Built so that a weak number format shows up in the round trip: 1.0 / 3.0 and 0.1 have no
    // exact binary form, and the limits cover both ends of the double range.
    StateArray array;
    array.initialState = 2;
    array.reactionTimeUs = 1.0 / 3.0;
    // The initialisers are positional: activeTimeout, timeout, timeoutState, activeTrigger, delta,
    // minTrigLevel, maxTrigLevel, triggerState, triggerType, voltage. Here 0.1 is the timeout and
    // -0.07 the voltage, two values whose written text the save test looks for. Reordering the
    // fields of State would silently shift values between fields of compatible types.
    array.states.push_back({true, 0.1, 2, false, true, -1e-300, limits::max(), 1, 0, -0.07});
    // denorm_min is the smallest positive double, and the closing -0.0 differs from 0.0 in the
    // sign bit alone, so a writer or reader that lost either would fail the bitwise comparison.
    array.states.push_back(
        {false, limits::denorm_min(), -1, true, false, limits::lowest(), 2.5, 7, 1, -0.0});
    // The smallest 32-bit integer is spelled as a subtraction because the literal 2147483648 does
    // not fit in such an int. Infinity and not-a-number stand here because YAML has its own
    // spellings for them.
    array.states.push_back({true, limits::infinity(), 2147483647, true, true, -limits::infinity(),
        limits::quiet_NaN(), -2147483647 - 1, 1, 123456.789e10});
    return array;
}

// This uses EXPECT rather than ASSERT because a fatal gtest assertion needs a function returning
// void. If the file does not open, the failure is recorded and an empty array comes back.
QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A failed assertion here ends this helper but not the test that called it. The file is closed
// when the function returns, which flushes buffered data before the caller loads the file.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

QString fixture(const char* name)
{
    return QString::fromUtf8(TAVU_TEST_DATA_DIR) + QStringLiteral("/state_arrays/")
        + QString::fromLatin1(name);
}

// One state map in flow style with the given entries in place of the
// defaults; "-key" drops the key.
std::string stateText(const std::vector<std::string>& changes = {})
{
    // A vector of pairs rather than a map, so that the entries are written in this order. The ten
    // defaults form a valid state by themselves, which lets a test spoil one entry and know what
    // caused the failure.
    std::vector<std::pair<std::string, std::string>> entries = {{"activeTimeout", "false"},
        {"timeout", "0"}, {"timeoutState", "0"}, {"activeTrigger", "false"}, {"delta", "false"},
        {"minTrigLevel", "0"}, {"maxTrigLevel", "0"}, {"triggerState", "0"},
        {"triggerType", "Current(pA)"}, {"voltage", "0"}};
    for (const std::string& change : changes) {
        // Only the first character marks a removal, so a minus sign in a value is harmless:
        // "timeoutState:-4" sets the value to -4, while "-delta" drops the key delta. Dropping a
        // key that is not there changes nothing.
        if (change[0] == '-') {
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->first == change.substr(1)) {
                    // Erasing invalidates the iterator, so the loop has to be left straight after
                    // it.
                    entries.erase(it);
                    break;
                }
            }
            continue;
        }
        // The split is at the first colon, and the value is what follows it, unquoted.
        // "triggerType:" therefore gives an empty value, which YAML reads as null. A change that
        // is not a removal needs a colon to be split at all.
        const std::string key = change.substr(0, change.find(':'));
        const std::string value = change.substr(change.find(':') + 1);
        bool replaced = false;
        for (auto& entry : entries) {
            if (entry.first == key) {
                entry.second = value;
                replaced = true;
            }
        }
        // An unknown key is appended, so "extra:1" gives an eleventh entry. Together, "-voltage"
        // and "voltag:0" keep the count at ten, which gets a misspelt key past a check of the
        // count alone.
        if (!replaced) {
            entries.push_back({key, value});
        }
    }
    std::string text = "{";
    for (const auto& entry : entries) {
        // The text is longer than one character once an entry follows the brace, so the separator
        // is left out before the first entry only: "{activeTimeout: false, timeout: 0, ...}".
        text += (text.size() > 1 ? ", " : "") + entry.first + ": " + entry.second;
    }
    return text + "}";
}

std::string arrayText(const std::string& states, const std::string& extra = "")
{
    return "initialState: 0\nreactionTimeUs: 0\n" + extra + "states: [" + states + "]\n";
}

// gtest builds a new fixture object for each test, so each one gets its own temporary folder,
// which goes with its contents when the object is destroyed.
class StateArrayFileTest : public ::testing::Test {
protected:
    std::string path(const char* name) const
    {
        return dir.filePath(QString::fromLatin1(name)).toStdString();
    }

    // Creating the folder can fail without an exception, which is why the tests check isValid()
    // before using a path in it.
    QTemporaryDir dir;
};

TEST(StateArrayTypes, TriggerTypesAreLookedUpByExactName)
{
    EXPECT_EQ(triggerTypeNameList(), (QStringList{"Current(pA)", "Conductance(pS)"}));
    struct Case {
        const char* name;
        int index;
    };
    // Index 2 equals the number of names, so a name that is not found gives one past the last
    // valid index. The near misses show that neither case nor a trailing space is forgiven.
    const Case cases[] = {{"Current(pA)", 0}, {"Conductance(pS)", 1}, {"current(pa)", 2},
        {"Current(pA) ", 2}, {"", 2}, {"null", 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(triggerTypeIndex(c.name), c.index) << '"' << c.name << '"';
    }
    // Other tests depend on these defaults when they only resize the vector of states: trigger
    // type 0 has a name, so such states can be saved.
    const State state;
    EXPECT_FALSE(state.activeTimeout || state.activeTrigger || state.delta);
    EXPECT_EQ(state.timeout + state.minTrigLevel + state.maxTrigLevel + state.voltage, 0.0);
    EXPECT_EQ(state.timeoutState + state.triggerState + state.triggerType, 0);
}

TEST_F(StateArrayFileTest, SavedArraysLoadBackBitForBitUnderADecimalCommaLocale)
{
    ASSERT_TRUE(dir.isValid());
    // Under such a locale the C library's number functions write and expect "0,1" instead of
    // "0.1". The object lives to the end of the test, so both the save and the load run under it.
    tavu_test::DecimalCommaLocale locale;
    if (!locale.available()) {
        GTEST_SKIP() << "no decimal-comma locale";
    }
    const StateArray saved = awkwardArray();
    const StateArrayFileStatus written = saveStateArrayFile(saved, path("awkward.yaml"));
    ASSERT_TRUE(written.ok()) << written.error.toStdString();
    const QByteArray text = contents(dir.filePath("awkward.yaml"));
    // Seventeen significant digits are enough to bring any finite double back exactly. Because of
    // them 0.1 appears as 0.10000000000000001 rather than in its short form.
    EXPECT_TRUE(text.contains("timeout: 0.10000000000000001\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("voltage: -0.070000000000000007\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("maxTrigLevel: .nan\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("timeout: .inf\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("minTrigLevel: -.inf\n")) << text.toStdString();
    // No comma may appear anywhere in the text. That rules out decimal commas and digit grouping,
    // and also flow-style lists, which would separate their entries with one.
    EXPECT_FALSE(text.contains(',')) << text.toStdString();

    StateArrayFileStatus status;
    const StateArray loaded = loadStateArrayFile(path("awkward.yaml"), &status);
    ASSERT_TRUE(status.ok()) << status.error.toStdString();
    expectSameArray(loaded, saved);
}

TEST(StateArrayText, KeysAreWrittenInFieldOrderInBlockStyle)
{
    StateArray array;
    array.initialState = 1;
    array.reactionTimeUs = 12.5;
    array.states.push_back({true, 0.25, 1, false, false, -50.0, 50.0, 0, 0, -0.07});
    array.states.push_back({false, 0.0, 0, true, true, 100.0, 200.0, 0, 1, 0.5});
    QFile example(fixture("two_states.yaml"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    // The whole text is compared, so a change of key order, indentation or number format fails
    // here until the example file is changed with it.
    EXPECT_EQ(formatStateArray(array), example.readAll().toStdString());

    StateArray empty;
    // An array without states is written with an explicit empty list. A bare "states:" would be a
    // null value, which the parser refuses, as the table of malformed documents shows.
    EXPECT_EQ(formatStateArray(empty), "initialState: 0\nreactionTimeUs: 0\nstates:\n  []\n");
}

TEST_F(StateArrayFileTest, TheExampleFileLoadsAndKeysMayComeInAnyOrder)
{
    StateArrayFileStatus status;
    const StateArray example
        = loadStateArrayFile(fixture("two_states.yaml").toStdString(), &status);
    ASSERT_TRUE(status.ok()) << status.error.toStdString();
    ASSERT_EQ(example.states.size(), 2u);
    EXPECT_EQ(example.initialState, 1);
    EXPECT_EQ(example.reactionTimeUs, 12.5);
    EXPECT_EQ(example.states[0].triggerType, 0);
    EXPECT_EQ(example.states[1].triggerType, 1);
    EXPECT_EQ(example.states[1].maxTrigLevel, 200.0);
    EXPECT_TRUE(example.states[1].delta);

    // The same two states as in the example file, with the root keys and the state keys in another
    // order and in flow style. The final comparison is bit for bit, so the 17-digit voltage must
    // give the same double here as in the file.
    const std::string shuffled = "states:\n"
                                 "  - {voltage: -0.070000000000000007, triggerType: Current(pA), "
                                 "triggerState: 0, maxTrigLevel: 50, minTrigLevel: -50, "
                                 "delta: false, activeTrigger: false, timeoutState: 1, "
                                 "timeout: 0.25, activeTimeout: true}\n"
                                 "  - {delta: true, activeTrigger: true, voltage: 0.5, "
                                 "triggerType: Conductance(pS), minTrigLevel: 100, "
                                 "maxTrigLevel: 200, triggerState: 0, timeoutState: 0, "
                                 "timeout: 0, activeTimeout: false}\n"
                                 "reactionTimeUs: 12.5\n"
                                 "initialState: 1\n";
    StateArray parsed;
    std::string problem;
    ASSERT_TRUE(parseStateArray(shuffled, parsed, &problem)) << problem;
    expectSameArray(parsed, example);
}

TEST(StateArrayText, AnEmptyStatesListGivesAnArrayWithoutStates)
{
    StateArray parsed;
    // Three states are already in the output, so a parser that appended, or left the vector alone
    // for an empty list, would fail the check below.
    parsed.states.resize(3);
    std::string problem;
    ASSERT_TRUE(
        parseStateArray("initialState: 4\nreactionTimeUs: 2\nstates: []\n", parsed, &problem))
        << problem;
    EXPECT_TRUE(parsed.states.empty());
    EXPECT_EQ(parsed.initialState, 4);
}

TEST(StateArrayText, SpecialNumbersAndOutOfRangeIndexesLoadAsValues)
{
    // What the file holds is kept; starting such an array is refused later.
    StateArray parsed;
    std::string problem;
    // With a single state, neither -4 nor 99 points at an existing one, yet both fit in an int and
    // are kept. The mixed spellings .inf, .NaN and -.INF are the case variants YAML allows.
    ASSERT_TRUE(parseStateArray(arrayText(stateText({"timeout:.inf", "voltage:.NaN",
                                    "minTrigLevel:-.INF", "timeoutState:-4", "triggerState:99"})),
        parsed, &problem))
        << problem;
    ASSERT_EQ(parsed.states.size(), 1u);
    EXPECT_EQ(parsed.states[0].timeout, std::numeric_limits<double>::infinity());
    // Not-a-number compares unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(parsed.states[0].voltage));
    EXPECT_EQ(parsed.states[0].minTrigLevel, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parsed.states[0].timeoutState, -4);
    EXPECT_EQ(parsed.states[0].triggerState, 99);
}

TEST(StateArrayText, MalformedAndHostileDocumentsFailWithAReadableProblem)
{
    // The 5000 brackets are never closed, yet the expected problem is the depth. The nesting must
    // therefore be caught before the end of the text is reached, where the missing brackets would
    // be the complaint.
    std::string deep;
    for (int i = 0; i < 5000; ++i) {
        deep += "[";
    }
    // The first list holds ten scalars, and each of the ten lists that follow names the one before
    // it ten times. Expanded, b has 100 scalars, c has 1000 and k has 10 to the power of 11, from
    // only eleven short lines of text.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'k'; ++c) {
        const std::string previous(1, static_cast<char>(c - 1));
        bomb += std::string(1, c) + ": &" + std::string(1, c) + " [*" + previous + ", *" + previous
            + ", *" + previous + ", *" + previous + ", *" + previous + ", *" + previous + ", *"
            + previous + ", *" + previous + ", *" + previous + ", *" + previous + "]\n";
    }
    struct Case {
        const char* label;
        std::string text;
        const char* problem;
    };
    // A wrong number of keys and a wrong name among the right number give different problems: a
    // fourth root key means "not a state array", while three keys with one misspelt name the
    // missing key. States are counted from 0, so a fault in the second is reported for state 1.
    // The numeric cases sit just outside their type: 2147483648 is one above the largest int, and
    // 1e400 is beyond the largest double, about 1.8e308.
    const Case cases[] = {
        {"a fourth root key", arrayText(stateText(), "extra: 1\n"), "not a state array"},
        {"a root key missing", "initialState: 0\nstates: []\n", "not a state array"},
        {"a misspelt root key", "initialState: 0\nreactionTime: 0\nstates: []\n",
            "key \"reactionTimeUs\" is missing"},
        {"an eleventh state key", arrayText(stateText({"extra:1"})),
            "state 0 must be a map of exactly 10 entries"},
        {"a state key missing", arrayText(stateText() + ", " + stateText({"-delta"})),
            "state 1 must be a map of exactly 10 entries"},
        {"a misspelt state key", arrayText(stateText({"-voltage", "voltag:0"})),
            "key \"voltage\" is missing"},
        {"an unknown trigger name", arrayText(stateText({"triggerType:Voltage(mV)"})),
            "\"triggerType\" must be \"Current(pA)\" or \"Conductance(pS)\", found "
            "\"Voltage(mV)\""},
        {"a lower-case trigger name", arrayText(stateText({"triggerType:current(pa)"})),
            "found \"current(pa)\""},
        {"a null trigger type", arrayText(stateText({"triggerType:"})), "\"triggerType\" must be"},
        {"a trigger type as a list", arrayText(stateText({"triggerType:[Current(pA)]"})),
            "found a sequence"},
        {"an integer out of range", arrayText(stateText({"timeoutState:2147483648"})),
            "\"timeoutState\" must be an integer from -2147483648 to 2147483647, found "
            "\"2147483648\""},
        {"a fractional index", "initialState: 1.5\nreactionTimeUs: 0\nstates: []\n",
            "\"initialState\" must be an integer"},
        {"a number that is text", arrayText(stateText({"voltage:high"})),
            "\"voltage\" must be a number, found \"high\""},
        {"a number beyond a double", arrayText(stateText({"timeout:1e400"})),
            "\"timeout\" must be a number"},
        {"a flag that is not a flag", arrayText(stateText({"delta:2"})),
            "\"delta\" must be true or false, found \"2\""},
        {"states as a map", "initialState: 0\nreactionTimeUs: 0\nstates: {a: 1}\n",
            "\"states\" must be a sequence, found a map"},
        {"states empty", "initialState: 0\nreactionTimeUs: 0\nstates:\n",
            "\"states\" must be a sequence, found an empty value"},
        {"a state that is a number", arrayText("3"), "state 0 must be a map"},
        {"a root that is a list", "[1, 2, 3]\n", "not a state array"},
        {"an empty document", "", "not a state array"},
        {"broken syntax", "initialState: [0\nreactionTimeUs: 0\n", "line "},
        {"deep nesting", deep, "nested too deeply"},
        {"an alias bomb", bomb, "aliases expand the document"},
    };
    for (const Case& c : cases) {
        StateArray parsed;
        // The 42 is a marker: a failed parse must leave the caller's array as it was, even when
        // the fault lies deep in the last state.
        parsed.initialState = 42;
        std::string problem;
        EXPECT_FALSE(parseStateArray(c.text, parsed, &problem)) << c.label;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.label << ": " << problem;
        EXPECT_EQ(parsed.initialState, 42) << c.label;
    }
    // Failures inside the document carry their position.
    std::string problem;
    StateArray parsed;
    EXPECT_FALSE(parseStateArray(
        "initialState: 0\nreactionTimeUs: 0\nstates:\n  - " + stateText({"voltage:x"}) + "\n",
        parsed, &problem));
    EXPECT_EQ(problem.rfind("line 4, column ", 0), 0u) << problem;
}

TEST_F(StateArrayFileTest, AMissingFilePrintsNoFileFoundAndGivesAnEmptyArray)
{
    ASSERT_TRUE(dir.isValid());
    // Capturing has to begin before the load and end before the next capture, as gtest allows one
    // stdout capture at a time. A missing file has an outcome of its own, apart from Failed.
    testing::internal::CaptureStdout();
    StateArrayFileStatus status;
    const StateArray loaded = loadStateArrayFile(path("absent.yaml"), &status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No file found\n");
    EXPECT_EQ(status.outcome, StateArrayFileStatus::Missing);
    EXPECT_TRUE(loaded.states.empty());
    EXPECT_EQ(loaded.initialState, 0);
    EXPECT_EQ(loaded.reactionTimeUs, 0.0);
}

TEST_F(StateArrayFileTest, FilesThatDoNotLoadAreReportedWithTheFileAndTheReason)
{
    ASSERT_TRUE(dir.isValid());
    writeFile(
        dir.filePath("bad.yaml"), QByteArray::fromStdString(arrayText(stateText({"delta:x"}))));
    writeFile(dir.filePath("empty.yaml"), QByteArray());
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.yaml"));
    QFile big(dir.filePath("big.yaml"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest size that must be refused. The expected message
    // further down spells the limit out as 1048576, so changing the constant means changing that
    // text too.
    ASSERT_TRUE(big.resize(MaxStateArrayFileSize + 1)); // sparse: costs no disk space
    big.close();
    struct Case {
        const char* file;
        const char* problem;
    };
    const Case cases[] = {
        {"bad.yaml", "line 3, column "},
        {"empty.yaml", "not a state array"},
        {"folder.yaml", "it is a folder"},
        {"big.yaml", "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        StateArrayFileStatus status;
        const StateArray loaded = loadStateArrayFile(path(c.file), &status);
        // Nothing may be printed for a file that exists but does not load; "No file found" is kept
        // for a path with no file.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.file;
        EXPECT_EQ(status.outcome, StateArrayFileStatus::Failed) << c.file;
        EXPECT_TRUE(loaded.states.empty()) << c.file;
        const std::string error = status.error.toStdString();
        EXPECT_NE(error.find("Cannot load state-array file \"" + path(c.file) + "\": "),
            std::string::npos)
            << error;
        EXPECT_NE(error.find(c.problem), std::string::npos) << c.file << ": " << error;
    }
}

// Whatever stands in place of a state-array file is refused at once with
// the file's name and the reason, never waited on nor read whole.
TEST_F(StateArrayFileTest, HostileStandInsAreRefusedAtOnceNamingTheFileAndTheReason)
{
    ASSERT_TRUE(dir.isValid());
    for (const tavu_test::HostileDocument& hostile : tavu_test::hostileDocuments()) {
        // Each document is made at the same path, so the one before must be gone first; the last
        // line of the loop sees to that.
        const std::string file = path("standin.yaml");
        ASSERT_TRUE(hostile.make(QString::fromStdString(file))) << hostile.what;
        StateArrayFileStatus status;
        StateArray loaded;
        tavu_test::ReadCost cost;
        testing::internal::CaptureStdout();
        {
            // Opening a FIFO for reading normally blocks until a writer opens it, so a careless
            // load could hang the test. The inner block limits this guard to the load being
            // measured.
            tavu_test::FifoRelease release(QString::fromStdString(file));
            cost = tavu_test::measured([&] { loaded = loadStateArrayFile(file, &status); });
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << hostile.what;
        EXPECT_EQ(status.outcome, StateArrayFileStatus::Failed) << hostile.what;
        EXPECT_TRUE(loaded.states.empty()) << hostile.what;
        EXPECT_TRUE(cost.withinBounds())
            << hostile.what << ": " << cost.seconds << " s, " << cost.peakGrowthMiB << " MiB";
        const std::string error = status.error.toStdString();
        EXPECT_NE(error.find("Cannot load state-array file \"" + file + "\": "), std::string::npos)
            << hostile.what << ": " << error;
        // A document may come without a particular reason, and then only the file's name and the
        // start of the message are checked.
        if (hostile.reason != nullptr) {
            EXPECT_NE(error.find(hostile.reason), std::string::npos)
                << hostile.what << ": " << error;
        }
        const QString name = QString::fromStdString(file);
        // QFile::remove does not delete a folder, so recursive removal is tried only when it
        // fails. The check is fatal because a leftover would get in the way of the next document.
        ASSERT_TRUE(QFile::remove(name) || QDir(name).removeRecursively()) << hostile.what;
    }
}

// A path is UTF-8 text. Bytes that are not UTF-8 do not name the file they
// would seem to (they read as other characters): such a name is refused
// for that reason, neither reported as a missing file nor saved under
// another name.
TEST_F(StateArrayFileTest, ANameThatIsNotUtf8IsRefusedForThatReason)
{
    ASSERT_TRUE(dir.isValid());
    // The byte E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, and the dot after
    // it is not a continuation byte.
    const std::string latin1 = path("caf") + "\xE9.yaml";
    StateArray array;
    array.states.resize(2);
    {
        // A valid file under exactly those bytes.
        const std::string text = formatStateArray(array);
        // The file is made with the system call because a QString name is encoded again on its way
        // to the disk and would not give this exact byte.
        const int fd = ::open(latin1.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    // Listed after the file was created and compared again after the save, so a file that the
    // refused save left under a converted name would show up.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::System);

    testing::internal::CaptureStdout();
    StateArrayFileStatus status;
    const StateArray loaded = loadStateArrayFile(latin1, &status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status.outcome, StateArrayFileStatus::Failed);
    EXPECT_TRUE(status.error.contains("the name is not UTF-8 text")) << status.error.toStdString();
    EXPECT_TRUE(loaded.states.empty());

    const StateArrayFileStatus saved = saveStateArrayFile(array, latin1);
    EXPECT_EQ(saved.outcome, StateArrayFileStatus::Failed);
    EXPECT_TRUE(saved.error.contains("the name is not UTF-8 text")) << saved.error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System), before);
    // The temporary folder's removal does not see a name that is not UTF-8.
    EXPECT_EQ(::unlink(latin1.c_str()), 0);
}

TEST_F(StateArrayFileTest, RelativePathsResolveAgainstTheWorkingFolder)
{
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir(dir.path()).mkdir("work"));
    ASSERT_TRUE(QDir::setCurrent(dir.filePath("work")));
    StateArray array;
    array.initialState = 3;
    array.states.resize(4);
    const StateArrayFileStatus saved = saveStateArrayFile(array, "relative.yaml");
    StateArrayFileStatus status;
    const StateArray loaded = loadStateArrayFile("relative.yaml", &status);
    // The working folder belongs to the whole process, so it is put back before the fatal checks.
    // One of them failing earlier would leave later tests in a folder that is about to be deleted.
    QDir::setCurrent(previous);

    ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("work/relative.yaml")));
    ASSERT_TRUE(status.ok()) << status.error.toStdString();
    expectSameArray(loaded, array);
    // No extension is added.
    StateArray plain;
    ASSERT_TRUE(saveStateArrayFile(plain, path("plain")).ok());
    EXPECT_TRUE(QFile::exists(dir.filePath("plain")));
}

TEST_F(StateArrayFileTest, AFailedSaveIsReportedAndLeavesThePreviousFile)
{
    ASSERT_TRUE(dir.isValid());
    const std::string file = path("kept.yaml");
    StateArray previous;
    previous.states.resize(1);
    ASSERT_TRUE(saveStateArrayFile(previous, file).ok());
    const QByteArray before = contents(QString::fromStdString(file));

    StateArray next;
    next.states.resize(5);
    {
        // As on a full disk: the new text does not fit.
        tavu_test::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok);
        const StateArrayFileStatus status = saveStateArrayFile(next, file);
        EXPECT_EQ(status.outcome, StateArrayFileStatus::Failed);
        EXPECT_NE(status.error.toStdString().find(
                      "Cannot save state-array file \"" + file + "\": File too large"),
            std::string::npos)
            << status.error.toStdString();
    }
    // The old bytes must survive a write that failed part way, so the save cannot truncate the
    // target before the new text is complete.
    EXPECT_EQ(contents(QString::fromStdString(file)), before);

    // A trigger type without a name would not read back: nothing is written.
    next.states[2].triggerType = 5;
    const StateArrayFileStatus refused = saveStateArrayFile(next, file);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error.contains("would not read back")) << refused.error.toStdString();
    EXPECT_EQ(contents(QString::fromStdString(file)), before);

    const StateArrayFileStatus nowhere = saveStateArrayFile(next, path("nowhere/kept.yaml"));
    EXPECT_FALSE(nowhere.ok());
    EXPECT_FALSE(QFile::exists(dir.filePath("nowhere")));
}

} // namespace
