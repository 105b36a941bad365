/*
 * Turns state arrays into YAML nodes and back, and keeps the table that links trigger-type numbers
 * to their names. Encoding builds every scalar as text through small node helpers. Decoding checks
 * a map's size first, then reads each key through a helper that throws with a description when the
 * key is missing or its value does not fit. A decoder returns false only when the node's shape is
 * wrong, and fills its target only after everything has been read.
 */
#include "protocol/StateArray.h"

#include "pipeline/SafeYaml.h"
#include "pipeline/YamlScalars.h"

#include <cstddef>
#include <utility>

// The position is the number held in State::triggerType and the text is what files contain, so
// reordering changes what existing numbers mean and rewording stops files with the former names
// from loading.
const std::vector<std::string> triggerTypeNames = {"Current(pA)", "Conductance(pS)"};

QStringList triggerTypeNameList()
{
    QStringList names;
    for (const std::string& name : triggerTypeNames) {
        names << QString::fromStdString(name);
    }
    return names;
}

// Linear search that stops at the table's end: "Conductance(pS)" gives 1, while "conductance(pS)"
// differs in case and gives 2, the table size.
int triggerTypeIndex(const std::string& name)
{
    std::size_t index = 0;
    while (index < triggerTypeNames.size() && triggerTypeNames[index] != name) {
        ++index;
    }
    return static_cast<int>(index);
}

