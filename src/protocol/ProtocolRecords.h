#ifndef TAVU_PROTOCOL_PROTOCOLRECORDS_H
#define TAVU_PROTOCOL_PROTOCOLRECORDS_H

// The in-memory protocol records: plain value types shared by the protocol
// lists, the editor, the protocol manager and the analyses, and stored in the
// protocol files (see ProtocolYaml.h for their YAML form).
//
// They live in namespace YAML next to the yaml-cpp converters that read and
// write them. Every record lists its fields once, in file order, through a
// static visit(): visit(v, a) calls v(key, a.field) for each field, and
// visit(v, a, b) calls v(key, a.field, b.field), which the codec and the
// comparisons share so that keys, order and fields never drift apart.

#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace YAML {

// Name tables of the enumerated fields, in index order. A name that is not in
// its table reads as the table's size.
extern const std::vector<std::string> operationModeNames;
extern const std::vector<std::string> cursorLocationTypeNames;
extern const std::vector<std::string> cursorRepetitionTypeNames;
extern const std::vector<std::string> cursorSweepTypeNames;
extern const std::vector<std::string> cursorTriggerTypeNames;
extern const std::vector<std::string> analysisTypeNames;

// An enumerated field (stored as an index) together with the table that
// names its values in the file.
template <typename Index> struct NamedIndex {
    Index& index;
    const std::vector<std::string>& names;
};

template <typename Index>
NamedIndex<Index> named(Index& index, const std::vector<std::string>& names)
{
    return NamedIndex<Index>{index, names};
}

// Whether a visited field is an enumerated one.
template <typename T> struct IsNamedIndex : std::false_type { };

template <typename I> struct IsNamedIndex<NamedIndex<I>> : std::true_type { };

// ---------------------------------------------------------------------------
// Phase records: stimulus items and loop items.

struct VHold {
    static constexpr const char* key = "vhold";
    double t0 = 0.0;
    std::string t0ctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("t0", r.t0...);
        v("t0ctrl", r.t0ctrl...);
        v("visible", r.visible...);
    }
};

struct VConst {
    static constexpr const char* key = "vconst";
    double v0 = 0.0;
    std::string v0ctrl;
    double t0 = 0.0;
    std::string t0ctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("v0", r.v0...);
        v("v0ctrl", r.v0ctrl...);
        v("t0", r.t0...);
        v("t0ctrl", r.t0ctrl...);
        v("visible", r.visible...);
    }
};

struct VStepTStep {
    static constexpr const char* key = "vsteptstep";
    double v0 = 0.0;
    std::string v0ctrl;
    double vstep = 0.0;
    std::string vstepctrl;
    double t0 = 0.0;
    std::string t0ctrl;
    double tstep = 0.0;
    std::string tstepctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("v0", r.v0...);
        v("v0ctrl", r.v0ctrl...);
        v("vstep", r.vstep...);
        v("vstepctrl", r.vstepctrl...);
        v("t0", r.t0...);
        v("t0ctrl", r.t0ctrl...);
        v("tstep", r.tstep...);
        v("tstepctrl", r.tstepctrl...);
        v("visible", r.visible...);
    }
};

struct VRest {
    static constexpr const char* key = "vrest";
    double v0 = 0.0;
    std::string v0ctrl;
    double t0 = 0.0;
    std::string t0ctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("v0", r.v0...);
        v("v0ctrl", r.v0ctrl...);
        v("t0", r.t0...);
        v("t0ctrl", r.t0ctrl...);
        v("visible", r.visible...);
    }
};

struct VRamp {
    static constexpr const char* key = "vramp";
    double v0 = 0.0;
    std::string v0ctrl;
    double vfinal = 0.0;
    std::string vfinalctrl;
    double t0 = 0.0;
    std::string t0ctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("v0", r.v0...);
        v("v0ctrl", r.v0ctrl...);
        v("vfinal", r.vfinal...);
        v("vfinalctrl", r.vfinalctrl...);
        v("t0", r.t0...);
        v("t0ctrl", r.t0ctrl...);
        v("visible", r.visible...);
    }
};

struct VSin {
    static constexpr const char* key = "vsin";
    double v0 = 0.0;
    std::string v0ctrl;
    double vamp = 0.0;
    std::string vampctrl;
    double freq = 0.0;
    std::string freqctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("v0", r.v0...);
        v("v0ctrl", r.v0ctrl...);
        v("vamp", r.vamp...);
        v("vampctrl", r.vampctrl...);
        v("freq", r.freq...);
        v("freqctrl", r.freqctrl...);
        v("visible", r.visible...);
    }
};

