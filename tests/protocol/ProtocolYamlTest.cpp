/*
 * Checks that protocol records survive the way to YAML text and back, that the text has the
 * expected layout, and that bad documents are refused with a usable message. Sample builders fill
 * the kinds of phases and controls; roundTrip sends records through ProtocolFile::format and
 * ProtocolFile::parse, and the layout and reader tests look at the nodes in between. The malformed
 * cases are texts, many of them made by changing one field of a valid protocol, run through one
 * parameterized test that also checks that the target was left alone.
 */
#include "protocol/ProtocolYaml.h"
#include "protocol/ProtocolFile.h"

#include "support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace YAML;

// Every alternative of the phase variant with distinct, non-default values.
std::vector<Phase> everyPhase()
{
    // The order is that of the variant's alternatives, which the round trip test relies on when it
    // compares index() with the position. A new kind has to be added here at its own index, and
    // the expected count of 16 raised. Differing numbers and texts within a record make a swap of
    // two such fields show up as an inequality.
    return {
        VHold{12.5, "time ctrl0", true},
        VConst{-30.0, "- voltage ctrl1", 40.0, "<No controls>", true},
        VStepTStep{-70.0, "voltage ctrl0", 10.0, "- voltage ctrl0", 100.0, "time ctrl0", 5.0,
            "time ctrl1", true},
        VRest{-80.0, "a", 200.0, "b", false},
        VRamp{-90.0, "c", 40.0, "d", 300.0, "e", true},
        VSin{-60.0, "f", 20.0, "g", 50.0, "frequency ctrl0", true},
        IHold{7.0, "h", true},
        IConst{0.5, "i", 8.0, "j", true},
        IStepTStep{1.0, "k", 0.25, "l", 10.0, "m", -2.0, "n", true},
        IRest{-0.5, "o", 9.0, "p", false},
        IRamp{-1.0, "q", 1.0, "r", 11.0, "s", true},
        ISin{0.1, "t", 0.2, "u", 1000.0, "v", true},
        RepSeq{{3, "num ctrl0", 2, "num ctrl1", -70.0, "w", 15.0, "x"}},
        RepSeqWithSteps{{4, "y", 1, "z", -60.0, "aa", 0.0, "bb"}},
        InfRepSeq{2, "cc", -50.0, "dd", 25.0, "ee"},
        RepSeqScaled{
            -120.0, "ff", 4, "gg", 5, "hh", 3, "ii", -70.0, "jj", 12.0, "kk", true, false, true},
    };
}

std::vector<Control> everyControl()
{
    // The controls stand in the order of their variant indexes, 0 to 4, and the round trip test
    // compares them by position. The last one holds an integer.
    VoltageCtrl v;
    v.name = "voltage ctrl0";
    v.value = -100.0;
    CurrentCtrl c;
    c.name = "current ctrl0";
    c.value = 1.5;
    TimeCtrl t;
    t.name = "time ctrl0";
    t.value = 250.0;
    FrequencyCtrl f;
    f.name = "frequency ctrl0";
    f.value = 10.0;
    NaturalNumCtrl n;
    n.name = "num ctrl0";
    n.value = 7;
    return {v, c, t, f, n};
}

Cursor sampleCursor(int i)
{
    Cursor c;
    c.xValue = 12.75 + i;
    c.itemIdx = 3 + i;
    c.locationType = 1;
    c.locationDelay = 2.5;
    c.repetitionType = 2;
    c.repetitionIdx = 1;
    // The remainder keeps the type within 0 to 2, the indexes that have a name; 3 is what an
    // unknown name reads as.
    c.sweepType = i % 3;
    c.sweepIdx = 4;
    c.triggerType = 2;
    c.triggerIdx = 1;
    return c;
}

template <typename P> P sampleProtocol(const std::string& name)
{
    P p;
    p.name = name;
    p.shortcutIndex = 3;
    p.operationMode = 1;
    p.holding = -70.0;
    p.holdingReferenced = true;
    p.sweeps = 5;
    p.currentRange = "200 pA";
    p.voltageRange = "None";
    p.samplingRate = "5 kHz";
    // Voltage and current protocols share one phase variant, so either kind of protocol gets all
    // 16 phases, including those of the other kind.
    p.phases = everyPhase();
    p.controls = everyControl();
    p.cursors = {sampleCursor(0), sampleCursor(1)};
    // Types 0 to 7 each have a name in the file, while 8 stands for an unknown one. Type 4 gets
    // six time points and the others two, so lists of different length are covered.
    for (int type = 0; type < 8; ++type) {
        Analysis a;
        a.type = type;
        a.timePoints = type == 4 ? std::vector<int>{1, 2, 3, 4, 5, 6} : std::vector<int>{type, 0};
        p.analysis.push_back(a);
    }
    return p;
}

