#ifndef TAVU_PROTOCOL_PROTOCOLPHASE_H
#define TAVU_PROTOCOL_PROTOCOLPHASE_H

// One item of a protocol's phase list as the phase expansion reads it: its
// list-item type and the values of its fields. The editor's items and the
// protocol records are turned into these before a protocol is expanded, so
// the expansion needs neither widgets nor records.

namespace protocol_item_type {
// List-item types (palette code + 100) of the items that make segments.
constexpr int VStepTStep = 1102;
constexpr int IStepTStep = 1103;
constexpr int VStep = 1104;
constexpr int IStep = 1105;
constexpr int VTStep = 1106;
constexpr int ITStep = 1107;
constexpr int VConst = 1108;
constexpr int IConst = 1109;
constexpr int VHold = 1110;
constexpr int IHold = 1111;
constexpr int VRest = 1112;
constexpr int IRest = 1113;
constexpr int VRamp = 1114;
constexpr int IRamp = 1115;
constexpr int VSin = 1116;
constexpr int ISin = 1117;
constexpr int VRepSeqScaled = 1119;
constexpr int IRepSeqScaled = 1120;
constexpr int VRepSeq = 1121;
constexpr int IRepSeq = 1122;
constexpr int VRepSeqWithSteps = 1123;
constexpr int IRepSeqWithSteps = 1124;
constexpr int VInfRepSeq = 1125;
constexpr int IInfRepSeq = 1126;
} // namespace protocol_item_type

struct ProtocolPhase {
    int type = 0; // list-item type

    // Stimulus items: the four values (step family: first value, value
    // step, duration in ms, duration step in ms; ramp: initial value, final
    // value, duration; sine: offset, amplitude, frequency in Hz), the
    // "Receive Data" flag and the stimulus-half flag.
    double x0 = 0.0;
    double xStep = 0.0;
    double t0 = 0.0;
    double tStep = 0.0;
    bool receiveData = false;
    bool stimulusHalf = false;

    // Loop items. repetitions is the loop's repetition count: -1 for an
    // infinite repeat, the "Repetitions" value minus 1 for a repeat (with or
    // without steps), the "Repetitions" value for a P/N loop. itemsNum is
    // the number of preceding items the loop acts on; the rest (restValue
    // for restTime ms, none when restTime is 0) is inserted after them.
    int repetitions = 0;
    int itemsNum = 0;
    double restValue = 0.0;
    double restTime = 0.0;
    bool withSteps = false;
    // P/N loops only.
    double leakHolding = 0.0;
    int scaleFactor = 1;
    bool preceding = false;
    bool reversed = false;
    bool alternating = false;
};

#endif
