#ifndef TAVU_PROTOCOL_PROTOCOLYAML_H
#define TAVU_PROTOCOL_PROTOCOLYAML_H

// YAML form of the protocol records: one yaml-cpp converter per record, so
// that a loaded document converts with node.as<YAML::Protocols>() and a
// record is written by constructing a YAML::Node from it.
//
// Reading is strict and all or nothing. A missing key throws
// YAML::InvalidNode naming the key; a value of the wrong type, a malformed
// element, a number that is not finite or a text that is not UTF-8 throws
// YAML::TypedBadConversion<T> for the field's or record's type. Exceptions thrown here carry the node's
// position in `mark` and a readable description in `msg`.
//
// Numbers are written and read without the process locale: doubles in their
// shortest form that reads back to the same value, integers in decimal.

#include "protocol/ProtocolRecords.h"

#include <yaml-cpp/yaml.h>

#define TAVU_PROTOCOL_YAML_CONVERT(Record)                                                         \
    template <> struct convert<Record> {                                                           \
        static Node encode(const Record& rhs);                                                     \
        static bool decode(const Node& node, Record& rhs);                                         \
    };

namespace YAML {

TAVU_PROTOCOL_YAML_CONVERT(VHold)
TAVU_PROTOCOL_YAML_CONVERT(VConst)
TAVU_PROTOCOL_YAML_CONVERT(VStepTStep)
TAVU_PROTOCOL_YAML_CONVERT(VRest)
TAVU_PROTOCOL_YAML_CONVERT(VRamp)
TAVU_PROTOCOL_YAML_CONVERT(VSin)
TAVU_PROTOCOL_YAML_CONVERT(IHold)
TAVU_PROTOCOL_YAML_CONVERT(IConst)
TAVU_PROTOCOL_YAML_CONVERT(IStepTStep)
TAVU_PROTOCOL_YAML_CONVERT(IRest)
TAVU_PROTOCOL_YAML_CONVERT(IRamp)
TAVU_PROTOCOL_YAML_CONVERT(ISin)
TAVU_PROTOCOL_YAML_CONVERT(RepSeq)
TAVU_PROTOCOL_YAML_CONVERT(RepSeqWithSteps)
TAVU_PROTOCOL_YAML_CONVERT(InfRepSeq)
TAVU_PROTOCOL_YAML_CONVERT(RepSeqScaled)
TAVU_PROTOCOL_YAML_CONVERT(Phase)
TAVU_PROTOCOL_YAML_CONVERT(VoltageCtrl)
TAVU_PROTOCOL_YAML_CONVERT(CurrentCtrl)
TAVU_PROTOCOL_YAML_CONVERT(TimeCtrl)
TAVU_PROTOCOL_YAML_CONVERT(FrequencyCtrl)
TAVU_PROTOCOL_YAML_CONVERT(NaturalNumCtrl)
TAVU_PROTOCOL_YAML_CONVERT(Control)
TAVU_PROTOCOL_YAML_CONVERT(Cursor)
TAVU_PROTOCOL_YAML_CONVERT(Analysis)
TAVU_PROTOCOL_YAML_CONVERT(VoltageProtocol)
TAVU_PROTOCOL_YAML_CONVERT(CurrentProtocol)
TAVU_PROTOCOL_YAML_CONVERT(Protocols)

} // namespace YAML

#undef TAVU_PROTOCOL_YAML_CONVERT

#endif