Protocols sampleProtocols()
{
    Protocols all;
    all.voltageProtocols
        = {sampleProtocol<VoltageProtocol>("steps"), sampleProtocol<VoltageProtocol>("ramps")};
    all.currentProtocols = {sampleProtocol<CurrentProtocol>("current steps")};
    // This second record covers an empty phase list and the other operation mode, 0.
    all.voltageProtocols[1].phases.clear();
    all.voltageProtocols[1].operationMode = 0;
    return all;
}

Protocols roundTrip(const Protocols& in)
{
    Protocols out;
    std::string problem;
    const std::string text = ProtocolFile::format(in);
    // This is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value. The caller gets out even after a failure, so tests assert the sizes before
    // they index into it.
    EXPECT_TRUE(ProtocolFile::parse(text, out, &problem)) << problem << "\n" << text;
    return out;
}

std::vector<std::string> keysOf(const Node& map)
{
    std::vector<std::string> keys;
    // The iteration follows the order of the entries in the map, so comparing the result checks
    // the order of the keys and not just which ones there are.
    for (const_iterator it = map.begin(); it != map.end(); ++it) {
        keys.push_back(it->first.Scalar());
    }
    return keys;
}

// ---------------------------------------------------------------------------

TEST(ProtocolYamlRoundTrip, EveryRecordKindReadsBackEqual)
{
    const Protocols in = sampleProtocols();
    const Protocols out = roundTrip(in);
    EXPECT_TRUE(out == in);
    ASSERT_EQ(out.voltageProtocols.size(), 2u);
    ASSERT_EQ(out.voltageProtocols[0].phases.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        // The index shows whether a kind key was read as another alternative, which the comparison
        // of the values alone would not tell.
        EXPECT_EQ(out.voltageProtocols[0].phases[i].index(), i);
        EXPECT_TRUE(out.voltageProtocols[0].phases[i] == in.voltageProtocols[0].phases[i])
            << "phase " << i;
    }
    ASSERT_EQ(out.currentProtocols[0].controls.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out.currentProtocols[0].controls[i].index(), i);
        EXPECT_TRUE(out.currentProtocols[0].controls[i] == in.currentProtocols[0].controls[i])
            << "control " << i;
    }
}

TEST(ProtocolYamlRoundTrip, SingleRecordsConvertThroughNodes)
{
    // Callers may convert any record on its own with the library's API.
    for (const Phase& phase : everyPhase()) {
        // Building the node runs the encoding and as<Phase> the decoding, with no text in between,
        // so a failure here lies in the conversions and not in the writing or parsing of text.
        const Node node(phase);
        EXPECT_TRUE(node.as<Phase>() == phase) << "phase " << phase.index();
    }
    for (const Control& control : everyControl()) {
        const Node node(control);
        EXPECT_TRUE(node.as<Control>() == control);
    }
    const Cursor cursor = sampleCursor(2);
    EXPECT_TRUE(Node(cursor).as<Cursor>() == cursor);
    const VoltageProtocol protocol = sampleProtocol<VoltageProtocol>("p");
    EXPECT_TRUE(Node(protocol).as<VoltageProtocol>() == protocol);
}

TEST(ProtocolYamlRoundTrip, StringsSurviveWhateverTheyContain)
{
    // Unquoted, many of these would be read as something else, such as null, a flag, a number, a
    // list or a comment. The text with a zero byte is built with its length of 8, since the
    // constructor would otherwise stop at that byte. The literal before bom is split off because b
    // is a hex digit and would be taken into the escape.
    const std::vector<std::string> texts = {"", "~", "null", "Null", "NULL", "- x", "a: b", "#c",
        " lead", "trail ", "multi\nline", "tab\there", std::string("nul\0byte", 8), "\x01\x1f",
        "true", "no", "1.5", "-70", ".nan", "[x]", "{a: 1}", "&anchor", "*alias", "!tag", "|", ">",
        "%x", "@x", "`x", "? x", ": x", "-", "---", "...", "x #y", "\r\n", "\"quoted\"", "'single'",
        "\\", "\xc3\xa9\xe6\x97\xa5",
        "\xef\xbb\xbf"
        "bom",
        "\xe2\x80\xa8", "<No controls>"};
    Protocols in;
    for (const std::string& text : texts) {
        VoltageProtocol p;
        // The same text goes into protocol, phase and control fields, so each of these paths has
        // to protect it.
        p.name = text;
        p.currentRange = text;
        p.phases = {VConst{1.0, text, 2.0, text, true}};
        p.controls = {TimeCtrl{{text, 1.0}}};
        in.voltageProtocols.push_back(p);
    }
    const Protocols out = roundTrip(in);
    ASSERT_EQ(out.voltageProtocols.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const VoltageProtocol& p = out.voltageProtocols[i];
        EXPECT_EQ(p.name, texts[i]) << "case " << i;
        EXPECT_EQ(p.currentRange, texts[i]) << "case " << i;
        EXPECT_EQ(std::get<VConst>(p.phases[0]).v0ctrl, texts[i]) << "case " << i;
        EXPECT_EQ(std::get<TimeCtrl>(p.controls[0]).name, texts[i]) << "case " << i;
    }
}

