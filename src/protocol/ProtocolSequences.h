#ifndef TAVU_PROTOCOL_PROTOCOLSEQUENCES_H
#define TAVU_PROTOCOL_PROTOCOLSEQUENCES_H

// Operations on the two sequences of a protocols record, as the import and
// export of protocols use them: the names of one sequence, appending a
// record, and overwriting the records of one name.

#include "protocol/ProtocolRecords.h"

#include <string>
#include <vector>

namespace YAML {

// The names of the voltage or current sequence, in order.
std::vector<std::string> getVoltageProtocolNames(const Protocols& protocols);
std::vector<std::string> getCurrentProtocolNames(const Protocols& protocols);

void appendVoltageProtocol(Protocols& protocols, const VoltageProtocol& record);
void appendCurrentProtocol(Protocols& protocols, const CurrentProtocol& record);

// Every record of the sequence whose name equals the record's (byte for
// byte) takes all of the record's fields; when none matched, the record is
// appended.
void overwriteVoltageProtocol(Protocols& protocols, const VoltageProtocol& record);
void overwriteCurrentProtocol(Protocols& protocols, const CurrentProtocol& record);

} // namespace YAML

#endif