struct IHold {
    static constexpr const char* key = "ihold";
    double t0 = 0.0;
    std::string t0ctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("t0", r.t0...);
        v("t0ctrl", r.t0ctrl...);
        v("visible", r.visible...);
    }
};

struct IConst {
    static constexpr const char* key = "iconst";
    double i0 = 0.0;
    std::string i0ctrl;
    double t0 = 0.0;
    std::string t0ctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("i0", r.i0...);
        v("i0ctrl", r.i0ctrl...);
        v("t0", r.t0...);
        v("t0ctrl", r.t0ctrl...);
        v("visible", r.visible...);
    }
};

struct IStepTStep {
    static constexpr const char* key = "isteptstep";
    double i0 = 0.0;
    std::string i0ctrl;
    double istep = 0.0;
    std::string istepctrl;
    double t0 = 0.0;
    std::string t0ctrl;
    double tstep = 0.0;
    std::string tstepctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("i0", r.i0...);
        v("i0ctrl", r.i0ctrl...);
        v("istep", r.istep...);
        v("istepctrl", r.istepctrl...);
        v("t0", r.t0...);
        v("t0ctrl", r.t0ctrl...);
        v("tstep", r.tstep...);
        v("tstepctrl", r.tstepctrl...);
        v("visible", r.visible...);
    }
};

struct IRest {
    static constexpr const char* key = "irest";
    double i0 = 0.0;
    std::string i0ctrl;
    double t0 = 0.0;
    std::string t0ctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("i0", r.i0...);
        v("i0ctrl", r.i0ctrl...);
        v("t0", r.t0...);
        v("t0ctrl", r.t0ctrl...);
        v("visible", r.visible...);
    }
};

struct IRamp {
    static constexpr const char* key = "iramp";
    double i0 = 0.0;
    std::string i0ctrl;
    double ifinal = 0.0;
    std::string ifinalctrl;
    double t0 = 0.0;
    std::string t0ctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("i0", r.i0...);
        v("i0ctrl", r.i0ctrl...);
        v("ifinal", r.ifinal...);
        v("ifinalctrl", r.ifinalctrl...);
        v("t0", r.t0...);
        v("t0ctrl", r.t0ctrl...);
        v("visible", r.visible...);
    }
};

struct ISin {
    static constexpr const char* key = "isin";
    double i0 = 0.0;
    std::string i0ctrl;
    double iamp = 0.0;
    std::string iampctrl;
    double freq = 0.0;
    std::string freqctrl;
    bool visible = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("i0", r.i0...);
        v("i0ctrl", r.i0ctrl...);
        v("iamp", r.iamp...);
        v("iampctrl", r.iampctrl...);
        v("freq", r.freq...);
        v("freqctrl", r.freqctrl...);
        v("visible", r.visible...);
    }
};

// Fields of the repeat and repeat-with-steps loops.
struct RepSeqFields {
    int repnum = 0;
    std::string repnumctrl;
    int itemnum = 0;
    std::string itemnumctrl;
    double reststimulus = 0.0;
    std::string reststimulusctrl;
    double resttime = 0.0;
    std::string resttimectrl;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("repnum", r.repnum...);
        v("repnumctrl", r.repnumctrl...);
        v("itemnum", r.itemnum...);
        v("itemnumctrl", r.itemnumctrl...);
        v("reststimulus", r.reststimulus...);
        v("reststimulusctrl", r.reststimulusctrl...);
        v("resttime", r.resttime...);
        v("resttimectrl", r.resttimectrl...);
    }
};

struct RepSeq : RepSeqFields {
    static constexpr const char* key = "repseq";
};

struct RepSeqWithSteps : RepSeqFields {
    static constexpr const char* key = "repseqwithsteps";
};

struct InfRepSeq {
    static constexpr const char* key = "infrepseq";
    int itemnum = 0;
    std::string itemnumctrl;
    double reststimulus = 0.0;
    std::string reststimulusctrl;
    double resttime = 0.0;
    std::string resttimectrl;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("itemnum", r.itemnum...);
        v("itemnumctrl", r.itemnumctrl...);
        v("reststimulus", r.reststimulus...);
        v("reststimulusctrl", r.reststimulusctrl...);
        v("resttime", r.resttime...);
        v("resttimectrl", r.resttimectrl...);
    }
};