TEST(ProtocolYamlRoundTrip, TextThatIsNotUtf8DoesNotReadBack)
{
    // Written out it would not read back as it was: the reader refuses it,
    // and so saving (which reads the text back first) writes nothing.
    Protocols in;
    VoltageProtocol p;
    p.name = "\xff\xfe not UTF-8";
    in.voltageProtocols = {p};
    Protocols out;
    std::string problem;
    // Formatting does not report the problem; it shows when the text is read. The byte 0xff cannot
    // occur in UTF-8.
    EXPECT_FALSE(ProtocolFile::parse(ProtocolFile::format(in), out, &problem));
    EXPECT_NE(problem.find("\"name\" must be UTF-8 text"), std::string::npos) << problem;
}

TEST(ProtocolYamlRoundTrip, DoublesComeBackBitForBit)
{
    // The list has both zeros, values that need 17 significant digits, and the smallest and
    // largest magnitudes. 9007199254740993 has no double of its own and is stored as
    // 9007199254740992, which is what must come back.
    const std::vector<double> values
        = {0.0, -0.0, 0.1, -70.0, 1.0 / 3.0, 2.0 / 3.0 * 1e-12, 123456789.123456789, 1e-300, 5e-324,
            std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
            std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
            std::numeric_limits<double>::epsilon(), 9007199254740993.0, 0.30000000000000004};
    Protocols in;
    for (double v : values) {
        CurrentProtocol p;
        p.holding = v;
        // The amplitude gets the negated value, so each magnitude is written with both signs; it
        // is negated back before the comparison.
        p.phases = {ISin{v, "", -v, "", v, "", true}};
        p.controls = {FrequencyCtrl{{"f", v}}};
        Cursor c;
        c.xValue = v;
        c.locationDelay = v;
        p.cursors = {c};
        in.currentProtocols.push_back(p);
    }
    const Protocols out = roundTrip(in);
    ASSERT_EQ(out.currentProtocols.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const CurrentProtocol& p = out.currentProtocols[i];
        const ISin& sin = std::get<ISin>(p.phases[0]);
        const double read[]
            = {p.holding, sin.i0, -sin.iamp, sin.freq, std::get<FrequencyCtrl>(p.controls[0]).value,
                p.cursors[0].xValue, p.cursors[0].locationDelay};
        for (double r : read) {
            // Bytes are compared because == takes 0.0 and -0.0 for equal and would miss a lost
            // sign.
            EXPECT_EQ(std::memcmp(&r, &values[i], sizeof(double)), 0)
                << "value " << values[i] << " read " << r;
        }
    }
}