namespace YAML {

namespace {

// Must equal the number of keys that encode writes and decode reads. Since decode also requires
// each key, an exact count leaves no room for unknown or repeated ones.
constexpr std::size_t StateEntries = 10;
constexpr std::size_t StateArrayEntries = 3;

// ---- writing

Node numberNode(double value)
{
    return Node(yaml_scalars::seventeenDigitText(value));
}

Node integerNode(int value)
{
    return Node(yaml_scalars::intText(value));
}

Node flagNode(bool value)
{
    return Node(value ? "true" : "false");
}

Node triggerTypeNode(int type)
{
    // A type outside the table has no name: it is written as its number,
    // which no name matches, so such a file does not load again.
    if (type >= 0 && static_cast<std::size_t>(type) < triggerTypeNames.size()) {
        return Node(triggerTypeNames[static_cast<std::size_t>(type)]);
    }
    // With two names in the table, 2 and -1 both end here.
    return integerNode(type);
}

// ---- reading

Node field(const Node& map, const char* key)
{
    // The map is const, so looking up an absent key yields an undefined node instead of adding an
    // entry.
    const Node value = map[key];
    if (!value.IsDefined()) {
        SafeYaml::failMissing(map, key);
    }
    return value;
}

bool readFlag(const Node& map, const char* key)
{
    const Node value = field(map, key);
    bool parsed = false;
    // yaml-cpp's bool converter also takes spellings such as yes and off.
    if (!value.IsScalar() || !convert<bool>::decode(value, parsed)) {
        SafeYaml::failConversion<bool>(value,
            SafeYaml::quoted(key) + " must be true or false, found " + SafeYaml::found(value));
    }
    return parsed;
}

int readInteger(const Node& map, const char* key)
{
    const Node value = field(map, key);
    int parsed = 0;
    if (!value.IsScalar() || !yaml_scalars::parseInt(value.Scalar(), parsed)) {
        SafeYaml::failConversion<int>(value,
            SafeYaml::quoted(key) + " must be an integer from -2147483648 to 2147483647, found "
                + SafeYaml::found(value));
    }
    return parsed;
}

double readNumber(const Node& map, const char* key)
{
    const Node value = field(map, key);
    double parsed = 0.0;
    if (!value.IsScalar() || !yaml_scalars::parseDouble(value.Scalar(), parsed)) {
        SafeYaml::failConversion<double>(
            value, SafeYaml::quoted(key) + " must be a number, found " + SafeYaml::found(value));
    }
    return parsed;
}

int readTriggerType(const Node& map, const char* key)
{
    const Node value = field(map, key);
    // An empty value reads as the text "null", which names no trigger type.
    int index = static_cast<int>(triggerTypeNames.size());
    if (value.IsNull()) {
        index = triggerTypeIndex("null");
    } else if (value.IsScalar()) {
        index = triggerTypeIndex(value.Scalar());
    }
    // A sequence or map matches neither branch above and keeps the starting index, so it is
    // refused here together with unknown names.
    if (static_cast<std::size_t>(index) == triggerTypeNames.size()) {
        std::string names;
        for (const std::string& known : triggerTypeNames) {
            names += (names.empty() ? "" : " or ") + SafeYaml::quoted(known);
        }
        SafeYaml::failConversion<std::string>(value,
            SafeYaml::quoted(key) + " must be " + names + ", found " + SafeYaml::found(value));
    }
    return index;
}

} // namespace

Node convert<State>::encode(const State& rhs)
{
    Node node(NodeType::Map);
    node["activeTimeout"] = flagNode(rhs.activeTimeout);
    node["timeout"] = numberNode(rhs.timeout);
    node["timeoutState"] = integerNode(rhs.timeoutState);
    node["activeTrigger"] = flagNode(rhs.activeTrigger);
    node["delta"] = flagNode(rhs.delta);
    node["minTrigLevel"] = numberNode(rhs.minTrigLevel);
    node["maxTrigLevel"] = numberNode(rhs.maxTrigLevel);
    node["triggerState"] = integerNode(rhs.triggerState);
    node["triggerType"] = triggerTypeNode(rhs.triggerType);
    node["voltage"] = numberNode(rhs.voltage);
    return node;
}

bool convert<State>::decode(const Node& node, State& rhs)
{
    if (!node.IsMap() || node.size() != StateEntries) {
        return false;
    }
    State state;
    state.activeTimeout = readFlag(node, "activeTimeout");
    state.timeout = readNumber(node, "timeout");
    // Both target indexes may be any int here; they are not compared with the number of states,
    // which this converter does not see.
    state.timeoutState = readInteger(node, "timeoutState");
    state.activeTrigger = readFlag(node, "activeTrigger");
    state.delta = readFlag(node, "delta");
    state.minTrigLevel = readNumber(node, "minTrigLevel");
    state.maxTrigLevel = readNumber(node, "maxTrigLevel");
    state.triggerState = readInteger(node, "triggerState");
    state.triggerType = readTriggerType(node, "triggerType");
    state.voltage = readNumber(node, "voltage");
    rhs = state;
    return true;
}

Node convert<StateArray>::encode(const StateArray& rhs)
{
    Node node(NodeType::Map);
    node["initialState"] = integerNode(rhs.initialState);
    node["reactionTimeUs"] = numberNode(rhs.reactionTimeUs);
    // The explicit sequence type keeps an array without states readable: it is written as an empty
    // sequence, which decode accepts.
    Node states(NodeType::Sequence);
    for (const State& state : rhs.states) {
        states.push_back(Node(state));
    }
    node["states"] = states;
    return node;
}

bool convert<StateArray>::decode(const Node& node, StateArray& rhs)
{
    if (!node.IsMap() || node.size() != StateArrayEntries) {
        return false;
    }
    StateArray array;
    array.initialState = readInteger(node, "initialState");
    array.reactionTimeUs = readNumber(node, "reactionTimeUs");
    const Node states = field(node, "states");
    if (!states.IsSequence()) {
        SafeYaml::failConversion<std::vector<State>>(
            states, "\"states\" must be a sequence, found " + SafeYaml::found(states));
    }
    array.states.reserve(states.size());
    std::size_t index = 0;
    for (const_iterator it = states.begin(); it != states.end(); ++it, ++index) {
        const Node element = *it;
        State state;
        // Calling the converter directly, not through as, lets the message name the element.
        // Counting starts at 0 like the state numbers, so a third element with nine keys gives
        // "state 2 must be a map of exactly 10 entries"; a bad field inside a state throws from
        // its own reader instead.
        if (!convert<State>::decode(element, state)) {
            SafeYaml::failConversion<State>(element,
                "state " + std::to_string(index) + " must be a map of exactly "
                    + std::to_string(StateEntries) + " entries");
        }
        array.states.push_back(state);
    }
    rhs = std::move(array);
    return true;
}

} // namespace YAML