// P/N loop; serves both modalities ("vholdleak" also in current protocols).
struct RepSeqScaled {
    static constexpr const char* key = "repseqscaled";
    double vholdleak = 0.0;
    std::string vholdleakctrl;
    int scalefactor = 0;
    std::string scalefactorctrl;
    int repnum = 0;
    std::string repnumctrl;
    int itemnum = 0;
    std::string itemnumctrl;
    double reststimulus = 0.0;
    std::string reststimulusctrl;
    double resttime = 0.0;
    std::string resttimectrl;
    bool preceding = false;
    bool reversed = false;
    bool alternating = false;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("vholdleak", r.vholdleak...);
        v("vholdleakctrl", r.vholdleakctrl...);
        v("scalefactor", r.scalefactor...);
        v("scalefactorctrl", r.scalefactorctrl...);
        v("repnum", r.repnum...);
        v("repnumctrl", r.repnumctrl...);
        v("itemnum", r.itemnum...);
        v("itemnumctrl", r.itemnumctrl...);
        v("reststimulus", r.reststimulus...);
        v("reststimulusctrl", r.reststimulusctrl...);
        v("resttime", r.resttime...);
        v("resttimectrl", r.resttimectrl...);
        v("preceding", r.preceding...);
        v("reversed", r.reversed...);
        v("alternating", r.alternating...);
    }
};

// One phase; the alternative's index is its kind (0 "vhold" .. 15
// "repseqscaled"). Default: a hold of duration 0, invisible, unbound.
using Phase = std::variant<VHold, VConst, VStepTStep, VRest, VRamp, VSin, IHold, IConst, IStepTStep,
    IRest, IRamp, ISin, RepSeq, RepSeqWithSteps, InfRepSeq, RepSeqScaled>;

// ---------------------------------------------------------------------------
// Protocol-wide controls.

template <typename Value> struct CtrlFields {
    std::string name;
    Value value = Value();

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("name", r.name...);
        v("value", r.value...);
    }
};

struct VoltageCtrl : CtrlFields<double> {
    static constexpr const char* key = "voltagectrl";
};

struct CurrentCtrl : CtrlFields<double> {
    static constexpr const char* key = "currentctrl";
};

struct TimeCtrl : CtrlFields<double> {
    static constexpr const char* key = "timectrl";
};

struct FrequencyCtrl : CtrlFields<double> {
    static constexpr const char* key = "frequencyctrl";
};

struct NaturalNumCtrl : CtrlFields<int> {
    static constexpr const char* key = "naturalnumctrl";
};

// One control; default: a voltage control with an empty name and value 0.
using Control = std::variant<VoltageCtrl, CurrentCtrl, TimeCtrl, FrequencyCtrl, NaturalNumCtrl>;

// ---------------------------------------------------------------------------
// Time cursors and analyses (plain maps in the file, no wrapper key).

// The three indexes (repetition, sweep, digital trigger output) are counted
// from 0.
struct Cursor {
    static constexpr const char* key = "cursor";
    double xValue = 0.0; // position on the protocol plot, ms
    int itemIdx = 0;
    int locationType = 0; // cursorLocationTypeNames
    double locationDelay = 0.0;
    int repetitionType = 0; // cursorRepetitionTypeNames
    int repetitionIdx = 0;
    int sweepType = 0; // cursorSweepTypeNames
    int sweepIdx = 0;
    int triggerType = 0; // cursorTriggerTypeNames
    int triggerIdx = 0;

    // Number of entries of a cursor map.
    static constexpr std::size_t entries = 10;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("xvalue", r.xValue...);
        v("itemidx", r.itemIdx...);
        v("locationtype", named(r.locationType, cursorLocationTypeNames)...);
        v("locationdelay", r.locationDelay...);
        v("repetitiontype", named(r.repetitionType, cursorRepetitionTypeNames)...);
        v("repetitionidx", r.repetitionIdx...);
        v("sweeptype", named(r.sweepType, cursorSweepTypeNames)...);
        v("sweepidx", r.sweepIdx...);
        v("triggertype", named(r.triggerType, cursorTriggerTypeNames)...);
        v("triggeridx", r.triggerIdx...);
    }
};

struct Analysis {
    static constexpr const char* key = "analysis";
    int type = 0; // analysisTypeNames
    std::vector<int> timePoints; // cursor numbers, 0 for none

    static constexpr std::size_t entries = 2;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("type", named(r.type, analysisTypeNames)...);
        v("timepoints", r.timePoints...);
    }
};

// ---------------------------------------------------------------------------
// Protocols.

// The fields of a protocol; the voltage and current records differ only in
// their wrapper key and the keys of the holding value.
struct ProtocolFields {
    std::string name;
    int shortcutIndex = -1; // 0 to 9, -1 for none
    int operationMode = 0; // operationModeNames: 0 gap free, 1 episodic
    double holding = 0.0;
    bool holdingReferenced = false;
    int sweeps = 0;
    std::string currentRange; // "None": leave the device's setting
    std::string voltageRange;
    std::string samplingRate;
    std::vector<Phase> phases;
    std::vector<Control> controls;
    std::vector<Cursor> cursors;
    std::vector<Analysis> analysis;