TEST(ProtocolYamlRoundTrip, IntegersKeepTheirFullRange)
{
    Protocols in;
    // A number has to fit an int, and no more is asked of it here: a sweep count of -1 or of the
    // smallest int is taken as it is.
    for (int v : {0, -1, 9, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        VoltageProtocol p;
        p.shortcutIndex = v;
        p.sweeps = v;
        p.phases
            = {RepSeqScaled{0.0, "", v, "", v, "", v, "", 0.0, "", 0.0, "", false, true, false}};
        p.controls = {NaturalNumCtrl{{"n", v}}};
        Analysis a;
        a.timePoints = {v, -v - 1};
        p.analysis = {a};
        in.voltageProtocols.push_back(p);
    }
    EXPECT_TRUE(roundTrip(in) == in);
}

TEST(ProtocolYamlRoundTrip, NumbersIgnoreADecimalCommaLocale)
{
    tavu_test::DecimalCommaLocale locale;
    // Without such a locale the numbers would be written with a point anyway, and a pass would
    // prove nothing.
    if (!locale.available()) {
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    }
    Protocols in;
    VoltageProtocol p;
    p.holding = -70.5;
    p.sweeps = 1234567;
    p.phases = {VStepTStep{0.25, "", 1234.5, "", 100.125, "", 0.5, "", true}};
    in.voltageProtocols = {p};
    const std::string text = ProtocolFile::format(in);
    EXPECT_NE(text.find("-70.5"), std::string::npos) << text;
    // A locale can also group digits, so 1234567 has to appear without separators.
    EXPECT_NE(text.find("1234567"), std::string::npos) << text;
    EXPECT_NE(text.find("1234.5"), std::string::npos) << text;
    // This finds a decimal comma anywhere in the text. It also relies on lists and maps being
    // written without commas between their entries, so a change to YAML's flow style would fail
    // here too.
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    // The text is read while the locale object is still alive, so the parser is tested along with
    // the writer.
    Protocols out;
    std::string problem;
    ASSERT_TRUE(ProtocolFile::parse(text, out, &problem)) << problem;
    EXPECT_TRUE(out == in);
}

// ---------------------------------------------------------------------------
// Document layout.

TEST(ProtocolYamlLayout, KeysAreWrittenInFileOrderAndEmptyListsAsEmptySequences)
{
    Protocols in;
    // A default record has empty lists. They must still be written, since the reader refuses a
    // document in which a key such as currentprotocols is missing.
    in.currentProtocols = {CurrentProtocol{}};
    const Node root = Load(ProtocolFile::format(in));
    EXPECT_EQ(keysOf(root), std::vector<std::string>{"protocols"});
    // The two lists, then how the cursors' indexes are counted.
    EXPECT_EQ(keysOf(root["protocols"]),
        (std::vector<std::string>{"voltageprotocols", "currentprotocols", "cursorindexbase"}));
    EXPECT_TRUE(root["protocols"]["voltageprotocols"].IsSequence());
    EXPECT_EQ(root["protocols"]["voltageprotocols"].size(), 0u);
    const Node protocol = root["protocols"]["currentprotocols"][0]["currentprotocol"];
    // The holding keys carry the letter of the protocol kind: ihold and iholdref here, vhold and
    // vholdref in a voltage protocol.
    EXPECT_EQ(keysOf(protocol),
        (std::vector<std::string>{"name", "shortcutindex", "operationmode", "ihold", "iholdref",
            "sweeps", "currentrange", "voltagerange", "samplingrate", "phases", "controls",
            "cursors", "analysis"}));
    for (const char* list : {"phases", "controls", "cursors", "analysis"}) {
        EXPECT_TRUE(protocol[list].IsSequence()) << list;
        EXPECT_EQ(protocol[list].size(), 0u) << list;
    }
    // The mode is stored by name, and the default index 0 is Gap Free.
    EXPECT_EQ(protocol["operationmode"].Scalar(), "Gap Free");
}

TEST(ProtocolYamlLayout, RecordsAreWrappedUnderTheirKindKey)
{
    // The outer key is chosen by the alternative the variant holds, and the record's own fields
    // sit one level below it.
    const Node scaled(Phase(RepSeqScaled{}));
    EXPECT_EQ(keysOf(scaled), std::vector<std::string>{"repseqscaled"});
    EXPECT_EQ(keysOf(scaled["repseqscaled"]),
        (std::vector<std::string>{"vholdleak", "vholdleakctrl", "scalefactor", "scalefactorctrl",
            "repnum", "repnumctrl", "itemnum", "itemnumctrl", "reststimulus", "reststimulusctrl",
            "resttime", "resttimectrl", "preceding", "reversed", "alternating"}));
    const Node control(Control(NaturalNumCtrl{{"n", 3}}));
    EXPECT_EQ(keysOf(control), std::vector<std::string>{"naturalnumctrl"});
    EXPECT_EQ(keysOf(control["naturalnumctrl"]), (std::vector<std::string>{"name", "value"}));
    EXPECT_EQ(control["naturalnumctrl"]["value"].Scalar(), "3");

    Cursor c = sampleCursor(0);
    // A cursor has a single shape, so it is written as a plain map with no kind key around it; the
    // same goes for the analysis below.
    const Node cursor(c);
    EXPECT_EQ(keysOf(cursor),
        (std::vector<std::string>{"xvalue", "itemidx", "locationtype", "locationdelay",
            "repetitiontype", "repetitionidx", "sweeptype", "sweepidx", "triggertype",
            "triggeridx"}));
    // The sample has location type 1, repetition type 2 and trigger type 2. Each field has its own
    // table of names, so the same index 2 gives "one" in one field and "falling" in another.
    EXPECT_EQ(cursor["locationtype"].Scalar(), "to end");
    EXPECT_EQ(cursor["repetitiontype"].Scalar(), "one");
    EXPECT_EQ(cursor["triggertype"].Scalar(), "falling");
    Analysis a;
    a.type = 4;
    const Node analysis(a);
    EXPECT_EQ(keysOf(analysis), (std::vector<std::string>{"type", "timepoints"}));
    EXPECT_EQ(analysis["type"].Scalar(), "ivgraph");
}

// ---------------------------------------------------------------------------
// Reader rules.

const char* const PhaseDocument = R"(
- irest: {i0: -0.5, i0ctrl: "", t0: 9, t0ctrl: "", visible: false}
- vconst: {v0: 1, v0ctrl: a, t0: 2, t0ctrl: b, visible: true}
  iconst: {i0: 3, i0ctrl: c, t0: 4, t0ctrl: d, visible: true}
- unknownkind: {t0: 5}
- {}
)";

