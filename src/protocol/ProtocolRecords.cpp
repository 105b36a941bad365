/*
 * Holds the name tables of the enumerated fields, compares records field by field, and shifts
 * cursor indexes from a base of 1 to a base of 0. Each comparison sends a collector through the
 * record's own visit(), and lists of phases, controls, cursors or analyses lead back to the
 * operators here for their elements. The test for the base must run before the shift, because the
 * shift itself can produce indexes below 1.
 */
#include "protocol/ProtocolRecords.h"

#include <limits>
#include <type_traits>

namespace YAML {

// A name's position is the value the records hold, so "Episodic" is 1 and reordering a table
// changes what existing values mean. Files hold the names, so a renamed entry is no longer found
// when an older file is read. The tables are filled during static initialization; initializers in
// other source files must not rely on them.
const std::vector<std::string> operationModeNames = {"Gap Free", "Episodic"};
const std::vector<std::string> cursorLocationTypeNames = {"from start", "to end"};
const std::vector<std::string> cursorRepetitionTypeNames = {"all", "last", "one"};
const std::vector<std::string> cursorSweepTypeNames = {"all", "last", "one"};
const std::vector<std::string> cursorTriggerTypeNames = {"none", "rising", "falling"};
const std::vector<std::string> analysisTypeNames = {"noisereport", "histogram", "spectrum",
    "membranetest", "ivgraph", "resistanceestimation", "apthreshold", "apstatistics"};

namespace {

struct EqualFields {
    bool equal = true;

    template <typename T> void operator()(const char*, const T& a, const T& b)
    {
        // The branch must be chosen at compile time: NamedIndex has no operator==, and a plain
        // field has no index member.
        if constexpr (IsNamedIndex<T>::value) {
            equal = equal && a.index == b.index;
        } else {
            // Lists compare sizes, then elements. Variants compare the kind first, so a RepSeq and
            // a RepSeqWithSteps with the same fields differ. NaN equals nothing, so a record
            // holding one is unequal even to its own copy.
            equal = equal && a == b;
        }
    }
};

template <typename R> bool equalRecords(const R& a, const R& b)
{
    // visit() takes the visitor by non-const reference, so the collector has to be a named object;
    // its answer is read once all fields have passed.
    EqualFields eq;
    R::visit(eq, a, b);
    return eq.equal;
}

// Calls fn on every cursor of both lists; Root is Protocols or const
// Protocols.
template <typename Root, typename Fn> void forEachCursor(Root& protocols, Fn fn)
{
    for (auto& protocol : protocols.voltageProtocols) {
        for (auto& cursor : protocol.cursors) {
            fn(cursor);
        }
    }
    for (auto& protocol : protocols.currentProtocols) {
        for (auto& cursor : protocol.cursors) {
            fn(cursor);
        }
    }
}

} // namespace

bool cursorIndexesCountedFromOne(const Protocols& protocols)
{
    // Without cursors the answer stays true, and the shift then has nothing to change. A single
    // cursor with indexes 1, 0 and 1 makes it false for the whole file.
    bool fromOne = true;
    forEachCursor(protocols, [&fromOne](const Cursor& cursor) {
        if (cursor.repetitionIdx < 1 || cursor.sweepIdx < 1 || cursor.triggerIdx < 1) {
            fromOne = false;
        }
    });
    return fromOne;
}

// Must run once only: indexes 3, 1 and 2 become 2, 0 and 1, but a second call would turn them into
// 1, -1 and 0.
void countCursorIndexesFromZero(Protocols& protocols)
{
    // The lowest int has no predecessor; it stays (and means no repetition
    // or sweep either way).
    const auto lessOne = [](int& index) {
        if (index > std::numeric_limits<int>::min()) {
            --index;
        }
    };
    forEachCursor(protocols, [&lessOne](Cursor& cursor) {
        lessOne(cursor.repetitionIdx);
        lessOne(cursor.sweepIdx);
        lessOne(cursor.triggerIdx);
    });
}

bool operator==(const VHold& a, const VHold& b)
{
    return equalRecords(a, b);
}
bool operator==(const VConst& a, const VConst& b)
{
    return equalRecords(a, b);
}
bool operator==(const VStepTStep& a, const VStepTStep& b)
{
    return equalRecords(a, b);
}
bool operator==(const VRest& a, const VRest& b)
{
    return equalRecords(a, b);
}
bool operator==(const VRamp& a, const VRamp& b)
{
    return equalRecords(a, b);
}
bool operator==(const VSin& a, const VSin& b)
{
    return equalRecords(a, b);
}
bool operator==(const IHold& a, const IHold& b)
{
    return equalRecords(a, b);
}
bool operator==(const IConst& a, const IConst& b)
{
    return equalRecords(a, b);
}
bool operator==(const IStepTStep& a, const IStepTStep& b)
{
    return equalRecords(a, b);
}
bool operator==(const IRest& a, const IRest& b)
{
    return equalRecords(a, b);
}
bool operator==(const IRamp& a, const IRamp& b)
{
    return equalRecords(a, b);
}
bool operator==(const ISin& a, const ISin& b)
{
    return equalRecords(a, b);
}
// visit() is inherited from the shared loop fields; the wrapper key is not a visited field and
// takes no part.
bool operator==(const RepSeq& a, const RepSeq& b)
{
    return equalRecords(a, b);
}
bool operator==(const RepSeqWithSteps& a, const RepSeqWithSteps& b)
{
    return equalRecords(a, b);
}
bool operator==(const InfRepSeq& a, const InfRepSeq& b)
{
    return equalRecords(a, b);
}
bool operator==(const RepSeqScaled& a, const RepSeqScaled& b)
{
    return equalRecords(a, b);
}
bool operator==(const VoltageCtrl& a, const VoltageCtrl& b)
{
    return equalRecords(a, b);
}
bool operator==(const CurrentCtrl& a, const CurrentCtrl& b)
{
    return equalRecords(a, b);
}
bool operator==(const TimeCtrl& a, const TimeCtrl& b)
{
    return equalRecords(a, b);
}
bool operator==(const FrequencyCtrl& a, const FrequencyCtrl& b)
{
    return equalRecords(a, b);
}
bool operator==(const NaturalNumCtrl& a, const NaturalNumCtrl& b)
{
    return equalRecords(a, b);
}
bool operator==(const Cursor& a, const Cursor& b)
{
    return equalRecords(a, b);
}
bool operator==(const Analysis& a, const Analysis& b)
{
    return equalRecords(a, b);
}
// Reaches the phases through the variant's comparison, so a new phase kind needs its own
// operator== before this compiles.
bool operator==(const VoltageProtocol& a, const VoltageProtocol& b)
{
    return equalRecords(a, b);
}
bool operator==(const CurrentProtocol& a, const CurrentProtocol& b)
{
    return equalRecords(a, b);
}
// Order counts: the same protocols listed in another order are unequal.
bool operator==(const Protocols& a, const Protocols& b)
{
    return equalRecords(a, b);
}

} // namespace YAML
