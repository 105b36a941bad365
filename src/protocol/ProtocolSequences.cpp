/*
 * Lists the names in, appends to and overwrites the voltage and current sequences of a protocols
 * record. The public functions only pick the sequence. Two templates do the shared work and need
 * no more of a record than a name and copying.
 */
#include "protocol/ProtocolSequences.h"

namespace {

template <typename Record> std::vector<std::string> namesOf(const std::vector<Record>& sequence)
{
    std::vector<std::string> names;
    names.reserve(sequence.size());
    for (const Record& record : sequence) {
        names.push_back(record.name);
    }
    return names;
}

// Scans on after the first hit, so duplicates of a name all take the new record: overwriting A in
// A, B, A changes the first and third entries and leaves the size at 3.
template <typename Record> void overwrite(std::vector<Record>& sequence, const Record& record)
{
    bool matched = false;
    for (Record& stored : sequence) {
        if (stored.name == record.name) {
            stored = record;
            matched = true;
        }
    }
    if (!matched) {
        sequence.push_back(record);
    }
}

} // namespace

namespace YAML {

std::vector<std::string> getVoltageProtocolNames(const Protocols& protocols)
{
    return namesOf(protocols.voltageProtocols);
}

std::vector<std::string> getCurrentProtocolNames(const Protocols& protocols)
{
    return namesOf(protocols.currentProtocols);
}

void appendVoltageProtocol(Protocols& protocols, const VoltageProtocol& record)
{
    protocols.voltageProtocols.push_back(record);
}

void appendCurrentProtocol(Protocols& protocols, const CurrentProtocol& record)
{
    protocols.currentProtocols.push_back(record);
}

void overwriteVoltageProtocol(Protocols& protocols, const VoltageProtocol& record)
{
    overwrite(protocols.voltageProtocols, record);
}

void overwriteCurrentProtocol(Protocols& protocols, const CurrentProtocol& record)
{
    overwrite(protocols.currentProtocols, record);
}

} // namespace YAML