TEST(ProtocolYamlReader, PhaseKindIsTheFirstKnownKeyAndUnknownKindsStayDefaultHolds)
{
    // Entry 0 is found under irest, index 9. Entry 1 has both vconst and iconst; vconst, index 1,
    // is taken and iconst is dropped. An unknown kind and an empty map are no error: they give a
    // hold with duration 0 that is not visible.
    const std::vector<Phase> phases = Load(PhaseDocument).as<std::vector<Phase>>();
    ASSERT_EQ(phases.size(), 4u);
    EXPECT_EQ(phases[0].index(), 9u);
    EXPECT_EQ(std::get<IRest>(phases[0]).i0, -0.5);
    EXPECT_EQ(phases[1].index(), 1u);
    EXPECT_EQ(std::get<VConst>(phases[1]).v0ctrl, "a");
    for (int i : {2, 3}) {
        // The index is asserted before std::get, which throws if the variant holds another
        // alternative.
        ASSERT_EQ(phases[i].index(), 0u);
        EXPECT_TRUE(std::get<VHold>(phases[i]) == VHold{});
        // The defaults are spelled out as well, since the comparison with VHold{} would still pass
        // if they changed.
        EXPECT_EQ(std::get<VHold>(phases[i]).t0, 0.0);
        EXPECT_FALSE(std::get<VHold>(phases[i]).visible);
    }
}

TEST(ProtocolYamlReader, ControlWithoutKnownKindIsTheDefaultVoltageControl)
{
    const std::vector<Control> controls
        = Load("[{timectrl: {name: t, value: 5}}, {other: {name: x, value: 1}}]")
              .as<std::vector<Control>>();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].index(), 2u);
    EXPECT_EQ(controls[1].index(), 0u);
    // Nothing of the unknown control is kept: its name x and value 1 are dropped together with its
    // kind.
    EXPECT_TRUE(std::get<VoltageCtrl>(controls[1]) == VoltageCtrl{});
}

TEST(ProtocolYamlReader, EnumeratedNamesMatchExactlyElseReadAsTableSize)
{
    struct Case {
        const char* name;
        int index;
    };
    // There are two operation modes, so a name that matches neither reads as 2, one past the last
    // index, and is not an error. Case matters: episodic is not Episodic. The analysis types below
    // have 8 names, so IVGRAPH reads as 8.
    const Case modes[] = {{"Gap Free", 0}, {"Episodic", 1}, {"episodic", 2}, {"", 2}};
    for (const Case& c : modes) {
        Node node = Node(VoltageProtocol{});
        // Nodes are handles to shared data, so this assignment changes the record inside node and
        // not a copy of it.
        node["voltageprotocol"]["operationmode"] = c.name;
        EXPECT_EQ(node.as<VoltageProtocol>().operationMode, c.index) << c.name;
    }
    const Case types[] = {{"ivgraph", 4}, {"noisereport", 0}, {"apstatistics", 7}, {"IVGRAPH", 8}};
    for (const Case& c : types) {
        const Analysis a
            = Load(std::string("{type: ") + c.name + ", timepoints: []}").as<Analysis>();
        EXPECT_EQ(a.type, c.index) << c.name;
        EXPECT_TRUE(a.timePoints.empty());
    }
}

TEST(ProtocolYamlReader, IndexesOutsideTheTablesAreWrittenSoThatTheyReadBack)
{
    Protocols in;
    VoltageProtocol p;
    // An index without a name has to be written as a text that the reader accepts but does not
    // know, which then reads as the table size. So 7 becomes 2 for the mode, -1 becomes 2 for the
    // location and 1000 becomes 3 for the sweep.
    p.operationMode = 7;
    Cursor c;
    c.locationType = -1;
    c.repetitionType = 3; // the "unknown" value a foreign name reads as
    c.sweepType = 1000;
    c.triggerType = 3;
    p.cursors = {c};
    Analysis a;
    a.type = 8;
    p.analysis = {a};
    in.voltageProtocols = {p};

    const Protocols once = roundTrip(in);
    ASSERT_EQ(once.voltageProtocols.size(), 1u);
    const VoltageProtocol& r = once.voltageProtocols[0];
    EXPECT_EQ(r.operationMode, 2);
    EXPECT_EQ(r.cursors[0].locationType, 2);
    EXPECT_EQ(r.cursors[0].repetitionType, 3);
    EXPECT_EQ(r.cursors[0].sweepType, 3);
    EXPECT_EQ(r.cursors[0].triggerType, 3);
    EXPECT_EQ(r.analysis[0].type, 8);
    // After one trip every unknown index equals its table size, and a further trip changes
    // nothing.
    EXPECT_TRUE(roundTrip(once) == once);
}

