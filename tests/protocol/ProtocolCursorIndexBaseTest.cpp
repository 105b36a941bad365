// How a protocols file counts its cursors' repetition, sweep and trigger
// indexes: from 0 in the files written now, which say so; from 1 in files
// written by earlier builds, which did not, and which are read as counted
// from 0 all the same.
#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolYaml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace YAML;

namespace {

// A document of one voltage and one current protocol with the given
// cursors (repetition, sweep, trigger indexes as written), and the root's
// last line.
std::string document(const std::vector<std::vector<int>>& voltageCursors,
    const std::vector<std::vector<int>>& currentCursors, const std::string& lastLine)
{
    // Writes the cursors as one YAML flow list; no cursors give \"[]\". Each inner vector must
    // hold three numbers, since they are indexed without a check.
    auto cursors = [](const std::vector<std::vector<int>>& indexes) {
        std::string text = "[";
        for (std::size_t k = 0; k < indexes.size(); ++k) {
            text += k == 0 ? "" : ", ";
            text += "{xvalue: 1, itemidx: 0, locationtype: from start, locationdelay: 0, "
                    "repetitiontype: one, repetitionidx: "
                + std::to_string(indexes[k][0])
                + ", sweeptype: one, sweepidx: " + std::to_string(indexes[k][1])
                + ", triggertype: rising, triggeridx: " + std::to_string(indexes[k][2]) + "}";
        }
        return text + "]";
    };
    // Makes one list entry, indented to sit below its list's key. hold names two keys: \"vhold\"
    // gives both vhold and vholdref.
    auto protocol = [](const char* key, const char* hold, const std::string& cursorList) {
        return std::string("    - ") + key + ": {name: p, shortcutindex: -1, operationmode: "
            + "Episodic, " + hold + ": 0, " + hold + "ref: false, sweeps: 3, currentrange: None, "
            + "voltagerange: None, samplingrate: None, phases: [], controls: [], cursors: "
            + cursorList + ", analysis: []}\n";
    };
    // lastLine follows the current protocols, so with an indent of two spaces and a closing
    // newline it becomes a key of the protocols node. An empty string leaves that key out.
    return "protocols:\n  voltageprotocols:\n"
        + protocol("voltageprotocol", "vhold", cursors(voltageCursors)) + "  currentprotocols:\n"
        + protocol("currentprotocol", "ihold", cursors(currentCursors)) + lastLine;
}

// Collects the indexes of all cursors as parsed, voltage protocols first and then current ones.
// The expected lists in the cases below follow the same order.
std::vector<std::vector<int>> indexesOf(const Protocols& protocols)
{
    std::vector<std::vector<int>> indexes;
    auto add = [&indexes](const auto& list) {
        for (const auto& protocol : list) {
            for (const Cursor& c : protocol.cursors) {
                indexes.push_back({c.repetitionIdx, c.sweepIdx, c.triggerIdx});
            }
        }
    };
    add(protocols.voltageProtocols);
    add(protocols.currentProtocols);
    return indexes;
}

TEST(ProtocolCursorIndexBase, AWrittenFileSaysItCountsFromZeroAndReadsBackAsWritten)
{
    Protocols in;
    in.voltageProtocols.resize(1);
    Cursor cursor;
    // The three indexes differ from each other, so a mix-up between the keys would show.
    cursor.repetitionIdx = 2;
    cursor.sweepIdx = 1;
    cursor.triggerIdx = 9;
    in.voltageProtocols[0].cursors = {cursor};
    const std::string text = ProtocolFile::format(in);
    // The text is also loaded as plain YAML, past ProtocolFile::parse. A round trip alone would
    // still succeed if writing added 1 and reading took it off again.
    const Node root = Load(text);
    EXPECT_EQ(root["protocols"]["cursorindexbase"].Scalar(), "0") << text;
    const Node written = root["protocols"]["voltageprotocols"][0]["voltageprotocol"]["cursors"][0];
    EXPECT_EQ(written["repetitionidx"].Scalar(), "2");
    EXPECT_EQ(written["sweepidx"].Scalar(), "1");
    EXPECT_EQ(written["triggeridx"].Scalar(), "9");
    Protocols out;
    std::string problem;
    ASSERT_TRUE(ProtocolFile::parse(text, out, &problem)) << problem;
    EXPECT_TRUE(out == in);
}

TEST(ProtocolCursorIndexBase, EachFileIsReadByHowItCounts)
{
    // A file to build and what it must read as: the cursors of each kind as written, the root's
    // last line, and the expected indexes of both kinds in one list.
    struct Case {
        const char* name;
        std::vector<std::vector<int>> voltage;
        std::vector<std::vector<int>> current;
        std::string lastLine;
        std::vector<std::vector<int>> read;
    };
    // clang-format off
    const Case cases[] = {
        // Earlier builds wrote every index from 1 (the dialog's numbers).
        {"earlier build",            {{1, 1, 1}, {3, 2, 10}}, {{2, 1, 4}}, "",
                                     {{0, 0, 0}, {2, 1, 9}, {1, 0, 3}}},
        // An index of 0 is one no earlier build wrote: counted from 0.
        {"no key, an index of 0",    {{1, 1, 1}, {3, 2, 10}}, {{2, 0, 4}}, "",
                                     {{1, 1, 1}, {3, 2, 10}, {2, 0, 4}}},
        {"counted from 0",           {{1, 1, 1}}, {{2, 3, 4}}, "  cursorindexbase: 0\n",
                                     {{1, 1, 1}, {2, 3, 4}}},
        {"counted from 1",           {{1, 1, 1}}, {{2, 3, 4}}, "  cursorindexbase: 1\n",
                                     {{0, 0, 0}, {1, 2, 3}}},
        {"no cursors",               {}, {}, "", {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Protocols out;
        std::string problem;
        ASSERT_TRUE(ProtocolFile::parse(document(c.voltage, c.current, c.lastLine), out, &problem))
            << problem;
        // Without the key, {3, 2, 10} reads as {2, 1, 9} when no index in the file is 0. A single
        // 0 decides for the whole file: the sweep index in the current protocol's {2, 0, 4} also
        // leaves the voltage protocol's cursors as written. With the key present its value
        // decides, so {1, 1, 1} stays as it is under base 0.
        EXPECT_EQ(indexesOf(out), c.read);
    }
}

TEST(ProtocolCursorIndexBase, AnotherCountIsRefusedNamingTheKey)
{
    // The values are a number on either side of the two allowed ones, a word, and a list that
    // holds an allowed number but is not itself a number.
    for (const char* value : {"2", "-1", "one", "[0]"}) {
        SCOPED_TRACE(value);
        Protocols out;
        std::string problem;
        EXPECT_FALSE(ProtocolFile::parse(
            document({{1, 1, 1}}, {}, std::string("  cursorindexbase: ") + value + "\n"), out,
            &problem));
        // The search includes the quotes, so the message has to name the key in quoted form.
        EXPECT_NE(problem.find("\"cursorindexbase\""), std::string::npos) << problem;
    }
}

} // namespace
