#ifndef TAVU_PROTOCOL_STATEARRAY_H
#define TAVU_PROTOCOL_STATEARRAY_H

// A state array: a small state machine that the amplifier runs by itself.
// Each state applies a voltage and may leave after a time-out or when the
// current (or the conductance, turned into a current at the state's
// voltage) leaves a window. States are numbered by their position in the
// array; nothing renumbers the target indexes when states are inserted or
// removed.
//
// The records convert to and from YAML with yaml-cpp's `as` and assignment.
// Reading is strict: the root is a map of exactly 3 entries and each state a
// map of exactly 10, looked up by key (so in any order); a missing key, a
// value of the wrong kind or an unknown trigger-type name throws a
// YAML::TypedBadConversion (or YAML::InvalidNode for a missing key) with the
// node's position in `mark` and a readable description in `msg`. Writing
// puts the keys in the order of the record's fields, numbers in 17
// significant digits (".nan", ".inf" and "-.inf" for the special values) and
// the trigger type as its name; no text depends on the process locale.

#include <QStringList>

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

namespace YAML {

// One state; default-constructed, every field is zero or false: a current
// trigger with both limits 0, at 0 V, nothing armed.
struct State {
    // The time-out transition is armed.
    bool activeTimeout = false;
    // Time-out duration in seconds.
    double timeout = 0.0;
    // The state entered when the time-out expires.
    int timeoutState = 0;
    // The trigger transition is armed.
    bool activeTrigger = false;
    // Passed to the device unchanged.
    bool delta = false;
    // Trigger window, in pA for a current trigger, in pS for a conductance
    // trigger.
    double minTrigLevel = 0.0;
    double maxTrigLevel = 0.0;
    // The state entered when the trigger fires.
    int triggerState = 0;
    // Index into triggerTypeNames: 0 current, 1 conductance.
    int triggerType = 0;
    // Voltage applied while in this state, in volts.
    double voltage = 0.0;
};

struct StateArray {
    // The state the machine starts in.
    int initialState = 0;
    // Reaction time of the state machine, in microseconds.
    double reactionTimeUs = 0.0;
    std::vector<State> states;
};

template <> struct convert<State> {
    static Node encode(const State& rhs);
    // False when the node is not a map of exactly 10 entries.
    static bool decode(const Node& node, State& rhs);
};

template <> struct convert<StateArray> {
    static Node encode(const StateArray& rhs);
    // False when the node is not a map of exactly 3 entries.
    static bool decode(const Node& node, StateArray& rhs);
};

} // namespace YAML

// The trigger types by index: "Current(pA)", "Conductance(pS)".
extern const std::vector<std::string> triggerTypeNames;

// The names of triggerTypeNames, in table order.
QStringList triggerTypeNameList();

// The index of the first entry of triggerTypeNames equal to name (exact
// comparison); the size of the table when none is.
int triggerTypeIndex(const std::string& name);

#endif