TEST(ProtocolYamlReader, UnknownKeysAreIgnored)
{
    Node node = Node(sampleProtocol<CurrentProtocol>("x"));
    // Extra keys are passed over in protocols and phases. Cursors and analyses are stricter and
    // need an exact number of entries, as the table of malformed documents shows.
    node["currentprotocol"]["comment"] = "written by a newer version";
    node["currentprotocol"]["phases"][0]["vhold"]["extra"] = 1;
    EXPECT_TRUE(node.as<CurrentProtocol>() == sampleProtocol<CurrentProtocol>("x"));
}

// ---------------------------------------------------------------------------
// Malformed documents: a clear problem, nothing delivered.

struct BadDocument {
    const char* label;
    std::string text;
    std::string problem; // expected part of the message
};

// GoogleTest finds this function by its name and parameters when it prints a test parameter.
// Without it, the bytes of the struct would be printed instead of the label.
void PrintTo(const BadDocument& d, std::ostream* os)
{
    *os << d.label;
}

std::string protocolWith(const std::string& field, const std::string& value)
{
    // A complete, valid protocol in one flow map. Its values must stay free of commas and closing
    // braces, because the replacement below takes the first of these as the end of a value.
    std::string body
        = "{name: p, shortcutindex: -1, operationmode: Episodic, vhold: -70, vholdref: false, "
          "sweeps: 1, currentrange: None, voltagerange: None, samplingrate: None, phases: [], "
          "controls: [], cursors: [], analysis: []}";
    // The colon and the space keep vhold from matching vholdref.
    const std::string key = field + ": ";
    const std::size_t at = body.find(key);
    if (at != std::string::npos) {
        const std::size_t end = body.find_first_of(",}", at);
        // An empty value stands for a missing field: the whole entry gives way to zz: 0, an
        // unknown key that the reader ignores. Otherwise only the value changes, so "sweeps" with
        // "many" turns sweeps: 1 into sweeps: many.
        body.replace(at, end - at, value.empty() ? std::string("zz: 0") : key + value);
    } else {
        body.insert(body.size() - 1, ", " + key + value);
    }
    return "protocols:\n  voltageprotocols:\n    - voltageprotocol: " + body
        + "\n  currentprotocols: []\n";
}

std::string nested(int depth)
{
    // The brackets are balanced, so the text is well formed and its depth is what the reader has
    // to object to. At the 100000 levels used below, a parser that recurses without a limit could
    // run out of stack.
    return "protocols: " + std::string(depth, '[') + std::string(depth, ']') + "\n";
}

std::string aliasBomb()
{
    std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Each level lists the one before it ten times. a0 has 10 scalars, a1 stands for 100 and a8
    // for 10^9, from a text of a few hundred characters. There is no protocols key, yet the
    // expected message is about aliases, so that check has to come before the one for the
    // document's shape.
    for (int i = 1; i < 9; ++i) {
        text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) {
            text += (j ? ", *a" : "*a") + std::to_string(i - 1);
        }
        text += "]\n";
    }
    return text;
}

class ProtocolYamlMalformed : public ::testing::TestWithParam<BadDocument> { };

TEST_P(ProtocolYamlMalformed, IsRefusedWithItsProblemAndLeavesTheRecordAsItWas)
{
    // Starting from filled records instead of an empty value shows whether a failed parse cleared
    // or half replaced the target.
    Protocols kept = sampleProtocols();
    std::string problem;
    EXPECT_FALSE(ProtocolFile::parse(GetParam().text, kept, &problem));
    // A part of the message is enough, since it can also carry a position.
    EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << "problem: " << problem;
    EXPECT_TRUE(kept == sampleProtocols());
}

// Nine of the ten cursor keys, with triggeridx left out. The two longer texts are made by cutting
// the closing brace and adding an entry. They have to stay below this one, because globals in a
// file are initialized in the order of their definition.
const std::string Cursor9
    = "{xvalue: 1, itemidx: 0, locationtype: from start, locationdelay: 0, repetitiontype: all, "
      "repetitionidx: 0, sweeptype: all, sweepidx: 0, triggertype: none}";
