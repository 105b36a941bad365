/*
 * Converts protocol records to YAML nodes and back through yaml-cpp's convert hooks. Records with
 * fields list them in a static visit, which runs either a writer or a reader over them, so one
 * list serves both directions. Nested records pass through their own convert and so come back into
 * the same templates. A wrong outer shape makes decode return false, while a missing or ill-typed
 * field ends in a fail function that does not return. Decoding fills a local object and assigns it
 * to the target last, so a failed read leaves the target as it was.
 */
#include "protocol/ProtocolYaml.h"

#include "pipeline/SafeYaml.h"
#include "pipeline/YamlScalars.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace YAML {

namespace {

// ---------------------------------------------------------------------------
// Scalars, independent of the process locale.

using yaml_scalars::intText;
using yaml_scalars::isValidUtf8;
using yaml_scalars::parseFiniteDouble;
using yaml_scalars::parseInt;

std::string doubleText(double value)
{
    return yaml_scalars::shortestDoubleText(value);
}

// ---------------------------------------------------------------------------
// Failures with a position and a readable description.

std::string quoted(const std::string& text)
{
    return SafeYaml::quoted(text);
}

std::string found(const Node& value)
{
    return SafeYaml::found(value);
}

// T is the type that could not be read. Since this does not return, the readers below go on after
// a check as if it had passed.
template <typename T> [[noreturn]] void failConversion(const Node& node, const std::string& message)
{
    SafeYaml::failConversion<T>(node, message);
}

[[noreturn]] void failMissing(const Node& map, const char* key)
{
    SafeYaml::failMissing(map, key);
}

// Words the message after the shape the decoder expects: a plain map with a fixed entry count, a
// map whose key picks the alternative, or fields under a wrapper key.
template <typename R> std::string malformedRecord()
{
    if constexpr (std::is_same_v<R, Cursor> || std::is_same_v<R, Analysis>) {
        const char* article = std::is_same_v<R, Analysis> ? "an " : "a ";
        return article + std::string(R::key) + " must be a map of exactly "
            + std::to_string(R::entries) + " entries";
    } else if constexpr (std::is_same_v<R, Phase>) {
        return "a phase must be a map";
    } else if constexpr (std::is_same_v<R, Control>) {
        return "a control must be a map";
    } else {
        return std::string("expected a map with the key ") + quoted(R::key)
            + " holding a map of its fields";
    }
}

// ---------------------------------------------------------------------------
// Writing fields.

template <typename T> struct IsVector : std::false_type { };

template <typename T, typename A> struct IsVector<std::vector<T, A>> : std::true_type { };

// The branch is chosen at compile time, so a type needs to support only what its own branch uses.
// Vectors recurse for each element, and a record falls to the last branch, where building the Node
// calls its convert.
template <typename T> Node encodeValue(const T& value)
{
    if constexpr (std::is_same_v<T, double>) {
        return Node(doubleText(value));
    } else if constexpr (std::is_same_v<T, int>) {
        return Node(intText(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return Node(value ? "true" : "false");
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Node(value);
    } else if constexpr (IsNamedIndex<T>::value) {
        // A value outside the table has no name: it is written as its number,
        // which matches no name and so reads back as "unknown" (the table's
        // size) instead of failing.
        const int index = value.index;
        if (index >= 0 && static_cast<std::size_t>(index) < value.names.size()) {
            return Node(value.names[static_cast<std::size_t>(index)]);
        }
        return Node(intText(index));
    } else if constexpr (IsVector<T>::value) {
        Node sequence(NodeType::Sequence);
        for (const auto& element : value) {
            sequence.push_back(encodeValue(element));
        }
        return sequence;
    } else {
        // A record: its own converter.
        return Node(value);
    }
}

// Called by visit with each key and field. It keeps only a reference to the map, which must
// outlive it.
struct FieldWriter {
    Node& map;

    template <typename T> void operator()(const char* key, const T& value)
    {
        map[key] = encodeValue(value);
    }
};

template <typename R> Node encodeFields(const R& record)
{
    Node map(NodeType::Map);
    FieldWriter writer{map};
    R::visit(writer, record);
    return map;
}

// Yields the fields one level down, under the record's key; decodeWrapped expects the same
// nesting.
template <typename R> Node encodeWrapped(const R& record)
{
    Node node(NodeType::Map);
    node[R::key] = encodeFields(record);
    return node;
}

// ---------------------------------------------------------------------------
// Reading fields.

void readValue(const Node& value, const char* key, std::string& field)
{
    // A YAML null is not a scalar, so a key with nothing after it is refused here and not read as
    // an empty text.
    if (!value.IsScalar()) {
        failConversion<std::string>(value, quoted(key) + " must be a text, found " + found(value));
    }
    // Bytes that are not UTF-8 would be written back differently, and the
    // views could not show them: such a file is refused, not changed.
    if (!isValidUtf8(value.Scalar())) {
        failConversion<std::string>(value, quoted(key) + " must be UTF-8 text");
    }
    field = value.Scalar();
}

void readValue(const Node& value, const char* key, bool& field)
{
    bool parsed = false;
    // yaml-cpp's own decoding also takes words such as yes, no, on and off, so more spellings pass
    // than the message names.
    if (!value.IsScalar() || !convert<bool>::decode(value, parsed)) {
        failConversion<bool>(value, quoted(key) + " must be true or false, found " + found(value));
    }
    field = parsed;
}

void readValue(const Node& value, const char* key, int& field)
{
    // The parser gets the field itself and no local copy. The callers pass a local or a field of a
    // record still being built, so a failure here does not touch the final target.
    if (!value.IsScalar() || !parseInt(value.Scalar(), field)) {
        failConversion<int>(value,
            quoted(key) + " must be an integer from -2147483648 to 2147483647, found "
                + found(value));
    }
}

void readValue(const Node& value, const char* key, double& field)
{
    if (!value.IsScalar() || !parseFiniteDouble(value.Scalar(), field)) {
        failConversion<double>(
            value, quoted(key) + " must be a finite number, found " + found(value));
    }
}

// The field comes by value, so its index has to refer back to the record for the assignment to
// last.
template <typename I> void readValue(const Node& value, const char* key, NamedIndex<I> field)
{
    std::string name;
    readValue(value, key, name);
    std::size_t index = 0;
    // The first equal name wins. With three names the second gives index 1, and a name that is not
    // in the table runs to the end and gives 3.
    while (index < field.names.size() && field.names[index] != name) {
        ++index;
    }
    field.index = static_cast<int>(index);
}

template <typename T> void readValue(const Node& value, const char* key, std::vector<T>& field)
{
    if (!value.IsSequence()) {
        failConversion<std::vector<T>>(
            value, quoted(key) + " must be a sequence, found " + found(value));
    }
    // Collected aside and moved in at the end, so the elements replace what the field held and are
    // not added to it.
    std::vector<T> elements;
    elements.reserve(value.size());
    for (const_iterator it = value.begin(); it != value.end(); ++it) {
        const Node element = *it;
        T parsed{};
        // An int element is reported under the field's key. A record goes through its own convert,
        // and a plain false from there becomes an error that points at the element.
        if constexpr (std::is_same_v<T, int>) {
            readValue(element, key, parsed);
        } else if (!convert<T>::decode(element, parsed)) {
            failConversion<T>(element, malformedRecord<T>());
        }
        elements.push_back(std::move(parsed));
    }
    field = std::move(elements);
}

struct FieldReader {
    const Node& map;

    // The forwarding reference lets visit pass a plain field as well as a NamedIndex made for the
    // call.
    template <typename T> void operator()(const char* key, T&& field)
    {
        // The map is const, so looking up an absent key gives an undefined node and does not add
        // one.
        const Node value = map[key];
        if (!value.IsDefined()) {
            failMissing(map, key);
        }
        readValue(value, key, std::forward<T>(field));
    }
};

// Looks up only the keys that visit names, so other keys in the map go unnoticed.
template <typename R> void decodeFields(const Node& map, R& rhs)
{
    R record;
    FieldReader reader{map};
    R::visit(reader, record);
    rhs = std::move(record);
}

// A record under its wrapper key: {key: {fields}}.
template <typename R> bool decodeWrapped(const Node& node, R& rhs)
{
    if (!node.IsMap()) {
        return false;
    }
    // A missing key or a body that is no map only returns false, which leaves the wording of the
    // error to the caller; from decodeFields on, the readers report it themselves.
    const Node body = node[R::key];
    if (!body.IsDefined() || !body.IsMap()) {
        return false;
    }
    decodeFields(body, rhs);
    return true;
}

// A plain map of exactly R::entries entries.
template <typename R> bool decodePlain(const Node& node, R& rhs)
{
    // The exact count also refuses a map with one key too many, which decodeFields alone would
    // pass over.
    if (!node.IsMap() || node.size() != R::entries) {
        return false;
    }
    decodeFields(node, rhs);
    return true;
}

// ---------------------------------------------------------------------------
// Variants: the first alternative (in index order) whose key the element
// holds decides; an element with none of them is the default alternative.

template <typename Alternative, typename Variant>
bool tryAlternative(const Node& node, Variant& rhs)
{
    // The key commits the element to this alternative. If its body then fails to decode, that is
    // an error and not a reason to try the next alternative.
    if (!node[Alternative::key].IsDefined()) {
        return false;
    }
    Alternative alternative;
    if (!convert<Alternative>::decode(node, alternative)) {
        failConversion<Alternative>(node, malformedRecord<Alternative>());
    }
    rhs = std::move(alternative);
    return true;
}

template <typename Variant, std::size_t... I>
bool decodeVariant(const Node& node, Variant& rhs, std::index_sequence<I...>)
{
    if (!node.IsMap()) {
        return false;
    }
    // The fold over || stops at the first match, so an element with the keys of two alternatives
    // takes the lower index and the other key is not looked at.
    const bool matched = (tryAlternative<std::variant_alternative_t<I, Variant>>(node, rhs) || ...);
    if (!matched) {
        // A default-built variant holds its alternative at index 0, so the order of the types in
        // the variant decides what an element without a known key becomes.
        rhs = Variant();
    }
    return true;
}

// Supplies the indexes for the fold above: a variant of three alternatives gives 0, 1, 2.
template <typename Variant> bool decodeVariant(const Node& node, Variant& rhs)
{
    return decodeVariant(node, rhs, std::make_index_sequence<std::variant_size_v<Variant>>());
}

// Building the Node calls the convert of the type held at run time, so each alternative is written
// in its own form.
template <typename Variant> Node encodeVariant(const Variant& value)
{
    return std::visit([](const auto& alternative) { return Node(alternative); }, value);
}

} // namespace

// Defines the two convert members of a record kept under its wrapper key. The specialization
// itself must already be declared, so a new record needs that declaration as well as a line below.
#define TAVU_WRAPPED_CONVERT(Record)                                                               \
    Node convert<Record>::encode(const Record& rhs)                                                \
    {                                                                                              \
        return encodeWrapped(rhs);                                                                 \
    }                                                                                              \
    bool convert<Record>::decode(const Node& node, Record& rhs)                                    \
    {                                                                                              \
        return decodeWrapped(node, rhs);                                                           \
    }

TAVU_WRAPPED_CONVERT(VHold)
TAVU_WRAPPED_CONVERT(VConst)
TAVU_WRAPPED_CONVERT(VStepTStep)
TAVU_WRAPPED_CONVERT(VRest)
TAVU_WRAPPED_CONVERT(VRamp)
TAVU_WRAPPED_CONVERT(VSin)
TAVU_WRAPPED_CONVERT(IHold)
TAVU_WRAPPED_CONVERT(IConst)
TAVU_WRAPPED_CONVERT(IStepTStep)
TAVU_WRAPPED_CONVERT(IRest)
TAVU_WRAPPED_CONVERT(IRamp)
TAVU_WRAPPED_CONVERT(ISin)
TAVU_WRAPPED_CONVERT(RepSeq)
TAVU_WRAPPED_CONVERT(RepSeqWithSteps)
TAVU_WRAPPED_CONVERT(InfRepSeq)
TAVU_WRAPPED_CONVERT(RepSeqScaled)
TAVU_WRAPPED_CONVERT(VoltageCtrl)
TAVU_WRAPPED_CONVERT(CurrentCtrl)
TAVU_WRAPPED_CONVERT(TimeCtrl)
TAVU_WRAPPED_CONVERT(FrequencyCtrl)
TAVU_WRAPPED_CONVERT(NaturalNumCtrl)
TAVU_WRAPPED_CONVERT(VoltageProtocol)
TAVU_WRAPPED_CONVERT(CurrentProtocol)

#undef TAVU_WRAPPED_CONVERT

// The root also says how the cursors' indexes are counted (ProtocolRecords.h).
Node convert<Protocols>::encode(const Protocols& rhs)
{
    Node node = encodeWrapped(rhs);
    // Added to the body that encodeWrapped has just built. With the base stated as 0, a later
    // decode takes the indexes as they stand.
    node[Protocols::key][Protocols::cursorIndexBaseKey] = encodeValue(0);
    return node;
}

bool convert<Protocols>::decode(const Node& node, Protocols& rhs)
{
    Protocols decoded;
    if (!decodeWrapped(node, decoded)) {
        return false;
    }
    // This lookup relies on decodeWrapped having succeeded, which shows that the body is a map.
    const Node base = node[Protocols::key][Protocols::cursorIndexBaseKey];
    bool fromOne = false;
    if (base.IsDefined()) {
        int value = 0;
        readValue(base, Protocols::cursorIndexBaseKey, value);
        if (value != 0 && value != 1) {
            failConversion<Protocols>(base,
                quoted(Protocols::cursorIndexBaseKey) + " must be 0 or 1, found " + found(base));
        }
        fromOne = value == 1;
    } else {
        // Without a stated base it has to be judged from the cursors, which is why the whole
        // record is decoded first.
        fromOne = cursorIndexesCountedFromOne(decoded);
    }
    // Shifts the local copy before it is handed over, so callers get indexes from 0 whichever base
    // the file used. A stated base of 0 skips this.
    if (fromOne) {
        countCursorIndexesFromZero(decoded);
    }
    rhs = std::move(decoded);
    return true;
}

Node convert<Phase>::encode(const Phase& rhs)
{
    return encodeVariant(rhs);
}

// Returns false only for an element that is not a map, which is what malformedRecord says of a
// phase; controls work the same way.
bool convert<Phase>::decode(const Node& node, Phase& rhs)
{
    return decodeVariant(node, rhs);
}

Node convert<Control>::encode(const Control& rhs)
{
    return encodeVariant(rhs);
}

bool convert<Control>::decode(const Node& node, Control& rhs)
{
    return decodeVariant(node, rhs);
}

// Written without a wrapper key, so reading has only the entry count and the field keys to
// recognise a cursor by.
Node convert<Cursor>::encode(const Cursor& rhs)
{
    return encodeFields(rhs);
}

bool convert<Cursor>::decode(const Node& node, Cursor& rhs)
{
    return decodePlain(node, rhs);
}

Node convert<Analysis>::encode(const Analysis& rhs)
{
    return encodeFields(rhs);
}

bool convert<Analysis>::decode(const Node& node, Analysis& rhs)
{
    return decodePlain(node, rhs);
}

} // namespace YAML