    template <typename Keys, typename V, typename... R> static void visitWith(V& v, R&... r)
    {
        v("name", r.name...);
        v("shortcutindex", r.shortcutIndex...);
        v("operationmode", named(r.operationMode, operationModeNames)...);
        v(Keys::holdingKey, r.holding...);
        v(Keys::holdingRefKey, r.holdingReferenced...);
        v("sweeps", r.sweeps...);
        v("currentrange", r.currentRange...);
        v("voltagerange", r.voltageRange...);
        v("samplingrate", r.samplingRate...);
        v("phases", r.phases...);
        v("controls", r.controls...);
        v("cursors", r.cursors...);
        v("analysis", r.analysis...);
    }
};

struct VoltageProtocol : ProtocolFields {
    static constexpr const char* key = "voltageprotocol";
    static constexpr const char* holdingKey = "vhold";
    static constexpr const char* holdingRefKey = "vholdref";

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        visitWith<VoltageProtocol>(v, r...);
    }
};

struct CurrentProtocol : ProtocolFields {
    static constexpr const char* key = "currentprotocol";
    static constexpr const char* holdingKey = "ihold";
    static constexpr const char* holdingRefKey = "iholdref";

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        visitWith<CurrentProtocol>(v, r...);
    }
};

// The root record of a protocols file.
//
// Files written by earlier builds of the program count the cursors' three
// indexes from 1. A file written now says that it counts them from 0 with
// the key cursorIndexBaseKey (value 0) in the map under "protocols", after
// the two lists; readers that do not know the key pass over it. A file
// without the key counts from 1, unless one of its cursors holds an index
// below 1, which no earlier build wrote: the file then counts from 0. The
// records always hold the indexes counted from 0.
struct Protocols {
    static constexpr const char* key = "protocols";
    static constexpr const char* cursorIndexBaseKey = "cursorindexbase";
    std::vector<VoltageProtocol> voltageProtocols;
    std::vector<CurrentProtocol> currentProtocols;

    template <typename V, typename... R> static void visit(V& v, R&... r)
    {
        v("voltageprotocols", r.voltageProtocols...);
        v("currentprotocols", r.currentProtocols...);
    }
};

// Whether a file without cursorIndexBaseKey that decoded to protocols counts
// its cursors' indexes from 1: no cursor holds an index below 1.
bool cursorIndexesCountedFromOne(const Protocols& protocols);
// Every cursor's three indexes less 1: the indexes of a file that counts
// them from 1, counted from 0.
void countCursorIndexesFromZero(Protocols& protocols);

// Field-by-field equality (doubles compare with ==).
bool operator==(const VHold& a, const VHold& b);
bool operator==(const VConst& a, const VConst& b);
bool operator==(const VStepTStep& a, const VStepTStep& b);
bool operator==(const VRest& a, const VRest& b);
bool operator==(const VRamp& a, const VRamp& b);
bool operator==(const VSin& a, const VSin& b);
bool operator==(const IHold& a, const IHold& b);
bool operator==(const IConst& a, const IConst& b);
bool operator==(const IStepTStep& a, const IStepTStep& b);
bool operator==(const IRest& a, const IRest& b);
bool operator==(const IRamp& a, const IRamp& b);
bool operator==(const ISin& a, const ISin& b);
bool operator==(const RepSeq& a, const RepSeq& b);
bool operator==(const RepSeqWithSteps& a, const RepSeqWithSteps& b);
bool operator==(const InfRepSeq& a, const InfRepSeq& b);
bool operator==(const RepSeqScaled& a, const RepSeqScaled& b);
bool operator==(const VoltageCtrl& a, const VoltageCtrl& b);
bool operator==(const CurrentCtrl& a, const CurrentCtrl& b);
bool operator==(const TimeCtrl& a, const TimeCtrl& b);
bool operator==(const FrequencyCtrl& a, const FrequencyCtrl& b);
bool operator==(const NaturalNumCtrl& a, const NaturalNumCtrl& b);
bool operator==(const Cursor& a, const Cursor& b);
bool operator==(const Analysis& a, const Analysis& b);
bool operator==(const VoltageProtocol& a, const VoltageProtocol& b);
bool operator==(const CurrentProtocol& a, const CurrentProtocol& b);
bool operator==(const Protocols& a, const Protocols& b);

} // namespace YAML

#endif