const std::string Cursor10 = Cursor9.substr(0, Cursor9.size() - 1) + ", triggeridx: 0}";
const std::string Cursor11 = Cursor10.substr(0, Cursor10.size() - 1) + ", extra: 0}";

// The rows go from the whole document down to single values. Where "line " is expected, the
// wording is left open and a position is required. Some rows are easy to misread: a name of ~ is a
// null, while the text ~ is written quoted; 1e999 is a number, but too large for a double; and the
// cursor with triggerid has ten entries, so it passes the count and fails on the missing key.
INSTANTIATE_TEST_SUITE_P(Table, ProtocolYamlMalformed,
    ::testing::Values(BadDocument{"empty file", "", "not a protocols document"},
        BadDocument{"only a comment", "# nothing\n", "not a protocols document"},
        BadDocument{"root is a sequence", "- protocols\n", "not a protocols document"},
        BadDocument{"protocols is a scalar", "protocols: 3\n", "not a protocols document"},
        BadDocument{"syntax error", "protocols: {voltageprotocols: [\n", "line "},
        BadDocument{"truncated file", protocolWith("sweeps", "1").substr(0, 90), "line "},
        BadDocument{"binary garbage", std::string("\x00\xff\x01protocols\x00:", 13), "line "},
        BadDocument{"missing current list", "protocols: {voltageprotocols: []}\n",
            "key \"currentprotocols\" is missing"},
        BadDocument{"missing voltage list", "protocols: {currentprotocols: []}\n",
            "key \"voltageprotocols\" is missing"},
        BadDocument{"list is a map", "protocols: {voltageprotocols: {}, currentprotocols: []}\n",
            "\"voltageprotocols\" must be a sequence"},
        BadDocument{"wrong wrapper",
            "protocols: {voltageprotocols: [{currentprotocol: {}}], currentprotocols: []}\n",
            "expected a map with the key \"voltageprotocol\""},
        BadDocument{"missing sweeps", protocolWith("sweeps", ""), "key \"sweeps\" is missing"},
        BadDocument{
            "text for an integer", protocolWith("sweeps", "many"), "\"sweeps\" must be an integer"},
        BadDocument{"fraction for an integer", protocolWith("sweeps", "1.5"),
            "\"sweeps\" must be an integer"},
        BadDocument{"huge integer", protocolWith("shortcutindex", "99999999999999999999"),
            "\"shortcutindex\" must be an integer"},
        BadDocument{"empty integer", protocolWith("sweeps", "~"), "found an empty value"},
        BadDocument{"NaN", protocolWith("vhold", ".nan"), "\"vhold\" must be a finite number"},
        BadDocument{"bare nan", protocolWith("vhold", "nan"), "\"vhold\" must be a finite number"},
        BadDocument{"infinity", protocolWith("vhold", ".inf"), "\"vhold\" must be a finite number"},
        BadDocument{
            "minus infinity", protocolWith("vhold", "-.inf"), "\"vhold\" must be a finite number"},
        BadDocument{"overflowing double", protocolWith("vhold", "1e999"),
            "\"vhold\" must be a finite number"},
        BadDocument{"sequence for a double", protocolWith("vhold", "[1]"), "found a sequence"},
        BadDocument{"null name", protocolWith("name", "~"), "\"name\" must be a text"},
        BadDocument{"map name", protocolWith("name", "{a: b}"), "found a map"},
        BadDocument{
            "not a flag", protocolWith("vholdref", "maybe"), "\"vholdref\" must be true or false"},
        BadDocument{
            "phases is a scalar", protocolWith("phases", "none"), "\"phases\" must be a sequence"},
        BadDocument{
            "phase is a scalar", protocolWith("phases", "[vhold]"), "a phase must be a map"},
        BadDocument{"phase kind without fields", protocolWith("phases", "[{vconst: 5}]"),
            "expected a map with the key \"vconst\""},
        BadDocument{"phase field missing", protocolWith("phases", "[{vhold: {t0: 1, t0ctrl: x}}]"),
            "key \"visible\" is missing"},
        BadDocument{"phase field of wrong type",
            protocolWith("phases",
                "[{vramp: {v0: 1, v0ctrl: a, vfinal: x, "
                "vfinalctrl: b, t0: 1, t0ctrl: c, visible: "
                "true}}]"),
            "\"vfinal\" must be a finite number"},
        BadDocument{"natural number control with a fraction",
            protocolWith("controls", "[{naturalnumctrl: {name: n, value: 1.5}}]"),
            "\"value\" must be an integer"},
        BadDocument{"cursor of nine entries", protocolWith("cursors", "[" + Cursor9 + "]"),
            "a cursor must be a map of exactly 10 entries"},
        BadDocument{"cursor of eleven entries", protocolWith("cursors", "[" + Cursor11 + "]"),
            "a cursor must be a map of exactly 10 entries"},
        BadDocument{"cursor with a wrong key",
            protocolWith(
                "cursors", "[" + Cursor9.substr(0, Cursor9.size() - 1) + ", triggerid: 0}]"),
            "key \"triggeridx\" is missing"},
        BadDocument{"analysis with a third entry",
            protocolWith("analysis", "[{type: ivgraph, timepoints: [], more: 1}]"),
            "an analysis must be a map of exactly 2 entries"},
        BadDocument{"analysis without time points",
            protocolWith("analysis", "[{type: ivgraph, points: []}]"),
            "key \"timepoints\" is missing"},
        BadDocument{"time point not an integer",
            protocolWith("analysis", "[{type: ivgraph, timepoints: [1, x]}]"),
            "\"timepoints\" must be an integer"},
        BadDocument{"deep nesting", nested(100000), "nested too deeply"},
        BadDocument{"alias bomb", aliasBomb(), "aliases expand the document"}));

TEST(ProtocolYamlMalformedPosition, FailuresAreTheLibrarysConversionAndInvalidNodeErrors)
{
    // Callers that convert with the library's as<> see its exception types.
    EXPECT_THROW(Load(protocolWith("sweeps", "")).as<Protocols>(), InvalidNode);
    // The type in the exception is that of the innermost value that failed, here int and not
    // Protocols. In yaml-cpp a decoder that returns false makes as<T> throw for its own T, so an
    // inner failure has to travel out as an exception to keep its type.
    EXPECT_THROW(Load(protocolWith("sweeps", "x")).as<Protocols>(), TypedBadConversion<int>);
    EXPECT_THROW(Load(protocolWith("vhold", ".nan")).as<Protocols>(), TypedBadConversion<double>);
    // The cursor is refused as a whole for its number of entries, so the type is Cursor and not
    // that of one of its fields.
    EXPECT_THROW(Load(protocolWith("cursors", "[" + Cursor9 + "]")).as<Protocols>(),
        TypedBadConversion<Cursor>);
    EXPECT_THROW(
        Load(protocolWith("phases", "[{vsin: 1}]")).as<Protocols>(), TypedBadConversion<VSin>);
    // The document itself has the wrong shape, a sequence under protocols, so the outermost type
    // is reported.
    EXPECT_THROW(Load("protocols: []").as<Protocols>(), TypedBadConversion<Protocols>);
}

TEST(ProtocolYamlMalformedPosition, ProblemsGiveTheLineAndColumnOfTheBadValue)
{
    Protocols out;
    std::string problem;
    const std::string text = "protocols:\n"
                             "  voltageprotocols: []\n"
                             "  currentprotocols:\n"
                             "    - currentprotocol:\n"
                             "        name: p\n"
                             "        shortcutindex: x\n";
    // The record ends after shortcutindex, yet the message has to be about the bad value and not
    // about one of the keys that are absent after it.
    EXPECT_FALSE(ProtocolFile::parse(text, out, &problem));
    // Searching backwards from position 0 can match only at the start of the message. Lines and
    // columns count from 1: eight spaces and the 15 characters of key, colon and space put x in
    // column 24.
    EXPECT_EQ(problem.rfind("line 6, column 24: \"shortcutindex\" must be an integer", 0), 0u)
        << problem;
}

TEST(ProtocolYamlMalformedPosition, AFewSharedNodesAreStillAccepted)
{
    const std::string text
        = "protocols:\n"
          "  voltageprotocols:\n"
          "    - voltageprotocol: &p {name: a, shortcutindex: -1, operationmode: Episodic,\n"
          "        vhold: 0, vholdref: false, sweeps: 1, currentrange: None, voltagerange: None,\n"
          "        samplingrate: None, phases: &none [], controls: *none, cursors: *none,\n"
          "        analysis: *none}\n"
          "    - voltageprotocol: *p\n"
          "  currentprotocols: *none\n";
    Protocols out;
    std::string problem;
    // Aliases are not refused as such. Here *p repeats one small protocol and *none an empty list,
    // so the document stays small when expanded, unlike the one from aliasBomb.
    ASSERT_TRUE(ProtocolFile::parse(text, out, &problem)) << problem;
    // The aliased protocol counts as a record of its own.
    EXPECT_EQ(out.voltageProtocols.size(), 2u);
    EXPECT_TRUE(out.currentProtocols.empty());
}

} // namespace
